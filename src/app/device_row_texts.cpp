/*
 * Turns one device-table entry into the eleven cell texts of its list row, and formats a packed
 * kernel version word as hexadecimal parts. Cells whose data is absent stay empty or read "N/A".
 */
#include "device_row_texts.h"

#include "fixed_text.h"
#include "ipv4_text.h"
#include "op_mode.h"

#include <algorithm>

QString kernelVersionText(uint32_t version)
{
    // Bits 31-24 and 23-16 give the first two parts. For example, 0x01020300 has third part 0x03
    // and prints "1.2.3", while 0x01023000 has third part 0x30 and prints "1.2".
    const uint32_t major = version >> 24;
    const uint32_t minor = version >> 16 & 0xFF;
    const uint32_t third = version >> 8 & 0xFF;
    if (third != 0 && third != 0x30)
        return QString::asprintf("%X.%X.%X", major, minor, third);
    return QString::asprintf("%X.%X", major, minor);
}

std::array<QString, kDeviceColumnCount> deviceRowTexts(const DeviceEntry &entry)
{
    std::array<QString, kDeviceColumnCount> cells;
    const SearchReply &reply = entry.reply;
    cells[0] = fixedText(entry.modelName);
    cells[1] = fixedText(entry.moduleName);

    // The interface that answered the search; with none, both cells stay empty.
    const size_t interfaces =
        std::min(entry.addresses.size(), static_cast<size_t>(std::max(entry.ifCount, 0)));
    // Only the first min(addresses, ifCount) interfaces are searched, and a negative ifCount
    // counts as zero; an ifCount of -1, for example, searches nothing.
    for (size_t i = 0; i < interfaces; ++i) {
        const InterfaceAddress &address = entry.addresses[i];
        if (address.ip != reply.ifAddress)
            continue;
        // When the reply's address is the interface address, the interface's stored text is shown;
        // otherwise the reply's own address is formatted.
        cells[2] = reply.ifAddress == reply.ip ? fixedText(address.ipText) : ipToText(reply.ip);
        cells[3] = fixedText(address.netmaskText);
        break;
    }

    if (entry.apInfo)
        cells[4] = fixedText(entry.apInfo->name);
    const QString notAvailable = QStringLiteral("N/A");
    // Cell 10 is filled only for programmable modules; for the others it stays empty.
    if (entry.programmable) {
        cells[5] = reply.apId == 0 ? notAvailable : QString::asprintf("0x%x", reply.apId);
        cells[6] = entry.apInfo ? QString::asprintf("%x.%x", entry.apInfo->version >> 24,
                                                    entry.apInfo->version >> 16 & 0xFF)
                                : notAvailable;
        cells[10] = QString::fromLatin1(OpModeName(entry.envMode));
    } else {
        cells[5] = notAvailable;
        cells[6] = notAvailable;
    }
    if (entry.kernelInfo) {
        cells[7] = kernelVersionText(entry.kernelInfo->version);
        // The serial number is cast to a signed 32-bit value and printed in decimal.
        cells[9] = QString::asprintf("%d", static_cast<int32_t>(entry.kernelInfo->serialNo));
    }
    const uint8_t *mac = reply.mac;
    // Lowercase hex, two digits per byte, taken from the reply's first six bytes.
    cells[8] = QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                                 mac[4], mac[5]);
    return cells;
}
