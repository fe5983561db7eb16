// Searches through the library: the whole network, one address, or one
// module by its MAC address until it answers.
#pragma once

#include "qxci_sdk.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qxcli {

using Clock = std::chrono::steady_clock;
using MacAddress = std::array<uint8_t, 6>;

MacAddress macOf(const SearchReply &reply);

struct SearchResult
{
    int32_t status = QXCI_OK;         // of the library's search
    std::vector<SearchReply> modules; // each MAC address once
};

// A broadcast on every interface that is up, with this listening window.
// `onNew` (may be empty) hears each module as soon as it answers, on this
// thread.
SearchResult searchNetwork(int windowMs, int retries,
                           const std::function<void(const SearchReply &)> &onNew = {});

// A search at one address; the module that answers, if any.
std::optional<SearchReply> searchAddress(uint32_t ip, int windowMs);

// Searches for the module with this MAC address until it answers or the
// deadline passes: at `ipHint` first (a unicast search), then by broadcast.
std::optional<SearchReply> waitForModule(const MacAddress &mac, uint32_t ipHint,
                                         Clock::time_point deadline);

} // namespace qxcli
