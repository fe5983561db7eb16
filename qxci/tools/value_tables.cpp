/*
 * Holds each setting's rows as constant arrays, returned as spans, and looks rows up by stored
 * value or by text without regard to letter case. The rows live in static storage, so a returned
 * row pointer stays valid for the whole program. The speed code is a row's index in the speed
 * table.
 */
#include "value_tables.h"

#include "text_util.h"

namespace qxcli {
namespace {

// Row order is part of the protocol: a row's index is its speed code, so inserting a row shifts
// every later code.
constexpr TableRow kSpeeds[] = {
    {50, "50"},       {75, "75"},         {110, "110"},      {134, "134"},     {150, "150"},
    {300, "300"},     {600, "600"},       {1200, "1200"},    {1800, "1800"},   {2400, "2400"},
    {4800, "4800"},   {7200, "7200"},     {9600, "9600"},    {19200, "19200"}, {38400, "38400"},
    {57600, "57600"}, {115200, "115200"}, {230400, "230400"}};
constexpr TableRow kDataBits[] = {{0, "5"}, {1, "6"}, {2, "7"}, {3, "8"}};
// Values lie within the stop-bit and parity masks of the header, so a masked line format is looked
// up directly.
constexpr TableRow kStopBits[] = {{0, "1"}, {4, "2"}};
constexpr TableRow kParity[] = {
    {0x00, "None"}, {0x18, "Even"}, {0x08, "Odd"}, {0x28, "Mark"}, {0x38, "Space"}};
constexpr TableRow kFlow[] = {
    {0, "None"}, {1, "HW FlowCtrl"}, {2, "SW FlowCtrl"}, {3, "DTR/DSR FlowCtrl"}};
// The last port lacks values 1 and 3.
constexpr TableRow kFlowLastPort[] = {{0, "None"}, {2, "SW FlowCtrl"}};
constexpr TableRow kFourInterfaces[] = {
    {0, "RS-232"}, {1, "RS-422"}, {2, "RS-485(2W)"}, {3, "RS-485(4W)"}};
constexpr TableRow kFourInterfacesTtl[] = {
    {0, "Serial(TTL)"}, {1, "RS-422"}, {2, "RS-485(2W)"}, {3, "RS-485(4W)"}};
constexpr TableRow kRs232Only[] = {{0, "RS-232"}};
constexpr TableRow kTwoInterfaces[] = {{1, "RS-422"}, {2, "RS-485(2W)"}};
constexpr TableRow kFifo[] = {{0, "Disable"}, {1, "Enable"}};
constexpr TableRow kIpConfig[] = {{0, "Static IP"}, {1, "DHCP"}, {2, "DHCP+BOOTP"}, {3, "BOOTP"}};
constexpr TableRow kMode[] = {{0, "Running"}, {1, "Developing"}};

constexpr uint16_t kTtlModel = 0xC109;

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

// Family 2 offers RS-232 only, family 3 two interfaces, any other four; kTtlModel only relabels
// value 0.
ValueTable interfaceTable(const ModelRow &model)
{
    switch (model.interfaceFamily) {
    case 2:
        return kRs232Only;
    case 3:
        return kTwoInterfaces;
    default:
        return model.id == kTtlModel ? ValueTable(kFourInterfacesTtl) : ValueTable(kFourInterfaces);
    }
}

// Linear search, first match wins; nullptr when no row has the value.
const TableRow *rowOfValue(ValueTable table, uint32_t value)
{
    for (const auto &row : table)
        if (row.value == value)
            return &row;
    return nullptr;
}

const TableRow *rowOfText(ValueTable table, std::string_view text)
{
    for (const auto &row : table)
        if (equalsIgnoreCase(text, row.text))
            return &row;
    return nullptr;
}

// The returned code is the row index: 9600 sits at index 12, so it gives 12.
std::optional<int32_t> speedCode(uint32_t baud)
{
    auto table = speedTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].value == baud)
            return int32_t(i);
    return std::nullopt;
}

} // namespace qxcli
