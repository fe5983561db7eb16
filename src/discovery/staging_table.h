// Where a search collects the replies it accepts before reading the modules.
// Same capacity as the device table; a reply beyond it is dropped.
#pragma once

#include "device_entry.h"

#include <array>
#include <cstdint>

struct StagingTable
{
    static constexpr int32_t kCapacity = 256;

    std::array<DeviceEntry, kCapacity> entries{};
    int32_t stagedCount = 0;

    // Stages a fresh entry for `reply`; null (nothing written) when full.
    DeviceEntry *stage(const SearchReply &reply);

    void clear();
};
