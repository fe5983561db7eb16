// edidede: finds, lists and configures Tarvolink modules.
#include "exception_text.h"
#include "manager.h"
#include "pause.h"
#include "qt_prompts.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"

int main(int argc, char *argv[])
{
    ToolApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("REZUD Aviridu"));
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
