/*
 * Holds the fixed rows of each serial setting and looks rows up by device value or by combo index.
 * Each row pairs an item index, the value the module stores and a display text. SerialTables picks
 * the table for a setting, with flow control chosen by port position and interfaces by family;
 * rowOfValue and rowAt search a table, rowText gives a row's shown text and speedCode turns a baud
 * into its index in the speed table.
 */
#include "serial_tables.h"

#include <cstring>

namespace {

// Item indexes run 0..17 in row order, so the index of a speed is its code: 9600 is 12.
constexpr SerialValueRow kSpeed[] = {
    {0, 50, "50"},          {1, 75, "75"},          {2, 110, "110"},      {3, 134, "134"},
    {4, 150, "150"},        {5, 300, "300"},        {6, 600, "600"},      {7, 1200, "1200"},
    {8, 1800, "1800"},      {9, 2400, "2400"},      {10, 4800, "4800"},   {11, 7200, "7200"},
    {12, 9600, "9600"},     {13, 19200, "19200"},   {14, 38400, "38400"}, {15, 57600, "57600"},
    {16, 115200, "115200"}, {17, 230400, "230400"},
};
constexpr SerialValueRow kDataBits[] = {{0, 0, "5"}, {1, 1, "6"}, {2, 2, "7"}, {3, 3, "8"}};
constexpr SerialValueRow kStopBits[] = {{0, 0, "1"}, {1, 4, "2"}};
// Parity values are bit patterns of the line-format byte, not item indexes: Even is 0x18 at index
// 1.
constexpr SerialValueRow kParity[] = {
    {0, 0x00, "None"}, {1, 0x18, "Even"}, {2, 0x08, "Odd"}, {3, 0x28, "Mark"}, {4, 0x38, "Space"},
};
constexpr SerialValueRow kFlow[] = {
    {0, 0, "None"}, {1, 1, "HW FlowCtrl"}, {2, 2, "SW FlowCtrl"}, {3, 3, "DTR/DSR FlowCtrl"}};
// Index 1 here is software flow control, whose device value is still 2, so the same stored value
// maps to a different combo item on the last port.
constexpr SerialValueRow kFlowLastPort[] = {{0, 0, "None"}, {1, 2, "SW FlowCtrl"}};
constexpr SerialValueRow kFifo[] = {{0, 0, "Disable"}, {1, 1, "Enable"}};
constexpr SerialValueRow kFourInterfaces[] = {
    {0, 0, "RS-232"}, {1, 1, "RS-422"}, {2, 2, "RS-485(2W)"}, {3, 3, "RS-485(4W)"}};
// The two-interface family starts at RS-422, so index 0 holds value 1.
constexpr SerialValueRow kTwoInterfaces[] = {{0, 1, "RS-422"}, {1, 2, "RS-485(2W)"}};

constexpr int kTwoInterfaceFamily = 3;

} // namespace

namespace SerialTables {

SerialTable speed()
{
    return kSpeed;
}
SerialTable dataBits()
{
    return kDataBits;
}
SerialTable stopBits()
{
    return kStopBits;
}
SerialTable parity()
{
    return kParity;
}
SerialTable flowControl(bool lastPort)
{
    return lastPort ? SerialTable(kFlowLastPort) : SerialTable(kFlow);
}
SerialTable fifo()
{
    return kFifo;
}
SerialTable interfaces(int family)
{
    return family == kTwoInterfaceFamily ? SerialTable(kTwoInterfaces)
                                         : SerialTable(kFourInterfaces);
}

} // namespace SerialTables

const SerialValueRow *rowOfValue(SerialTable table, uint32_t value)
{
    // Linear search in row order; the first row holding the value wins, and null comes back when
    // none does.
    for (const SerialValueRow &row : table)
        if (row.value == value)
            return &row;
    return nullptr;
}

const SerialValueRow *rowAt(SerialTable table, int index)
{
    for (const SerialValueRow &row : table)
        if (row.index == index)
            return &row;
    return nullptr;
}

QString rowText(const SerialValueRow &row, uint16_t modelId)
{
    // Only the text changes; the row's value and index stay as they are.
    if (modelId == kTtlModelId && std::strcmp(row.text, "RS-232") == 0)
        return QStringLiteral("Serial(TTL)");
    return QString::fromLatin1(row.text);
}

std::optional<int32_t> speedCode(uint32_t baud)
{
    const SerialValueRow *row = rowOfValue(SerialTables::speed(), baud);
    if (row == nullptr)
        return std::nullopt;
    // For example 115200 gives 16, while 128000 gives nullopt.
    return row->index;
}
