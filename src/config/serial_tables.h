// The serial value tables of the dialog: for each setting of a port, the
// rows a combo box offers (item index), the byte or number the module stores
// (device value) and the text the port list shows. Loading looks the stored
// value up among the device values; a pick in a combo stores the device
// value of its row. The tables themselves are the ones qxci uses too.
#pragma once

#include "value_tables.h"

#include <QString>

#include <cstdint>
#include <optional>

using SerialValueRow = qxrules::ValueRow;
using SerialTable = qxrules::ValueTable;

using qxrules::isLastPort;
using qxrules::kDataBitsMask;
using qxrules::kParityMask;
using qxrules::kStopBitsMask;
using qxrules::kTtlModelId;

namespace SerialTables {

// The item index is the speed code of dsc_SetSerialIOCtl.
inline SerialTable speed()
{
    return qxrules::speedTable();
}
inline SerialTable dataBits()
{
    return qxrules::dataBitsTable();
}
inline SerialTable stopBits()
{
    return qxrules::stopBitsTable();
}
inline SerialTable parity()
{
    return qxrules::parityTable();
}
// The last port of a module offers only "None" and software flow control.
inline SerialTable flowControl(bool lastPort)
{
    return qxrules::flowControlTable(lastPort);
}
inline SerialTable fifo()
{
    return qxrules::fifoTable();
}
// The interface table of a model's interface family (3: two interfaces,
// every other family: four).
inline SerialTable interfaces(int family)
{
    return qxrules::interfaceTable(family);
}

} // namespace SerialTables

// The row whose device value is `value` (rowOfValue), or at item index
// `index` (rowAt), or null; the speed code of `baud` (speedCode), nullopt
// for a speed the table does not hold.
using qxrules::rowAt;
using qxrules::rowOfValue;
using qxrules::speedCode;

// The text a row shows on a module of `modelId`: "Serial(TTL)" stands for
// "RS-232" on the TTL model.
inline QString rowText(const SerialValueRow &row, uint16_t modelId)
{
    return QString::fromLatin1(qxrules::shownText(row, modelId));
}
