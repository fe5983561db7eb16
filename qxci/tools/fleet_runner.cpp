/*
 * Runs one job per module index through parallelFor in two phases: the canary prefix first, then
 * the rest only if no canary failed. Both phases share one outcome vector, guarded by a mutex, and
 * an atomic stop flag that maxFailures raises. Each job checks the flag and the interrupt state
 * before it starts, so an index that is never started keeps nullopt.
 */
#include "fleet_runner.h"

#include "interrupts.h"
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qxcli {

std::vector<std::optional<bool>> runFleet(size_t count, const RunLimits &limits,
                                          const std::function<bool(size_t)> &job)
{
    std::vector<std::optional<bool>> outcome(count);
    std::mutex mutex;
    std::atomic<size_t> failures{0};
    std::atomic<bool> stop{false};
    auto runOne = [&](size_t i) {
        if (stop.load(std::memory_order_acquire) || interruptRequested())
            return;
        const bool ok = job(i);
        {
            std::lock_guard lock(mutex);
            outcome[i] = ok;
        }
        // fetch_add returns the count before this failure, hence the +1: with maxFailures 3, the
        // third failure sets stop, and jobs already running still finish.
        if (!ok && limits.maxFailures && failures.fetch_add(1) + 1 >= limits.maxFailures)
            stop.store(true, std::memory_order_release);
    };

    // A parallel of 0 is treated as 1.
    const size_t parallel = std::max<size_t>(limits.parallel, 1);
    // A canary larger than count is cut to count, so the second phase gets count - canary jobs,
    // never a negative number.
    const size_t canary = std::min(limits.canary, count);
    parallelFor(canary, parallel, runOne);
    // Only a finished false counts here; nullopt, a canary that never started, does not stop the
    // second phase.
    const bool canaryFailed = std::any_of(outcome.begin(), outcome.begin() + long(canary),
                                          [](const auto &o) { return o && !*o; });
    if (canaryFailed)
        return outcome;
    parallelFor(count - canary, parallel, [&](size_t i) { runOne(canary + i); });
    return outcome;
}

} // namespace qxcli
