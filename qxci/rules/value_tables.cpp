/*
 * Defines the constant tables of a module's settings and the lookups over them. Each accessor
 * returns a span over a static array, so tables and the row pointers the lookups return stay valid
 * for the whole run. Every lookup scans the table in order and returns the first matching row, or
 * null when none matches. shownText swaps the label of one row for the TTL model, and rowOfText
 * matches against that shown label, ignoring letter case.
 */
#include "value_tables.h"

namespace qxrules {
namespace {

constexpr ValueRow kSpeeds[] = {
    {0, 50, "50"},          {1, 75, "75"},          {2, 110, "110"},      {3, 134, "134"},
    {4, 150, "150"},        {5, 300, "300"},        {6, 600, "600"},      {7, 1200, "1200"},
    {8, 1800, "1800"},      {9, 2400, "2400"},      {10, 4800, "4800"},   {11, 7200, "7200"},
    {12, 9600, "9600"},     {13, 19200, "19200"},   {14, 38400, "38400"}, {15, 57600, "57600"},
    {16, 115200, "115200"}, {17, 230400, "230400"},
};
constexpr ValueRow kDataBits[] = {{0, 0, "5"}, {1, 1, "6"}, {2, 2, "7"}, {3, 3, "8"}};
// Values sit at their bit positions in the line-format byte, so a byte masked with kStopBitsMask
// or kParityMask can be looked up directly; for example, Even parity is 0x18.
constexpr ValueRow kStopBits[] = {{0, 0, "1"}, {1, 4, "2"}};
constexpr ValueRow kParity[] = {
    {0, 0x00, "None"}, {1, 0x18, "Even"}, {2, 0x08, "Odd"}, {3, 0x28, "Mark"}, {4, 0x38, "Space"},
};
constexpr ValueRow kFlow[] = {
    {0, 0, "None"}, {1, 1, "HW FlowCtrl"}, {2, 2, "SW FlowCtrl"}, {3, 3, "DTR/DSR FlowCtrl"}};
// Here index and value differ (index 1 holds value 2), so callers must map through rowAt and
// rowOfValue rather than use one as the other.
constexpr ValueRow kFlowLastPort[] = {{0, 0, "None"}, {1, 2, "SW FlowCtrl"}};
constexpr ValueRow kFourInterfaces[] = {
    {0, 0, "RS-232"}, {1, 1, "RS-422"}, {2, 2, "RS-485(2W)"}, {3, 3, "RS-485(4W)"}};
// Index 0 holds value 1 in this table, the same split between index and value as the last-port
// flow table.
constexpr ValueRow kTwoInterfaces[] = {{0, 1, "RS-422"}, {1, 2, "RS-485(2W)"}};
constexpr ValueRow kFifo[] = {{0, 0, "Disable"}, {1, 1, "Enable"}};
constexpr ValueRow kIpConfig[] = {
    {0, 0, "Static IP"}, {1, 1, "DHCP"}, {2, 2, "DHCP+BOOTP"}, {3, 3, "BOOTP"}};
constexpr ValueRow kMode[] = {{0, 0, "Running"}, {1, 1, "Developing"}};

constexpr int kTwoInterfaceFamily = 3;
constexpr char kTtlInterfaceText[] = "Serial(TTL)";

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only the ASCII letters A to Z are folded; every other byte must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

ValueTable speedTable()
{
    return kSpeeds;
}
ValueTable dataBitsTable()
{
    return kDataBits;
}
ValueTable stopBitsTable()
{
    return kStopBits;
}
ValueTable parityTable()
{
    return kParity;
}
ValueTable flowControlTable(bool lastPort)
{
    return lastPort ? ValueTable(kFlowLastPort) : ValueTable(kFlow);
}
ValueTable interfaceTable(int family)
{
    return family == kTwoInterfaceFamily ? ValueTable(kTwoInterfaces) : ValueTable(kFourInterfaces);
}
ValueTable fifoTable()
{
    return kFifo;
}
ValueTable ipConfigTable()
{
    return kIpConfig;
}
ValueTable modeTable()
{
    return kMode;
}

const char *shownText(const ValueRow &row, uint16_t modelId)
{
    // The row is recognised by its address, so only kFourInterfaces[0] is relabelled. On the TTL
    // model, rowOfText then matches "serial(ttl)" for that row but no longer matches "RS-232".
    if (modelId == kTtlModelId && &row == &kFourInterfaces[0])
        return kTtlInterfaceText;
    return row.text;
}

const ValueRow *rowOfValue(ValueTable table, uint32_t value)
{
    for (const auto &row : table)
        if (row.value == value)
            return &row;
    return nullptr;
}

const ValueRow *rowAt(ValueTable table, int index)
{
    for (const auto &row : table)
        if (row.index == index)
            return &row;
    return nullptr;
}

const ValueRow *rowOfText(ValueTable table, std::string_view text, uint16_t modelId)
{
    for (const auto &row : table)
        if (equalsIgnoreCase(text, shownText(row, modelId)))
            return &row;
    return nullptr;
}

// For example, 9600 finds row {12, 9600} and returns 12, while 14400 has no row and gives nullopt.
std::optional<int32_t> speedCode(uint32_t baud)
{
    const ValueRow *row = rowOfValue(speedTable(), baud);
    if (row == nullptr)
        return std::nullopt;
    return row->index;
}

} // namespace qxrules
