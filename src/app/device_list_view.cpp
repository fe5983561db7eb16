/*
 * Shows devices in a sortable multi-column list. addRows makes one row per DeviceTable entry and
 * stores the entry's index in the row, so selections and the red drawing for open debug windows
 * map back to the table whatever the sort order. Sorting always runs Qt's ascending sort;
 * DeviceRow::operator< hands it to compareRows, which chooses text, cell or numeric comparison by
 * column and multiplies the result by that column's stored direction. Column widths start from
 * scaled defaults, can be restored from QSettings, and the user's drags are saved back;
 * applyingWidths keeps widths the code sets itself from being saved.
 */
#include "device_list_view.h"

#include "debug_window_list.h"
#include "device_table.h"
#include "form_scale.h"

#include <QHeaderView>
#include <QPainter>
#include <QSettings>

#include <cstdint>
#include <optional>

namespace {

constexpr int kEntryIndexRole = Qt::UserRole;
constexpr int kMarkRole = Qt::UserRole + 1;
// Unscaled widths in column order; defaultColumnWidth passes them through scaledPx.
constexpr int kColumnWidths[kDeviceColumnCount] = {80, 80, 90, 90, 80, 80, 70, 100, 100, 60, 60};
constexpr int kApIdColumn = 5;
constexpr int kSerialColumn = 9;
const QString kWidthsKey = QStringLiteral("ManListview/columnWidths");

int compareTexts(const QString &a, const QString &b)
{
    const int order = a.compare(b, Qt::CaseSensitive);
    // Reduces QString::compare's result, whose size carries no meaning, to -1, 0 or 1, so
    // compareRows can multiply it by a direction.
    return (order > 0) - (order < 0);
}

// Text cells: an empty cell comes before any text.
int compareCells(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b.isEmpty() ? 0 : -1;
    if (b.isEmpty())
        return 1;
    return compareTexts(a, b);
}

// A numeric cell as a 32-bit value: decimal (signed, as the serial number
// is shown) or 0x-hexadecimal; nullopt for "N/A" and other text.
std::optional<uint32_t> cellNumber(const QString &cell)
{
    bool ok = false;
    // Base 0 takes 0x hexadecimal as well as decimal; a negative serial such as -1 passes the
    // lower bound and becomes 0xFFFFFFFF, so it sorts after every positive number.
    const qlonglong value = cell.toLongLong(&ok, 0);
    if (!ok || value < INT32_MIN || value > qlonglong(UINT32_MAX))
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Numeric cells compared as unsigned values; a cell that is not a number
// (N/A) comes before every number, so sorting such rows never fails.
int compareNumbers(const QString &a, const QString &b)
{
    const auto x = cellNumber(a);
    const auto y = cellNumber(b);
    if (!x || !y)
        return int(x.has_value()) - int(y.has_value());
    return (*x > *y) - (*x < *y);
}

class DeviceRow final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem &other) const override
    {
        // addRows creates each DeviceRow inside a DeviceListView, which this cast relies on to
        // reach the current sort column and directions.
        const auto *view = static_cast<const DeviceListView *>(treeWidget());
        return view->compareRows(*this, other) < 0;
    }
};

} // namespace

DeviceListView::DeviceListView(QWidget *parent) : QTreeWidget(parent)
{
    // One entry per column, 1 for ascending and -1 for descending; compareRows multiplies by it.
    sortAscending.fill(1);
    setObjectName(QStringLiteral("ManListview"));
    setColumnCount(kDeviceColumnCount);
    setHeaderLabels(
        {QStringLiteral("Model Name"), QStringLiteral("Module Name"), QStringLiteral("IP Address"),
         QStringLiteral("Subnet Mask"), QStringLiteral("AP Name"), QStringLiteral("AP ID"),
         QStringLiteral("AP Version"), QStringLiteral("Kernel Version"),
         QStringLiteral("MAC Address"), QStringLiteral("Serial No."), QStringLiteral("OP Mode")});
    // Set while the default widths are applied, so columnResized does not save them as the user's
    // choice.
    applyingWidths = true;
    for (int column = 0; column < kDeviceColumnCount; ++column)
        setColumnWidth(column, defaultColumnWidth(column));
    applyingWidths = false;
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(sortColumnIndex, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, &DeviceListView::ManListviewColumnClick);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { columnResized(column, newWidth); });
}

int DeviceListView::defaultColumnWidth(int column)
{
    if (column < 0 || column >= kDeviceColumnCount)
        return 0;
    return scaledPx(kColumnWidths[column]);
}

void DeviceListView::restoreColumnWidths()
{
    // Saved as a map from the column number, as text, to its width, the form columnResized writes.
    const QVariantMap saved = QSettings().value(kWidthsKey).toMap();
    applyingWidths = true;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        bool isColumn = false;
        const int column = it.key().toInt(&isColumn);
        bool isWidth = false;
        const int width = it.value().toInt(&isWidth);
        // Settings are the user's file: take only what makes sense.
        if (isColumn && isWidth && column >= 0 && column < kDeviceColumnCount && width > 0 &&
            width <= 4000)
            setColumnWidth(column, width);
    }
    applyingWidths = false;
}

void DeviceListView::columnResized(int column, int newWidth)
{
    // Only a drag by the user is kept; the last column also stretches with
    // the window, which is no choice of the user's.
    if (applyingWidths || column < 0 || column >= kDeviceColumnCount ||
        (column == kDeviceColumnCount - 1 && header()->stretchLastSection()))
        return;
    QSettings settings;
    // The whole map is read and written back, so widths saved for other columns stay.
    QVariantMap saved = settings.value(kWidthsKey).toMap();
    saved.insert(QString::number(column), newWidth);
    settings.setValue(kWidthsKey, saved);
}

void DeviceListView::addRows(const DeviceTable &table)
{
    // Updates are turned off while rows are appended; resort and the call at the end turn them
    // back on.
    setUpdatesEnabled(false);
    // Bounded by kCapacity as well as deviceCount, so a count larger than the array never indexes
    // past it.
    for (int32_t index = 0; index < table.deviceCount && index < DeviceTable::kCapacity; ++index) {
        const auto cells = deviceRowTexts(table.devices[static_cast<size_t>(index)]);
        auto *row = new DeviceRow(this);
        // The table index travels with the row, since the row's position changes with every sort.
        row->setData(0, kEntryIndexRole, index);
        for (int column = 0; column < kDeviceColumnCount; ++column)
            row->setText(column, cells[static_cast<size_t>(column)]);
    }
    resort();
    setUpdatesEnabled(true);
}

int32_t DeviceListView::entryIndex(const QTreeWidgetItem &row)
{
    return row.data(0, kEntryIndexRole).toInt();
}

void DeviceListView::resort()
{
    setUpdatesEnabled(false);
    // Always "ascending": compareRows applies the column's own direction.
    sortItems(sortColumnIndex, Qt::AscendingOrder);
    header()->setSortIndicator(sortColumnIndex, sortDirection(sortColumnIndex) > 0
                                                    ? Qt::AscendingOrder
                                                    : Qt::DescendingOrder);
    setUpdatesEnabled(true);
}

void DeviceListView::ManListviewColumnClick(int column)
{
    if (column < 0 || column >= kDeviceColumnCount)
        return;
    const int old = sortColumnIndex;
    sortColumnIndex = column;
    // Clicking the current column flips its direction; choosing another resets the old column to
    // ascending, and the new one keeps its stored direction.
    if (column == old)
        sortAscending[static_cast<size_t>(column)] *= -1;
    else
        sortAscending[static_cast<size_t>(old)] = 1;
    resort();
}

int DeviceListView::sortDirection(int column) const
{
    if (column < 0 || column >= kDeviceColumnCount)
        return 1;
    return sortAscending[static_cast<size_t>(column)];
}

int DeviceListView::compareRows(const QTreeWidgetItem &a, const QTreeWidgetItem &b) const
{
    const int column = sortColumnIndex;
    const QString x = a.text(column);
    const QString y = b.text(column);
    int order = 0;
    // Column 0 compares plain text; AP ID and serial number compare as unsigned numbers; the other
    // columns put empty cells first.
    if (column == 0)
        order = compareTexts(x, y);
    else if (column == kApIdColumn || column == kSerialColumn)
        order = compareNumbers(x, y);
    else
        order = compareCells(x, y);
    // Rows with serials 3 and 7 give -1 when the column is ascending and 1 when it is descending.
    return order * sortAscending[static_cast<size_t>(column)];
}

bool DeviceListView::drawnRed(const QTreeWidgetItem &row) const
{
    // A row is red while debugWindows holds its table entry index; when no list is set, no row is
    // red.
    return debugWindows != nullptr && debugWindows->contains(entryIndex(row));
}

void DeviceListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QTreeWidgetItem *row = itemFromIndex(index);
    if (row == nullptr || !drawnRed(*row)) {
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    QStyleOptionViewItem red = option;
    // Setting HighlightedText as well keeps a selected row red.
    red.palette.setColor(QPalette::Text, QColor(255, 0, 0));
    red.palette.setColor(QPalette::HighlightedText, QColor(255, 0, 0));
    QTreeWidget::drawRow(painter, red, index);
}

bool DeviceListView::isMarked(const QTreeWidgetItem &row)
{
    const QVariant mark = row.data(0, kMarkRole);
    // A row never given a mark counts as marked; hasMark tells such a row apart from one marked on
    // purpose.
    return !mark.isValid() || mark.toBool();
}

void DeviceListView::setMarked(QTreeWidgetItem &row, bool marked)
{
    row.setData(0, kMarkRole, marked);
}

bool DeviceListView::hasMark(const QTreeWidgetItem &row)
{
    return row.data(0, kMarkRole).isValid();
}

std::vector<bool> DeviceListView::selectedFlags() const
{
    std::vector<bool> flags(static_cast<size_t>(topLevelItemCount()), false);
    // Flags are indexed by row position in the view; ranges under a parent are skipped and rows
    // past the end ignored.
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        if (range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (row >= 0 && static_cast<size_t>(row) < flags.size())
                flags[static_cast<size_t>(row)] = true;
    }
    return flags;
}

std::vector<int32_t> DeviceListView::selectedEntries() const
{
    const std::vector<bool> flags = selectedFlags();
    std::vector<int32_t> entries;
    for (size_t row = 0; row < flags.size(); ++row)
        if (flags[row])
            entries.push_back(entryIndex(*topLevelItem(static_cast<int>(row))));
    return entries;
}
