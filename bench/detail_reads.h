// What the search benchmarks share: the search's replies, and the reads that
// the desktop tool's detail pass makes for one module, in its order.
#pragma once

#include "qxci_sdk.h"

#include <chrono>
#include <vector>

using Clock = std::chrono::steady_clock;
constexpr int32_t kWindowMs = 1000;

// The replies of the search running now; onReply, the search's callback,
// adds each one (null replies while it waits are skipped).
extern std::vector<SearchReply> g_found;
int32_t onReply(const SearchReply *reply);

double ms(Clock::duration d);

// One broadcast search, then attach and the detail pass for every module
// found, and detach.
struct SearchAndReadRun
{
    int32_t status = 0;
    size_t read = 0;     // modules read to the end
    double searchMs = 0; // the search alone
    double readsMs = 0;  // the reads of every module
    double totalMs = 0;
};
SearchAndReadRun searchAndRead();

// Attaches to the module of r (handle is written) and reads what the detail
// pass reads; false at the first failure.
bool readDetailPass(const SearchReply &r, uint32_t &handle);
