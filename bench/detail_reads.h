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

// Attaches to the module of r (handle is written) and reads what the detail
// pass reads; false at the first failure.
bool readDetailPass(const SearchReply &r, uint32_t &handle);
