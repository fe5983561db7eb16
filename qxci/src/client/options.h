// Process-wide settings of the library.
#pragma once

#include <atomic>
#include <cstdint>

namespace qxci::client {

// UDP port of the modules: QXCI_PORT from the environment, else 4806.
uint16_t modulePort();

struct SearchOptions
{
    int32_t windowMs;
    int32_t retries;
};
// The options of the next search on this thread: those of the innermost
// ScopedSearchOptions, else the process-wide ones.
SearchOptions searchOptions();
void setSearchOptions(SearchOptions options);

// Options for the searches this thread makes while it lives.
class ScopedSearchOptions final
{
public:
    explicit ScopedSearchOptions(SearchOptions options);
    ~ScopedSearchOptions();
    ScopedSearchOptions(const ScopedSearchOptions &) = delete;
    ScopedSearchOptions &operator=(const ScopedSearchOptions &) = delete;

private:
    SearchOptions options_;
    const SearchOptions *outer_;
};

} // namespace qxci::client
