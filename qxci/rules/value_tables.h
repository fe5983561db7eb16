// The value tables of a module's settings, shared by the tool's dialog and
// qxci. Each row pairs an item index (the position of a combo's item), the
// value a module stores and the text shown for it. For the speed table the
// item index is also the speed code of dsc_SetSerialIOCtl().
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qxrules {

struct ValueRow
{
    int index;
    uint32_t value;
    const char *text;
};
using ValueTable = std::span<const ValueRow>;

// Masks of the line-format byte (a 16550 line control register).
inline constexpr uint8_t kDataBitsMask = 0x03;
inline constexpr uint8_t kStopBitsMask = 0x04;
inline constexpr uint8_t kParityMask = 0x38;

// The model whose first serial interface is a TTL port: its interface 0
// reads "Serial(TTL)" instead of "RS-232".
inline constexpr uint16_t kTtlModelId = 0xC109;

ValueTable speedTable();    // baud: "50" .. "230400"
ValueTable dataBitsTable(); // line format & 0x03: "5" .. "8"
ValueTable stopBitsTable(); // line format & 0x04: "1", "2"
ValueTable parityTable();   // line format & 0x38: "None", "Even", "Odd", "Mark", "Space"
// Flow control; the last port offers only "None" and "SW FlowCtrl".
ValueTable flowControlTable(bool lastPort);
// The serial interfaces of a model's interface family: family 3 has
// "RS-422" and "RS-485(2W)", every other family the four interfaces.
ValueTable interfaceTable(int family);
ValueTable fifoTable();     // "Disable", "Enable"
ValueTable ipConfigTable(); // "Static IP", "DHCP", "DHCP+BOOTP", "BOOTP"
ValueTable modeTable();     // "Running", "Developing"

// The text a row shows on a module of `modelId` ("Serial(TTL)" for RS-232
// on the TTL model).
const char *shownText(const ValueRow &row, uint16_t modelId);

const ValueRow *rowOfValue(ValueTable table, uint32_t value);
const ValueRow *rowAt(ValueTable table, int index);
// The row whose text on a module of `modelId` is `text`, in any letter case.
const ValueRow *rowOfText(ValueTable table, std::string_view text, uint16_t modelId = 0);

// The speed code of a baud rate; nullopt when the table has no such speed.
std::optional<int32_t> speedCode(uint32_t baud);

// Whether port `port` (from 0) of a module with `portCount` ports is its last.
inline bool isLastPort(int port, int portCount)
{
    return port == portCount - 1;
}

} // namespace qxrules
