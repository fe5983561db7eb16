// edidede: finds, lists and configures Tarvolink modules.
#include "exception_text.h"
#include "manager.h"
#include "pause.h"
#include "qt_prompts.h"
#include "qx_version.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"

#include <cstdio>
#include <string_view>

int main(int argc, char *argv[])
{
    // Answered before Qt starts: no display is needed for it.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("edidede " QX_VERSION "\n", stdout);
        return 0;
    }
    ToolApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("REZUD Aviridu"));
    QApplication::setApplicationVersion(QStringLiteral(QX_VERSION));
    // Where the column widths the user chose are kept.
    QApplication::setOrganizationName(QStringLiteral("QX ZER Edidede"));
    try {
        QxciDeviceSdk sdk;
        QtPrompts prompts;
        TFManager manager(sdk, prompts, realPause(), app.arguments());
        manager.show();
        return app.exec();
    } catch (...) {
        // Start-up or the loop itself failed: show it and end.
        app.showException(currentExceptionText());
        return 1;
    }
}
