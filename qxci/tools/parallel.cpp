/*
 * Runs fn once per index in [0, count) by sharing one atomic counter: every worker, the calling
 * thread included, takes the next index until the count is passed, and the jthreads join when the
 * pool is destroyed.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace qxcli {

void parallelFor(size_t count, size_t threads, const std::function<void(size_t)> &fn)
{
    threads = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            fn(i);
    };
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
}

} // namespace qxcli
