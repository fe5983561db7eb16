// The address tests of the configuration dialog. Each returns the message
// to show, or null when the text passes. A text is looked at up to 31
// characters; a longer one is refused as a whole, never cut. Texts are read
// as strict dotted decimal, which refuses a part with a leading zero rather
// than read it as octal and write another address than the one typed. The
// rules are the ones qxci applies too.
#pragma once

#include "address_rules.h"

#include <QString>

#include <cstdint>
#include <optional>

inline constexpr const char *kInvalidIpText = qxrules::kInvalidAddress;
inline constexpr const char *kInvalidNetmaskText = qxrules::kInvalidNetmask;
inline constexpr const char *kInvalidGatewayText = qxrules::kInvalidGateway;

// The longest address text the tests and the dialog take.
inline constexpr int kMaxAddressText = static_cast<int>(qxrules::kMaxAddressText);

int CountDots(const QString &text);

const char *IsValidHostAddress(const QString &text);
// Also refuses a mask whose one-bits are not contiguous ("Invalid netmask!").
const char *IsValidNetmask(const QString &text);
// An empty text counts as "0.0.0.0": no gateway.
const char *IsValidGateway(const QString &text);

// The network-order value of an address text as the dialog stores it:
// nullopt for text that does not convert (or is too long); an empty text is
// 0.0.0.0.
std::optional<uint32_t> addressValue(const QString &text);
