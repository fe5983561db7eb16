#include "selection_marks.h"

#include "device_list_view.h"
#include "device_table.h"

#include <QItemSelection>

#include <algorithm>

namespace {

// Selects the given rows in one change, so the list reports it once.
void selectRows(DeviceListView &list, const std::vector<bool> &rows)
{
    QItemSelection selection;
    const int last = list.columnCount() - 1;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row])
            continue;
        const int r = static_cast<int>(row);
        selection.select(list.model()->index(r, 0), list.model()->index(r, last));
    }
    list.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The refused row loses its mark, so the next click unselects it; rows the
// pass did not reach keep their marks, and those never marked get none.
void refuseFrom(DeviceListView &list, size_t refused)
{
    DeviceListView::setMarked(*list.topLevelItem(static_cast<int>(refused)), false);
    for (int row = static_cast<int>(refused) + 1; row < list.topLevelItemCount(); ++row)
        if (!DeviceListView::hasMark(*list.topLevelItem(row)))
            DeviceListView::setMarked(*list.topLevelItem(row), false);
}

} // namespace

bool rowProgrammable(const DeviceTable &table, int32_t entryIndex)
{
    if (entryIndex < 0 || entryIndex >= table.deviceCount || entryIndex >= DeviceTable::kCapacity)
        return false;
    return table.devices[static_cast<size_t>(entryIndex)].programmable;
}

bool markSelection(DeviceListView &list, const DeviceTable &table, int &selectionMode)
{
    const std::vector<bool> selected = list.selectedFlags();
    const auto count = std::count(selected.begin(), selected.end(), true);
    if (count == 0)
        return true;
    for (size_t row = 0; row < selected.size(); ++row) {
        QTreeWidgetItem &item = *list.topLevelItem(static_cast<int>(row));
        if (!selected[row]) {
            DeviceListView::setMarked(item, false);
            continue;
        }
        const int mode = rowProgrammable(table, DeviceListView::entryIndex(item)) ? 1 : 0;
        // Several rows selected at once with none selected alone before: the
        // first of them sets the mode, as if they had been added one by one.
        if (count == 1 || selectionMode == kNoSelectionMode)
            selectionMode = mode;
        else if (mode != selectionMode) {
            refuseFrom(list, row);
            return false;
        }
        DeviceListView::setMarked(item, true);
    }
    return true;
}

void applyMarks(DeviceListView &list)
{
    std::vector<bool> marked(static_cast<size_t>(list.topLevelItemCount()));
    for (size_t row = 0; row < marked.size(); ++row)
        marked[row] = DeviceListView::isMarked(*list.topLevelItem(static_cast<int>(row)));
    if (marked != list.selectedFlags())
        selectRows(list, marked);
}

bool selectAllRows(DeviceListView &list, const DeviceTable &table, int &selectionMode)
{
    const int rows = list.topLevelItemCount();
    if (rows == 0)
        return true;
    const bool first = rowProgrammable(table, DeviceListView::entryIndex(*list.topLevelItem(0)));
    for (int row = 1; row < rows; ++row)
        if (rowProgrammable(table, DeviceListView::entryIndex(*list.topLevelItem(row))) != first)
            return false;
    selectionMode = first ? 1 : 0;
    for (int row = 0; row < rows; ++row)
        DeviceListView::setMarked(*list.topLevelItem(row), true);
    selectRows(list, std::vector<bool>(static_cast<size_t>(rows), true));
    return true;
}

void clearSelection(DeviceListView &list)
{
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        DeviceListView::setMarked(*list.topLevelItem(row), false);
    list.selectionModel()->clearSelection();
}
