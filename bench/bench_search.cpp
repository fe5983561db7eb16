// Search benchmark: a broadcast search through the C API, then attach and
// every read that the tool's detail pass makes, in its order, for each
// module found. Prints the times and the ratio of the total to the limit
// (enumeration window + 25 %).
//   bench_search EXPECTED [RUNS]
#include "detail_reads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_search EXPECTED [RUNS]\n");
        return 2;
    }
    const size_t expected = size_t(std::atoi(argv[1]));
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    dsc_SetSearchOpt(kWindowMs, 2);
    const double limit = kWindowMs * 1.25;
    bool ok = true;
    std::vector<double> totals, perModule;
    for (int run = 0; run < runs; ++run) {
        const SearchAndReadRun r = searchAndRead();
        const double each = g_found.empty() ? 0 : r.readsMs / double(g_found.size());
        totals.push_back(r.totalMs);
        perModule.push_back(each);
        std::printf("run %d: status %d, found %zu/%zu, read %zu, enumeration %.1f ms, "
                    "reads %.1f ms (%.3f ms per module), total %.1f ms = %.3f of limit %.0f ms\n",
                    run + 1, r.status, g_found.size(), expected, r.read, r.searchMs, r.readsMs,
                    each, r.totalMs, r.totalMs / limit, limit);
        ok = ok && g_found.size() == expected && r.read == expected && r.totalMs <= limit;
    }
    std::sort(totals.begin(), totals.end());
    std::sort(perModule.begin(), perModule.end());
    std::printf("search of %zu modules: median total %.1f ms (ratio to limit %.3f), median read "
                "time %.3f ms per module: %s\n",
                expected, totals[totals.size() / 2], totals[totals.size() / 2] / limit,
                perModule[perModule.size() / 2], ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
