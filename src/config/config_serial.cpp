// The "Serial Port" page: the port list, the combos of the port whose
// settings they show, and the edits of one or several ports. Every pick
// changes the shown module's record of the working copy at once.
#include "config_dialog.h"

#include "device_table.h"
#include "field_colours.h"
#include "model_table.h"
#include "serial_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Column numbers of the port list, in the order of its columns; serialComboPicked receives one to
// choose both the combo it reads and the cell it rewrites, with FifoColumn reached through its
// default branch.
enum Column {
    PortColumn,
    TypeColumn,
    SpeedColumn,
    ParityColumn,
    DataColumn,
    StopColumn,
    FlowColumn,
    FifoColumn
};

// The interface family decides which interface table a port uses; a model the model table does not
// hold counts as family 1, which gets the four-interface table.
int familyOf(const DeviceEntry &record)
{
    const ModelInfo *model = findModel(record.reply.modelId);
    return model != nullptr ? model->ifFamily : 1;
}

// The seven settings of one port, as device values.
struct PortValues
{
    // iface and fifo come from the per-port byte vectors and the rest from the port's SerialIoctl;
    // parity, dataBits and stopBits are the line-format byte under each mask, so each compares
    // directly with its table's device values.
    uint32_t iface, speed, parity, dataBits, stopBits, flow, fifo;
};

// Callers keep port below portCountShown(), which is bounded by the lengths of all three vectors
// read here.
PortValues portValues(const DeviceEntry &record, size_t port)
{
    const SerialIoctl &io = record.serialIoctls[port];
    return {record.serialInterfaces[port],
            io.baud,
            static_cast<uint32_t>(io.lineFormat & kParityMask),
            static_cast<uint32_t>(io.lineFormat & kDataBitsMask),
            static_cast<uint32_t>(io.lineFormat & kStopBitsMask),
            io.flowControl,
            record.serialFifos[port]};
}

} // namespace

// The row comes from shownRow() and indexes the working copy, not the device table; a negative or
// past-the-end row gives null, and the callers here then do nothing.
DeviceEntry *TFConfig::shownRecord()
{
    const int32_t row = shownRow();
    if (row < 0 || static_cast<size_t>(row) >= copy.size())
        return nullptr;
    return &copy[static_cast<size_t>(row)];
}

int TFConfig::portCountShown() const
{
    const int32_t row = shownRow();
    if (row < 0 || static_cast<size_t>(row) >= copy.size())
        return 0;
    const DeviceEntry &record = copy[static_cast<size_t>(row)];
    // The smallest of portCount (a negative count taken as 0) and the lengths of the three
    // per-port vectors, so every index below it is valid in all of them; for example portCount 4
    // with only 2 FIFO bytes gives 2 ports.
    const size_t ports =
        std::min({static_cast<size_t>(std::max(record.portCount, 0)), record.serialIoctls.size(),
                  record.serialInterfaces.size(), record.serialFifos.size()});
    return static_cast<int>(ports);
}

std::vector<int> TFConfig::selectedPorts() const
{
    // Row numbers are port indexes because loadSerialPage adds one top-level item per port in
    // order; the result is ascending, so its front is the lowest selected port.
    std::vector<int> ports;
    for (int row = 0; row < CfgListView->topLevelItemCount(); ++row)
        if (CfgListView->topLevelItem(row)->isSelected())
            ports.push_back(row);
    return ports;
}

void TFConfig::loadSerialPage(const DeviceEntry &record)
{
    // Loading starts with the serial group unticked, and the handler is called directly so the
    // list and combos take the state and colours that go with it.
    SerialChkBox->setChecked(false);
    SerialChkBoxClick();
    // Extended selection lets several ports be chosen, and serialComboPicked then edits them
    // together.
    CfgListView->setSelectionMode(QAbstractItemView::ExtendedSelection);

    const uint16_t model = record.reply.modelId;
    const int family = familyOf(record);
    PortType->clear();
    // Family 2 gets a single RS-232 item whatever its table holds; ShowPortSettings then clears
    // the combo for any interface whose row index is past that one item.
    if (family == 2) {
        PortType->addItem(QStringLiteral("RS-232"));
    } else {
        for (const SerialValueRow &row : SerialTables::interfaces(family))
            PortType->addItem(rowText(row, model));
    }

    CfgListView->clear();
    const int ports = portCountShown();
    for (int p = 0; p < ports; ++p) {
        const PortValues v = portValues(record, static_cast<size_t>(p));
        const bool last = isLastPort(p, record.portCount);
        // A value that no row holds leaves its own cell empty.
        auto cell = [model](SerialTable table, uint32_t value) {
            const SerialValueRow *row = rowOfValue(table, value);
            return row != nullptr ? rowText(*row, model) : QString();
        };
        auto *item = new QTreeWidgetItem(CfgListView);
        item->setText(PortColumn, QStringLiteral("Port%1").arg(p + 1));
        // rowText receives the model so that on the TTL model the RS-232 row shows as Serial(TTL).
        item->setText(TypeColumn, cell(SerialTables::interfaces(family), v.iface));
        item->setText(SpeedColumn, cell(SerialTables::speed(), v.speed));
        item->setText(ParityColumn, cell(SerialTables::parity(), v.parity));
        item->setText(DataColumn, cell(SerialTables::dataBits(), v.dataBits));
        item->setText(StopColumn, cell(SerialTables::stopBits(), v.stopBits));
        // The final port's flow value is looked up in the last-port table, so a hardware flow
        // value stored on that port leaves the cell empty.
        item->setText(FlowColumn, cell(SerialTables::flowControl(last), v.flow));
        item->setText(FifoColumn, cell(SerialTables::fifo(), v.fifo));
    }
    // portRowIndex is the port the combos show; serialComboPicked reads each picked row from that
    // port's tables.
    portRowIndex = 0;
    if (ports > 0) {
        // Items before values: the final port offers fewer flow items, and ShowPortSettings checks
        // each row index against the combo's item count.
        rebuildFlowItems(0);
        ShowPortSettings(0);
    }
}

void TFConfig::SerialChkBoxClick()
{
    // The list follows the serial tick alone, while the combos and their labels also need at least
    // one selected port.
    const bool on = SerialChkBox->isChecked();
    const bool anySelected = !CfgListView->selectedItems().isEmpty();
    setFieldColour(*CfgListView, on);
    CfgListView->setEnabled(on);
    for (QComboBox *c : {PortType, Speed, Flowctrl, Fifo, Databit, Parity, Stopbit})
        setFieldColour(*c, on && anySelected);
    for (QWidget *w : std::initializer_list<QWidget *>{
             Speed, Flowctrl, Fifo, Databit, Parity, Stopbit, TypeStatic, SpeedStatic, FlowStatic,
             FifoStatic, DataStatic, ParityStatic, StopStatic})
        w->setEnabled(on && anySelected);
    // PortType still follows the colour rule above but stays disabled in every state.
    PortType->setEnabled(false); // the interface of a port is not changed here
}

void TFConfig::CfgListViewClick()
{
    // Selection changes that arrive while loading is set are ignored.
    if (loading)
        return;
    const std::vector<int> ports = selectedPorts();
    const bool on = SerialChkBox->isChecked();
    // With nothing selected every combo and label is disabled and painted in the menu colour, even
    // with the serial group ticked.
    if (ports.empty()) {
        for (QWidget *w : std::initializer_list<QWidget *>{
                 PortType, Speed, Flowctrl, Fifo, Databit, Parity, Stopbit, TypeStatic, SpeedStatic,
                 FlowStatic, FifoStatic, DataStatic, ParityStatic, StopStatic})
            w->setEnabled(false);
        for (QComboBox *c : {PortType, Speed, Flowctrl, Fifo, Databit, Parity, Stopbit})
            setFieldColour(*c, false);
        return;
    }
    // With several ports selected the combos show the lowest one, and its tables decide which rows
    // a pick can choose.
    portRowIndex = ports.front();
    for (QWidget *w : std::initializer_list<QWidget *>{
             Speed, Flowctrl, Fifo, Databit, Parity, Stopbit, TypeStatic, SpeedStatic, FlowStatic,
             FifoStatic, DataStatic, ParityStatic, StopStatic})
        w->setEnabled(on);
    for (QComboBox *c : {PortType, Speed, Flowctrl, Fifo, Databit, Parity, Stopbit})
        setFieldColour(*c, true);
    rebuildFlowItems(portRowIndex);
    ShowPortSettings(portRowIndex);
}

void TFConfig::rebuildFlowItems(int port)
{
    Flowctrl->clear();
    // The port count of the model, from the last selected module.
    const int ports =
        lastRow >= 0 && lastRow < table.deviceCount && lastRow < DeviceTable::kCapacity
            ? table.devices[static_cast<size_t>(lastRow)].portCount
            : 0;
    // The final port gets two items and the others three, matching the item indexes of the two
    // flow tables; no DTR/DSR item is offered, so a stored DTR/DSR value (row index 3) finds no
    // item and ShowPortSettings clears the combo. When lastRow is out of range, ports is 0.
    if (isLastPort(port, ports))
        Flowctrl->addItems({QStringLiteral("None"), QStringLiteral("SW Flow Control")});
    else
        Flowctrl->addItems({QStringLiteral("None"), QStringLiteral("HW Flow Control"),
                            QStringLiteral("SW Flow Control")});
}

void TFConfig::ShowPortSettings(int port)
{
    const DeviceEntry *record = shownRecord();
    // Nothing changes for a missing record or a port outside the shown count.
    if (record == nullptr || port < 0 || port >= portCountShown())
        return;
    const PortValues v = portValues(*record, static_cast<size_t>(port));
    const bool last = isLastPort(port, record->portCount);
    // A value that matches no row leaves its field and combo as they were.
    auto show = [](QComboBox *combo, int &field, SerialTable table, uint32_t value) {
        const SerialValueRow *row = rowOfValue(table, value);
        if (row == nullptr)
            return;
        // The dialog's index field takes the row index even when the combo has too few items and
        // is left with no current item, e.g. index 3 in a three-item combo.
        field = row->index;
        combo->setCurrentIndex(row->index < combo->count() ? row->index : -1);
    };
    show(PortType, interfaceIndex, SerialTables::interfaces(familyOf(*record)), v.iface);
    show(Speed, speedIndex, SerialTables::speed(), v.speed);
    show(Parity, parityIndex, SerialTables::parity(), v.parity);
    show(Databit, dataBitsIndex, SerialTables::dataBits(), v.dataBits);
    show(Stopbit, stopBitsIndex, SerialTables::stopBits(), v.stopBits);
    show(Flowctrl, flowIndex, SerialTables::flowControl(last), v.flow);
    show(Fifo, fifoIndex, SerialTables::fifo(), v.fifo);
}

void TFConfig::serialComboPicked(int column)
{
    DeviceEntry *record = shownRecord();
    const std::vector<int> selected = selectedPorts();
    if (record == nullptr || selected.empty())
        return;
    const int ports = portCountShown();
    const uint16_t model = record->reply.modelId;
    const int family = familyOf(*record);
    // A single selection edits the port the combos show; with several, each selected port is a
    // target.
    std::vector<int> targets = selected.size() == 1 ? std::vector<int>{portRowIndex} : selected;

    // The row picked, from the table of the port whose settings the combos show.
    auto tableFor = [&](int port) -> SerialTable {
        switch (column) {
        case TypeColumn:
            return SerialTables::interfaces(family);
        case SpeedColumn:
            return SerialTables::speed();
        case ParityColumn:
            return SerialTables::parity();
        case DataColumn:
            return SerialTables::dataBits();
        case StopColumn:
            return SerialTables::stopBits();
        case FlowColumn:
            return SerialTables::flowControl(isLastPort(port, record->portCount));
        default:
            return SerialTables::fifo();
        }
    };
    QComboBox *combo = column == TypeColumn     ? PortType
                       : column == SpeedColumn  ? Speed
                       : column == ParityColumn ? Parity
                       : column == DataColumn   ? Databit
                       : column == StopColumn   ? Stopbit
                       : column == FlowColumn   ? Flowctrl
                                                : Fifo;
    const int n = combo->currentIndex();
    // The picked row is read from the shown port's table, because the combo's items were built for
    // that port; an index of -1, or one the table lacks, stops here with nothing changed.
    const SerialValueRow *picked = rowAt(tableFor(portRowIndex), n);
    if (picked == nullptr)
        return;
    int &field = column == TypeColumn     ? interfaceIndex
                 : column == SpeedColumn  ? speedIndex
                 : column == ParityColumn ? parityIndex
                 : column == DataColumn   ? dataBitsIndex
                 : column == StopColumn   ? stopBitsIndex
                 : column == FlowColumn   ? flowIndex
                                          : fifoIndex;
    // The dialog field keeps the combo index, not the device value.
    field = n;

    // Example: with Port1 and Port4 of four selected and SW flow picked, both store software flow
    // through their own rows; picking HW gives it to Port1 and skips Port4, whose table has no
    // such value.
    for (const int p : targets) {
        if (p < 0 || p >= ports)
            continue;
        // Each port takes only a value its own table offers: the last port
        // never gets hardware or DTR/DSR flow control.
        const SerialValueRow *row = rowOfValue(tableFor(p), picked->value);
        if (row == nullptr)
            continue;
        const auto port = static_cast<size_t>(p);
        SerialIoctl &io = record->serialIoctls[port];
        // Every setting except speed is stored as one byte, so only io.baud keeps the full device
        // value.
        const auto value = static_cast<uint8_t>(row->value);
        switch (column) {
        case TypeColumn:
            record->serialInterfaces[port] = value;
            break;
        case SpeedColumn:
            io.baud = row->value;
            break;
        case ParityColumn:
            // Clears the parity bits and ORs in the row's value, so the data and stop bits in the
            // same byte keep their values; the next two cases do the same under their own masks.
            io.lineFormat = uint8_t((io.lineFormat & ~kParityMask) | value);
            break;
        case DataColumn:
            io.lineFormat = uint8_t((io.lineFormat & ~kDataBitsMask) | value);
            break;
        case StopColumn:
            io.lineFormat = uint8_t((io.lineFormat & ~kStopBitsMask) | value);
            break;
        case FlowColumn:
            io.flowControl = value;
            break;
        default:
            record->serialFifos[port] = value;
            break;
        }
        // Each target's cell is rewritten from that port's own row, with the text for the module's
        // model.
        CfgListView->topLevelItem(p)->setText(column, rowText(*row, model));
    }
}
