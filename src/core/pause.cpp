#include "pause.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

PauseFn realPause()
{
    return [](int milliseconds) {
        if (milliseconds <= 0)
            return;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() != app->thread()) {
            QThread::msleep(static_cast<unsigned long>(milliseconds));
            return;
        }
        // On the UI thread the windows keep painting while it waits; what the
        // user types or clicks meanwhile waits until the pause is over.
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    };
}
