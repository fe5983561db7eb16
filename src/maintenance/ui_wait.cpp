/*
 * Waits that poll a thread's end every 10 ms and handle pending events other than user input
 * between polls, so the windows still paint.
 */
#include "ui_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <memory>

namespace {

constexpr int kServeIntervalMs = 10;

} // namespace

void waitServingUi(QThread &thread)
{
    while (!thread.wait(QDeadlineTimer(kServeIntervalMs)))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void pauseServingUi(const PauseFn &pause, int milliseconds)
{
    std::unique_ptr<QThread> pausing(
        QThread::create([&pause, milliseconds] { pause(milliseconds); }));
    pausing->start();
    waitServingUi(*pausing);
}
