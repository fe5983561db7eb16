#include "pause.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kStopPollMs = 50;

// The stop check of this thread's pauses, set by a PauseStop.
thread_local std::function<bool()> pauseStopped;

void sleepUnlessStopped(int milliseconds)
{
    if (!pauseStopped) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    for (int left = milliseconds; left > 0 && !pauseStopped(); left -= kStopPollMs)
        QThread::msleep(static_cast<unsigned long>(std::min(left, kStopPollMs)));
}

} // namespace

PauseStop::PauseStop(std::function<bool()> stopped) : previous(std::move(pauseStopped))
{
    pauseStopped = std::move(stopped);
}

PauseStop::~PauseStop()
{
    pauseStopped = std::move(previous);
}

PauseFn realPause()
{
    return [](int milliseconds) {
        if (milliseconds <= 0)
            return;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() != app->thread()) {
            sleepUnlessStopped(milliseconds);
            return;
        }
        // On the UI thread the windows keep painting while it waits; what the
        // user types or clicks meanwhile waits until the pause is over.
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    };
}
