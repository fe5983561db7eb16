// Start-up to the main window shown, measured from outside: the clock starts
// before this program starts a fresh copy of itself, which runs the tool's
// start-up (as edidede's main does) and prints the moment its window was
// first exposed. The steady clock is the system's monotonic clock, the same
// in both processes.
#include "bench_tool.h"

#include "manager.h"
#include "qt_prompts.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"

#include <QProcess>
#include <QWindow>

#include <cstdio>

namespace {

constexpr double kLimitMs = 300;

// Stops the event loop at the first expose of the window it watches.
class ExposeWatch final : public QObject
{
public:
    BenchClock::time_point shownAt{};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && shownAt == BenchClock::time_point{} &&
            static_cast<QWindow *>(watched)->isExposed()) {
            shownAt = BenchClock::now();
            QCoreApplication::exit(0);
        }
        return false;
    }
};

} // namespace

int benchShown(int argc, char **argv)
{
    ToolApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("REZUD Aviridu"));
    QxciDeviceSdk sdk;
    QtPrompts prompts;
    TFManager manager(sdk, prompts, realPause());
    ExposeWatch watch;
    manager.winId(); // the native window, to watch before it is mapped
    manager.windowHandle()->installEventFilter(&watch);
    manager.show();
    if (app.exec() != 0 || watch.shownAt == BenchClock::time_point{})
        return 1;
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           watch.shownAt.time_since_epoch())
                                           .count()));
    return 0;
}

int benchStartup(int argc, char **argv, int runs)
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const BenchClock::time_point started = BenchClock::now();
        child.start(self, {QStringLiteral("_shown")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::printf("run %d: the window was not shown\n", run + 1);
            return 1;
        }
        const long long shown = child.readAllStandardOutput().trimmed().toLongLong();
        const double ms =
            milliseconds(BenchClock::time_point(std::chrono::nanoseconds(shown)) - started);
        times.push_back(ms);
        std::printf("run %d: main window shown after %.1f ms\n", run + 1, ms);
    }
    const double middle = median(times);
    const bool ok = middle <= kLimitMs;
    std::printf("start-up to the main window shown (%s): median %.1f ms of %d runs, min %.1f, "
                "max %.1f; ratio %.3f of limit %.0f ms: %s\n",
                qgetenv("QT_QPA_PLATFORM").constData(), middle, runs,
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), middle / kLimitMs, kLimitMs,
                ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
