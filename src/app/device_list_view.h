// The main list of discovered modules (the main window's ManListview): one
// row per device-table entry, eleven columns. Each row keeps its entry's
// index as its data value, so sorting never loses the link to the entry.
#pragma once

#include "device_row_texts.h"

#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <vector>

struct DebugWindowList;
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

    // A header was clicked: the same column again flips its direction; a
    // newly chosen column sorts ascending, and the one left returns to
    // ascending for next time.
    void ManListviewColumnClick(int column);

    // Order of two rows under the current sort column: < 0 puts `a` first.
    int compareRows(const QTreeWidgetItem &a, const QTreeWidgetItem &b) const;

    int currentSortColumn() const { return sortColumnIndex; }
    // 1 ascending, -1 descending.
    int sortDirection(int column) const;

    // Rows of the modules in `list` are drawn in red; null: none. The list
    // must outlive the view.
    void setDebugWindows(const DebugWindowList *list) { debugWindows = list; }
    bool drawnRed(const QTreeWidgetItem &row) const;

    // The hidden selection mark of a row: the selection the main window has
    // accepted. A row never marked reads as marked.
    static bool isMarked(const QTreeWidgetItem &row);
    static void setMarked(QTreeWidgetItem &row, bool marked);
    static bool hasMark(const QTreeWidgetItem &row);

    // Selected flags of every row, in list order (one pass over the
    // selection, not one look-up per row).
    std::vector<bool> selectedFlags() const;

    // Entry indexes of the selected rows, in list order.
    std::vector<int32_t> selectedEntries() const;

    // Width of `column` as laid out (at the UI font's scale), before any drag.
    static int defaultColumnWidth(int column);

    // Widths the user dragged are kept in the user's settings (QSettings)
    // and come back at the next start; the others follow the UI font.
    void restoreColumnWidths();

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;

private:
    void columnResized(int column, int newWidth);

    bool applyingWidths = false;
    int sortColumnIndex = 0;                             // model name from the first search on
    std::array<int, kDeviceColumnCount> sortAscending{}; // 1 ascending, -1 descending
    const DebugWindowList *debugWindows = nullptr;
};
