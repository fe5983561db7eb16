/*
 * Keeps a packed list of device-table indexes that have open debug windows: add appends at
 * debugCount, remove closes the gap it leaves, contains searches only the valid slots and anyOpen
 * scans every slot for a value other than -1. add refuses an entry when all kSlots slots are taken
 * and does not look for duplicates.
 */
#include "debug_window_list.h"

#include <algorithm>

bool DebugWindowList::add(int32_t entryIndex)
{
    if (debugCount >= kSlots)
        return false;
    debugEntries[debugCount] = entryIndex;
    ++debugCount;
    return true;
}

bool DebugWindowList::remove(int32_t entryIndex)
{
    const auto valid = debugEntries.begin() + debugCount;
    const auto found = std::find(debugEntries.begin(), valid, entryIndex);
    if (found == valid)
        return false;
    // Removing 7 from [3, 7, 9]: 9 moves into slot 1, the count drops to 2, and slots 2 onward
    // hold -1 again.
    std::move(found + 1, valid, found);
    --debugCount;
    std::fill(debugEntries.begin() + debugCount, debugEntries.end(), -1);
    return true;
}

bool DebugWindowList::contains(int32_t entryIndex) const
{
    const auto valid = debugEntries.begin() + debugCount;
    return std::find(debugEntries.begin(), valid, entryIndex) != valid;
}

bool DebugWindowList::anyOpen() const
{
    return std::any_of(debugEntries.begin(), debugEntries.end(),
                       [](int32_t slot) { return slot != -1; });
}
