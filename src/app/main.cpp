// edidede: finds, lists and configures Tarvolink modules.
#include "manager.h"
#include "pause.h"
#include "qt_prompts.h"
#include "qxci_device_sdk.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("REZUD Aviridu"));

    QxciDeviceSdk sdk;
    QtPrompts prompts;
    TFManager manager(sdk, prompts, realPause());
    manager.show();
    return app.exec();
}
