// Modules with an open debug window, by device-table index, in launch order.
// Kept packed: slots 0 .. debugCount-1 are valid, every other slot is -1.
// Changed on the UI thread only.
#pragma once

#include <array>
#include <cstdint>

struct DebugWindowList
{
    static constexpr int kSlots = 10;

    uint8_t debugCount = 0;
    std::array<int32_t, kSlots> debugEntries{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Appends `entryIndex`; false when all slots are taken.
    bool add(int32_t entryIndex);

    // Removes the first slot holding `entryIndex` and moves the later ones
    // down; false when it is not listed.
    bool remove(int32_t entryIndex);

    bool contains(int32_t entryIndex) const;

    // True while any slot holds an entry (a new search is refused then).
    bool anyOpen() const;
};
