// Benchmarks of the desktop tool:
//   bench_tool startup [RUNS]     start-up to the main window shown (median)
//   bench_tool list [ROWS]        column-click re-sort and command-state update
//   bench_tool memory [EXPECTED]  peak memory with the simulator's modules listed
//   bench_tool config [MODULES]   the configuration dialog: opening for 1 and
//                                 MODULES modules, Save&Restart of 20
//   bench_tool download MODULES IMAGE
//                                 an AP download through the engine against
//                                 the library alone, and the UI tick's gaps
// bench/run runs them in a network namespace of their own, on a virtual
// display when there is one (else QT_QPA_PLATFORM=offscreen).
#include "bench_tool.h"

#include <QDialog>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

double milliseconds(BenchClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int BenchPrompts::runModal(QDialog &dialog)
{
    if (!onConfiguration || dialog.objectName() != QLatin1String("FConfig"))
        return dialog.exec();
    onConfiguration(dialog);
    return dialog.result();
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if (std::strcmp(mode, "startup") == 0)
        return benchStartup(argc, argv, count > 0 ? count : 15);
    if (std::strcmp(mode, "_shown") == 0)
        return benchShown(argc, argv);
    if (std::strcmp(mode, "list") == 0)
        return benchList(argc, argv, count > 0 ? count : 256);
    if (std::strcmp(mode, "memory") == 0)
        return benchMemory(argc, argv, count > 0 ? count : 256);
    if (std::strcmp(mode, "config") == 0)
        return benchConfig(argc, argv, count > 0 ? count : 64);
    if (std::strcmp(mode, "download") == 0)
        return benchDownload(argc, argv, count > 0 ? count : 8);
    std::fprintf(stderr, "usage: bench_tool startup [RUNS] | list [ROWS] | memory [EXPECTED] | "
                         "config [MODULES] | download MODULES IMAGE\n");
    return 2;
}
