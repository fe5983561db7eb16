// Runs one job per module, a bounded number at once: canary modules first
// and alone, and no new job once too many have failed or an interrupt came
// (interrupts.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qxcli {

struct RunLimits
{
    size_t parallel = 4;    // jobs at once, at least 1
    size_t canary = 0;      // the first this many run before the others; any failure stops all
    size_t maxFailures = 0; // no new job once this many failed; 0: no limit
};

// job(i) returns true on success. The result per module: its job's outcome,
// or nullopt when it was never started (a canary failed, maxFailures, or an
// interrupt).
std::vector<std::optional<bool>> runFleet(size_t count, const RunLimits &limits,
                                          const std::function<bool(size_t)> &job);

} // namespace qxcli
