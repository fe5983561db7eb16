// The main list of discovered modules (the main window's ManListview): one
// row per device-table entry, eleven columns. Each row keeps its entry's
// index as its data value, so sorting never loses the link to the entry.
#pragma once

#include "device_row_texts.h"

#include <QTreeWidget>

#include <array>
#include <cstdint>

struct DeviceTable;

class DeviceListView final : public QTreeWidget
{
    Q_OBJECT
public:
    explicit DeviceListView(QWidget *parent = nullptr);

    // One row per entry 0 .. deviceCount-1, then a re-sort. UI thread only.
    void addRows(const DeviceTable &table);

    // Device-table index that `row` stands for.
    static int32_t entryIndex(const QTreeWidgetItem &row);

    // Sorts by the current sort column and direction.
    void resort();

    // Order of two rows under the current sort column: < 0 puts `a` first.
    int compareRows(const QTreeWidgetItem &a, const QTreeWidgetItem &b) const;

    int currentSortColumn() const { return sortColumnIndex; }

private:
    int sortColumnIndex = 0;                             // model name from the first search on
    std::array<int, kDeviceColumnCount> sortAscending{}; // 1 ascending, -1 descending
};
