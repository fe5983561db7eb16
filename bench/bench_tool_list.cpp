// The main list with many modules: one column-click re-sort (with the
// repaint it causes) and one command-state update, as the timer runs it.
#include "bench_tool.h"

#include "device_list_view.h"
#include "fixed_text.h"
#include "manager.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"

#include <QTest>

#include <algorithm>

#include <arpa/inet.h>

#include <cstdio>

namespace {

// Limit on the median time of one column-click re-sort, with and without the repaint it causes.
constexpr double kSortLimitMs = 20;
// Limit on the median time of one command-state update.
constexpr double kUpdateLimitMs = 1;
// Runs per selection case; with 2000 samples the median is sorted index 1000 and the 90th
// percentile is index 1800.
constexpr int kUpdateRuns = 2000;

// Varied cells in every column, "N/A" AP ids and empty modes included.
void fillTable(DeviceTable &table, int rows)
{
    static const char *const kModels[] = {"QX-7320A-P", "QX-7310A-P", "QX-7300T-P", "QX-7320S-P",
                                          "QX-7310S-P"};
    // A fixed seed makes every run build the same table. `next` is a 32-bit linear congruential
    // step that drops the low 8 bits, whose short cycles would repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int n = 0; n < rows; ++n) {
        DeviceEntry e;
        e.programmable = true;
        e.reply.modelId = 0xC128;
        // Rows 0, 7, 14, … get AP id 0 and draw nothing from `next`. The other rows get ids from
        // 0x1000 to 0x10FFF.
        e.reply.apId = n % 7 == 0 ? 0 : 0x1000 + next() % 0x10000;
        e.reply.ip = htonl(0x0A000000u + next() % 0x10000);
        e.reply.ifAddress = e.reply.ip;
        for (uint8_t &byte : e.reply.mac)
            byte = static_cast<uint8_t>(next());
        setFixedText(e.modelName, kModels[next() % 5]);
        setFixedText(e.moduleName,
                     QStringLiteral("Module-%1").arg(next() % 1000).toLatin1().constData());
        e.ifCount = 1;
        InterfaceAddress address{};
        address.ip = e.reply.ip;
        address.netmask = htonl(0xFFFFFF00u);
        setFixedText(address.ipText, QStringLiteral("10.0.%1.%2")
                                         .arg(ntohl(e.reply.ip) >> 8 & 0xFF)
                                         .arg(ntohl(e.reply.ip) & 0xFF)
                                         .toLatin1()
                                         .constData());
        setFixedText(address.netmaskText, "255.255.255.0");
        e.addresses = {address};
        ApInfo ap{};
        // Rows 0, 3, 6, … get an empty AP name.
        setFixedText(ap.name, n % 3 == 0 ? "" : "demo.exe");
        ap.version = next() << 16;
        e.apInfo = ap;
        e.kernelInfo = KernelInfo{next() << 8, 0, next(), 0};
        e.envMode = static_cast<int32_t>(next() % 3);
        table.append(e);
    }
}

// Judged by the median: on a shared machine a single run may lose its CPU.
void report(const char *what, std::vector<double> times, double limit, bool &ok)
{
    // Sorts a copy. The median is index size/2 and the 90th percentile is index size*9/10; for 8
    // columns, 48 samples give indices 24 and 43.
    std::sort(times.begin(), times.end());
    const double middle = times[times.size() / 2];
    const double p90 = times[times.size() * 9 / 10];
    const bool pass = middle <= limit;
    // `ok` accumulates, so one failing figure fails the whole list benchmark.
    ok = ok && pass;
    std::printf("%s: median %.3f ms, 90th percentile %.3f ms, max %.3f ms of %zu; ratio "
                "(median) %.3f of limit %.0f ms: %s\n",
                what, middle, p90, times.back(), times.size(), middle / limit, limit,
                pass ? "PASS" : "FAIL");
}

} // namespace

int benchList(int argc, char **argv, int rows)
{
    ToolApplication app(argc, argv);
    QxciDeviceSdk sdk;
    BenchPrompts prompts;
    TFManager manager(sdk, prompts, realPause());
    auto *list = manager.findChild<DeviceListView *>(QStringLiteral("ManListview"));
    fillTable(manager.deviceTable(), rows);
    list->addRows(manager.deviceTable());
    // A fixed window size keeps the amount painted comparable from run to run.
    manager.resize(1000, 700);
    manager.show();
    // The window is waited for until it is exposed, so repaint() below really paints; if it never
    // shows, the benchmark returns 1.
    if (!QTest::qWaitForWindowExposed(&manager))
        return 1;
    std::printf("%d rows listed\n", list->topLevelItemCount());

    // Every column ascending and descending, each with its repaint.
    std::vector<double> sortsOnly;
    std::vector<double> sorts;
    for (int round = 0; round < 3; ++round)
        for (int column = 0; column < list->columnCount(); ++column)
            for (int click = 0; click < 2; ++click) {
                const BenchClock::time_point start = BenchClock::now();
                // Each column is clicked twice in a row, and three rounds are made, giving six
                // samples per column.
                list->ManListviewColumnClick(column);
                const BenchClock::time_point sorted = BenchClock::now();
                // repaint() paints synchronously, so the second sample includes the paint that the
                // re-sort caused.
                list->viewport()->repaint();
                sortsOnly.push_back(milliseconds(sorted - start));
                sorts.push_back(milliseconds(BenchClock::now() - start));
            }
    bool ok = true;
    report("column-click re-sort", sortsOnly, kSortLimitMs, ok);
    report("column-click re-sort with its repaint", sorts, kSortLimitMs, ok);

    // Worst case for the selection scan: every other row selected, one
    // range each; then the whole list, one range.
    for (int row = 0; row < list->topLevelItemCount(); row += 2)
        list->topLevelItem(row)->setSelected(true);
    std::vector<double> updates;
    for (int run = 0; run < kUpdateRuns; ++run) {
        const BenchClock::time_point start = BenchClock::now();
        // Only the update itself is timed, as the timer would run it, with the selection left
        // unchanged between runs.
        manager.commandStateUpdate();
        updates.push_back(milliseconds(BenchClock::now() - start));
    }
    report("command-state update, every other row selected", updates, kUpdateLimitMs, ok);
    // Second case: the whole list selected at once, a single range.
    list->selectAll();
    updates.clear();
    for (int run = 0; run < kUpdateRuns; ++run) {
        const BenchClock::time_point start = BenchClock::now();
        manager.commandStateUpdate();
        updates.push_back(milliseconds(BenchClock::now() - start));
    }
    report("command-state update, all rows selected", updates, kUpdateLimitMs, ok);
    // The overall verdict combines all four reports.
    std::printf("list of %d rows: %s\n", rows, ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
