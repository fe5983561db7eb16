// Small text helpers shared by the parsers of the command line and files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxcli {

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);
// A decimal number, or hexadecimal with 0x; nothing else (no sign, no
// blanks); nullopt above max.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max);
// "02:51:58:00:00:01" (also with '-'), any letter case.
std::optional<std::array<uint8_t, 6>> parseMac(std::string_view text);
std::string formatMac(const uint8_t mac[6]);
// Dotted text of an address in network byte order.
std::string dottedAddress(uint32_t address);
// "X.Y" of an AP version, "X.Y[.Z]" of a kernel version (hexadecimal
// parts, as the modules show them).
std::string apVersionText(uint32_t version);
std::string kernelVersionText(uint32_t version);

} // namespace qxcli
