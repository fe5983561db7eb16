// The value tables of a module's settings: each row pairs the value a module
// stores with the text qxci reads and writes for it. For the speed table a
// row's index is also the speed code of dsc_SetSerialIOCtl().
#pragma once

#include "model_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qxcli {

struct TableRow
{
    uint32_t value;
    const char *text;
};
using ValueTable = std::span<const TableRow>;

ValueTable speedTable();    // baud: "50" .. "230400"
ValueTable dataBitsTable(); // line format & 0x03: "5" .. "8"
ValueTable stopBitsTable(); // line format & 0x04: "1", "2"
ValueTable parityTable();   // line format & 0x38: "None", "Even", "Odd", "Mark", "Space"
// Flow control; the last port offers only "None" and "SW FlowCtrl".
ValueTable flowControlTable(bool lastPort);
// Serial interfaces of the model's family; "Serial(TTL)" stands for
// "RS-232" on the QX-7300T-P.
ValueTable interfaceTable(const ModelRow &model);
ValueTable fifoTable();     // "Disable", "Enable"
ValueTable ipConfigTable(); // "Static IP", "DHCP", "DHCP+BOOTP", "BOOTP"
ValueTable modeTable();     // "Running", "Developing"

inline constexpr uint8_t kDataBitsMask = 0x03;
inline constexpr uint8_t kStopBitsMask = 0x04;
inline constexpr uint8_t kParityMask = 0x38;

const TableRow *rowOfValue(ValueTable table, uint32_t value);
// Compares texts without regard to letter case.
const TableRow *rowOfText(ValueTable table, std::string_view text);
// The speed code of a baud rate; nullopt when the table has no such speed.
std::optional<int32_t> speedCode(uint32_t baud);

} // namespace qxcli
