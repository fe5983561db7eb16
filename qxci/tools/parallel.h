// Running work on several threads at once.
#pragma once

#include <cstddef>
#include <functional>

namespace qxcli {

// Calls fn(i) for every i in [0, count) on at most `threads` threads at
// once; returns when all calls have returned. fn must not throw.
void parallelFor(size_t count, size_t threads, const std::function<void(size_t)> &fn);

} // namespace qxcli
