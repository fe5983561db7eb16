// The serial value tables: for each setting of a port, the rows a combo box
// offers (item index), the byte or number the module stores (device value)
// and the text the port list shows. Loading looks the stored value up among
// the device values; a pick in a combo stores the device value of its row.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

struct SerialValueRow
{
    int index;
    uint32_t value;
    const char *text;
};

using SerialTable = std::span<const SerialValueRow>;

// Masks of the line-format byte (a 16550 line control register).
inline constexpr uint8_t kDataBitsMask = 0x03;
inline constexpr uint8_t kStopBitsMask = 0x04;
inline constexpr uint8_t kParityMask = 0x38;

// The model whose first interface is a TTL port, not RS-232.
inline constexpr uint16_t kTtlModelId = 0xC109;

namespace SerialTables {

SerialTable speed(); // the item index is the speed code of dsc_SetSerialIOCtl
SerialTable dataBits();
SerialTable stopBits();
SerialTable parity();
// The last port of a module offers only "None" and software flow control.
SerialTable flowControl(bool lastPort);
SerialTable fifo();
// The interface table of a model's interface family (3: two interfaces,
// every other family: four).
SerialTable interfaces(int family);

} // namespace SerialTables

// The row whose device value is `value`, or null.
const SerialValueRow *rowOfValue(SerialTable table, uint32_t value);
// The row at item index `index`, or null.
const SerialValueRow *rowAt(SerialTable table, int index);

// The text a row shows on a module of `modelId`: "Serial(TTL)" stands for
// "RS-232" on the TTL model.
QString rowText(const SerialValueRow &row, uint16_t modelId);

// The speed code of `baud`; nullopt for a speed the table does not hold.
std::optional<int32_t> speedCode(uint32_t baud);

// Whether a port of a module with `portCount` ports is its last one.
inline bool isLastPort(int port, int portCount)
{
    return port == portCount - 1;
}
