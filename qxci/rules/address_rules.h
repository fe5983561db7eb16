// The address tests of a module's settings, shared by the tool's dialog and
// qxci. Dotted text is read strictly: four decimal parts 0..255 without
// leading zeros ("010" is refused, never read as octal), at most 31
// characters; a longer text is refused as a whole, never cut. Values are
// IPv4 addresses in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qxrules {

inline constexpr char kInvalidAddress[] = "Invalid IP address!";
inline constexpr char kInvalidNetmask[] = "Invalid netmask!";
inline constexpr char kInvalidGateway[] = "Invalid gateway IP address!";

// The longest address text the tests take.
inline constexpr size_t kMaxAddressText = 31;

size_t countDots(std::string_view text);

// The address, or nullopt when the text is not strict dotted-decimal.
std::optional<uint32_t> parseDotted(std::string_view text);

struct AddressCheck
{
    const char *error = nullptr; // null: the text passed
    uint32_t value = 0;          // when it passed
    explicit operator bool() const { return error == nullptr; }
};

// Three dots; converts; last part not 0; not 255.255.255.255.
// Message: "Invalid IP address!"
AddressCheck checkHostAddress(std::string_view text);
// Three dots ("Invalid IP address!"); converts, is neither 0.0.0.0 nor
// 255.255.255.255 and its one-bits are contiguous from the top
// ("Invalid netmask!").
AddressCheck checkNetmask(std::string_view text);
// Empty text counts as 0.0.0.0; three dots or none ("Invalid IP address!");
// 0.0.0.0 passes (no gateway); anything else must convert, have a last part
// other than 0 and not be 255.255.255.255 ("Invalid gateway IP address!").
AddressCheck checkGateway(std::string_view text);

bool isContiguousNetmask(uint32_t netmask);

// What a module itself refuses on top of the tests above, checked before a
// module is written to.
//
// Its own address (SetIP): not in 0.0.0.0/8, 224.0.0.0/4 (multicast) or
// 240.0.0.0/4 (reserved), and not in 127.0.0.0/8 (loopback) unless the
// module already is reached at a loopback address, as a simulated module
// on a workstation is. `current` is the address the module has now.
// Message: "Invalid IP address!"
const char *moduleAddressError(uint32_t address, uint32_t current);
// Its gateway (SetGateway): not its own address, unless 0.0.0.0.
// Message: "Invalid gateway IP address!"
const char *moduleGatewayError(uint32_t gateway, uint32_t address);

} // namespace qxrules
