// The address tests of a module's settings: host address, netmask and
// gateway, with their messages. Dotted text is read strictly: four decimal
// parts 0..255 without leading zeros ("010" is refused, never read as
// octal), at most 31 characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qxcli {

inline constexpr size_t kMaxAddressText = 31;

// The address in network byte order, or nullopt when the text is not strict
// dotted-decimal.
std::optional<uint32_t> parseDotted(std::string_view text);

struct AddressCheck
{
    const char *error = nullptr; // null: the text passed
    uint32_t value = 0;          // network byte order, when it passed
    explicit operator bool() const { return error == nullptr; }
};

// Three dots; converts; last part not 0; not 255.255.255.255.
// Message: "Invalid IP address!"
AddressCheck checkHostAddress(std::string_view text);
// Three dots ("Invalid IP address!"); converts and is neither 0.0.0.0 nor
// 255.255.255.255 ("Invalid netmask!").
AddressCheck checkNetmask(std::string_view text);
// Empty text counts as 0.0.0.0; three dots or none ("Invalid IP address!");
// 0.0.0.0 passes (no gateway); anything else must convert, have a last part
// other than 0 and not be 255.255.255.255 ("Invalid gateway IP address!").
AddressCheck checkGateway(std::string_view text);

} // namespace qxcli
