// Memory of the tool with the simulator's modules listed: a real broadcast
// search through the library, from the menu command, then the process's
// resident size and its peak.
#include "bench_tool.h"

#include "manager.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"

#include <QFile>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {

// A field of /proc/self/status in KiB, or -1.
long statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int benchMemory(int argc, char **argv, int expected)
{
    ToolApplication app(argc, argv);
    QxciDeviceSdk sdk;
    BenchPrompts prompts;
    TFManager manager(sdk, prompts, realPause());
    manager.show();
    if (!QTest::qWaitForWindowExposed(&manager))
        return 1;
    const long before = statusKib("VmRSS");

    const BenchClock::time_point start = BenchClock::now();
    manager.MBroadcastClick(); // returns when the search dialog has closed
    const double searchMs = milliseconds(BenchClock::now() - start);
    QTest::qWait(200); // the list's first paint
    const int listed =
        manager.findChild<QTreeWidget *>(QStringLiteral("ManListview"))->topLevelItemCount();

    const long rss = statusKib("VmRSS");
    const long peak = statusKib("VmHWM");
    // More than 255 modules on one adapter are all listed and then reported
    // once as too many; any other message is a failure.
    const int reports = expected > 255 && prompts.lastMessage.contains(QStringLiteral("(code: -10)"))
                            ? 1
                            : 0;
    const bool ok = listed == expected && prompts.messages == reports;
    std::printf("memory of the tool: %ld KiB resident with the window shown, %ld KiB with %d "
                "modules listed (search %.0f ms), peak %ld KiB (%.1f MiB): %s\n",
                before, rss, listed, searchMs, peak, peak / 1024.0, ok ? "listed" : "FAIL");
    return ok ? 0 : 1;
}
