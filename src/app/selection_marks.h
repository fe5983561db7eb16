// The main list's accepted selection: every row carries a hidden mark, and
// a row whose module runs in the other mode (standard or programmable) than
// the rest of the selection is refused. The caller shows the conflict.
#pragma once

#include <cstdint>

class DeviceListView;
struct DeviceTable;

// No row has been selected alone yet.
inline constexpr int kNoSelectionMode = -1;

// After a selection change: unselected rows lose their mark; a row selected
// alone is marked and gives the selection mode; with several selected, each
// selected row of the selection mode is marked. False at the first row of
// the other mode (the pass stops there). Nothing happens while no row is
// selected.
bool markSelection(DeviceListView &list, const DeviceTable &table, int &selectionMode);

// Selects exactly the marked rows.
void applyMarks(DeviceListView &list);

// Selects and marks every row; false (and nothing changes) when the rows'
// modes differ.
bool selectAllRows(DeviceListView &list, const DeviceTable &table, int &selectionMode);

// Unselects and unmarks every row.
void clearSelection(DeviceListView &list);

// `programmable` of the row's entry; false for a row without a valid entry.
bool rowProgrammable(const DeviceTable &table, int32_t entryIndex);
