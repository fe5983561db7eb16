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
SearchOptions searchOptions();
void setSearchOptions(SearchOptions options);

} // namespace qxci::client
