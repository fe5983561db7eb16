// Conversions between network-order IPv4 values and dotted text.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Dotted text of a network-order address. Safe on any thread.
QString ipToText(uint32_t networkOrder);

// Network-order value of a dotted address; nullopt unless the text is
// exactly four decimal parts.
std::optional<uint32_t> textToIp(const QString &text);
