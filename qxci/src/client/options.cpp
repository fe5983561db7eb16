/*
 * Holds the library's process-wide search window and retry count in relaxed atomics, together with
 * a per-thread override and the module UDP port. Each ScopedSearchOptions points the thread at its
 * own options and remembers the previous pointer, restoring it when destroyed. Scopes on one
 * thread must therefore end in reverse order of creation.
 */
#include "options.h"

#include "proto/frame.h"

#include <cstdlib>
#include <string>

namespace qxci::client {
namespace {
std::atomic<int32_t> g_windowMs{1000};
std::atomic<int32_t> g_retries{2};
thread_local const SearchOptions *t_scoped = nullptr;
} // namespace

uint16_t modulePort()
{
    // Read once, on the first call, so later changes to the environment are ignored. A value with
    // trailing text, or outside 1 to 65535, falls back to the default port.
    static const uint16_t port = [] {
        const char *text = std::getenv("QXCI_PORT");
        if (text && *text) {
            char *end = nullptr;
            long v = std::strtol(text, &end, 10);
            if (end && *end == 0 && v > 0 && v < 65536)
                return uint16_t(v);
        }
        return proto::kDefaultPort;
    }();
    return port;
}

SearchOptions searchOptions()
{
    // An active scope on this thread wins over setSearchOptions, even when setSearchOptions is
    // called later.
    if (t_scoped)
        return *t_scoped;
    return {g_windowMs.load(std::memory_order_relaxed), g_retries.load(std::memory_order_relaxed)};
}

void setSearchOptions(SearchOptions options)
{
    g_windowMs.store(options.windowMs, std::memory_order_relaxed);
    g_retries.store(options.retries, std::memory_order_relaxed);
}

ScopedSearchOptions::ScopedSearchOptions(SearchOptions options)
    : options_(options), outer_(t_scoped)
{
    t_scoped = &options_;
}

ScopedSearchOptions::~ScopedSearchOptions()
{
    t_scoped = outer_;
}

} // namespace qxci::client
