/*
 * Keeps slots 0 to deviceCount-1 filled. append copies an entry into the next free slot and
 * refuses when full. clear resets the used slots, the count and the searchDone hand-over flag.
 */
#include "device_table.h"

bool DeviceTable::append(const DeviceEntry &entry)
{
    if (deviceCount < 0 || deviceCount >= kCapacity)
        return false;
    devices[static_cast<size_t>(deviceCount)] = entry;
    ++deviceCount;
    return true;
}

void DeviceTable::clear()
{
    for (int32_t i = 0; i < deviceCount && i < kCapacity; ++i)
        devices[static_cast<size_t>(i)] = DeviceEntry{};
    deviceCount = 0;
    searchDone.store(false, std::memory_order_release);
}
