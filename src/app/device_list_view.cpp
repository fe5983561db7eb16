#include "device_list_view.h"

#include "device_table.h"

#include <QHeaderView>

namespace {

constexpr int kEntryIndexRole = Qt::UserRole;
constexpr int kColumnWidths[kDeviceColumnCount] = {80, 80, 90, 90, 80, 80, 70, 100, 100, 60, 60};

int compareTexts(const QString &a, const QString &b)
{
    const int order = a.compare(b, Qt::CaseSensitive);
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

// Numeric cells (decimal or 0x-hex); a cell that is not a number (N/A) comes
// before every number.
int compareNumbers(const QString &a, const QString &b)
{
    bool aOk = false;
    bool bOk = false;
    const uint32_t x = a.toUInt(&aOk, 0);
    const uint32_t y = b.toUInt(&bOk, 0);
    if (!aOk || !bOk)
        return int(aOk) - int(bOk);
    return (x > y) - (x < y);
}

class DeviceRow final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem &other) const override
    {
        const auto *view = static_cast<const DeviceListView *>(treeWidget());
        return view->compareRows(*this, other) < 0;
    }
};

} // namespace

DeviceListView::DeviceListView(QWidget *parent) : QTreeWidget(parent)
{
    sortAscending.fill(1);
    setObjectName(QStringLiteral("ManListview"));
    setColumnCount(kDeviceColumnCount);
    setHeaderLabels(
        {QStringLiteral("Model Name"), QStringLiteral("Module Name"), QStringLiteral("IP Address"),
         QStringLiteral("Subnet Mask"), QStringLiteral("AP Name"), QStringLiteral("AP ID"),
         QStringLiteral("AP Version"), QStringLiteral("Kernel Version"),
         QStringLiteral("MAC Address"), QStringLiteral("Serial No."), QStringLiteral("OP Mode")});
    for (int column = 0; column < kDeviceColumnCount; ++column)
        setColumnWidth(column, kColumnWidths[column]);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
}

void DeviceListView::addRows(const DeviceTable &table)
{
    setUpdatesEnabled(false);
    for (int32_t index = 0; index < table.deviceCount && index < DeviceTable::kCapacity; ++index) {
        const auto cells = deviceRowTexts(table.devices[static_cast<size_t>(index)]);
        auto *row = new DeviceRow(this);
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
    sortItems(sortColumnIndex, Qt::AscendingOrder);
    setUpdatesEnabled(true);
}

int DeviceListView::compareRows(const QTreeWidgetItem &a, const QTreeWidgetItem &b) const
{
    const int column = sortColumnIndex;
    const QString x = a.text(column);
    const QString y = b.text(column);
    int order = 0;
    if (column == 0)
        order = compareTexts(x, y);
    else if (column == 5 || column == 9)
        order = compareNumbers(x, y);
    else
        order = compareCells(x, y);
    return order * sortAscending[static_cast<size_t>(column)];
}
