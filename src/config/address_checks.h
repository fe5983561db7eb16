// The address tests of the configuration dialog. Each returns the message
// to show, or null when the text passes. A text is looked at up to 31
// characters; a longer one is refused as a whole, never cut. Texts convert
// with the tool's dotted-decimal parser, which refuses a part with a leading
// zero rather than read it as octal and write another address than the one
// typed.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

inline constexpr char kInvalidIpText[] = "Invalid IP address!";
inline constexpr char kInvalidNetmaskText[] = "Invalid netmask!";
inline constexpr char kInvalidGatewayText[] = "Invalid gateway IP address!";

// The longest address text the tests and the dialog take.
inline constexpr int kMaxAddressText = 31;

int CountDots(const QString &text);

const char *IsValidHostAddress(const QString &text);
const char *IsValidNetmask(const QString &text);
// An empty text counts as "0.0.0.0": no gateway.
const char *IsValidGateway(const QString &text);

// The network-order value of an address text as the dialog stores it:
// nullopt for text that does not convert (or is too long); an empty text is
// 0.0.0.0.
std::optional<uint32_t> addressValue(const QString &text);
