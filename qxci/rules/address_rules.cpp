/*
 * Validates dotted IPv4 text for a module's host address, netmask and gateway, and applies the
 * module's own limits on its address and gateway. parseDotted turns text into a network-order
 * value by storing the four parts in memory order, and partsOf reads them back the same way, so
 * the parts come out in written order on any host. hostOrder rebuilds the parts as a plain
 * integer, first part in the top byte, for the netmask bit test. Each check bounds the length and
 * counts dots, then parses, then tests the value, returning either a message or the value in an
 * AddressCheck.
 */
#include "address_rules.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qxrules {
namespace {

// All four parts are 255, so the value is the same in either byte order and network-order values
// compare to it without conversion.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The four parts of a network-order address, first part first, whatever
// the host's byte order.
std::array<uint8_t, 4> partsOf(uint32_t address)
{
    std::array<uint8_t, 4> parts;
    std::memcpy(parts.data(), &address, parts.size());
    return parts;
}

uint32_t hostOrder(uint32_t address)
{
    const auto p = partsOf(address);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint8_t lastPart(uint32_t address)
{
    return partsOf(address)[3];
}

AddressCheck fail(const char *message)
{
    return AddressCheck{message, 0};
}

bool isLoopback(uint32_t address)
{
    return partsOf(address)[0] == 127;
}

} // namespace

size_t countDots(std::string_view text)
{
    return size_t(std::count(text.begin(), text.end(), '.'));
}

std::optional<uint32_t> parseDotted(std::string_view text)
{
    if (text.empty() || text.size() > kMaxAddressText)
        return std::nullopt;
    std::array<uint8_t, 4> parts;
    size_t part = 0;
    size_t pos = 0;
    while (part < parts.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const size_t digits = end - pos;
        // Three digits at most keeps value under 1000, so the unsigned sum cannot overflow; "0"
        // passes, while "010" and "1234" fail here before any value is built.
        if (digits == 0 || digits > 3 || (digits > 1 && text[pos] == '0'))
            return std::nullopt;
        unsigned value = 0;
        for (size_t i = pos; i < end; ++i)
            value = value * 10 + unsigned(text[i] - '0');
        if (value > 255)
            return std::nullopt;
        parts[part++] = uint8_t(value);
        if (part < parts.size()) {
            if (end >= text.size() || text[end] != '.')
                return std::nullopt;
            pos = end + 1;
        } else if (end != text.size()) {
            return std::nullopt;
        }
    }
    uint32_t value;
    // Copying the parts in order makes part 0 the lowest-addressed byte, which is network order
    // and matches partsOf.
    std::memcpy(&value, parts.data(), sizeof value);
    return value;
}

bool isContiguousNetmask(uint32_t netmask)
{
    const uint32_t inverted = ~hostOrder(netmask);
    return (inverted & (inverted + 1)) == 0;
}

AddressCheck checkHostAddress(std::string_view text)
{
    if (text.size() > kMaxAddressText || countDots(text) != 3)
        return fail(kInvalidAddress);
    const auto value = parseDotted(text);
    if (!value || lastPart(*value) == 0 || *value == kAllOnes)
        return fail(kInvalidAddress);
    return AddressCheck{nullptr, *value};
}

AddressCheck checkNetmask(std::string_view text)
{
    // The dot count decides the message: "1.2.3" gets kInvalidAddress, while "1.2.3.x" reaches the
    // parse and gets kInvalidNetmask.
    if (text.size() > kMaxAddressText || countDots(text) != 3)
        return fail(kInvalidAddress);
    const auto value = parseDotted(text);
    if (!value || *value == 0 || *value == kAllOnes || !isContiguousNetmask(*value))
        return fail(kInvalidNetmask);
    return AddressCheck{nullptr, *value};
}

AddressCheck checkGateway(std::string_view text)
{
    if (text.empty())
        text = "0.0.0.0";
    if (text.size() > kMaxAddressText)
        return fail(kInvalidAddress);
    const size_t dots = countDots(text);
    // Text with no dots can never parse, since four parts are needed, so for example "abc" gets
    // kInvalidGateway rather than kInvalidAddress.
    if (dots != 3 && dots != 0)
        return fail(kInvalidAddress);
    const auto value = parseDotted(text);
    if (value && *value == 0)
        return AddressCheck{nullptr, 0};
    if (!value || lastPart(*value) == 0 || *value == kAllOnes)
        return fail(kInvalidGateway);
    return AddressCheck{nullptr, *value};
}

const char *moduleAddressError(uint32_t address, uint32_t current)
{
    const uint8_t first = partsOf(address)[0];
    if (first == 0 || first >= 224)
        return kInvalidAddress;
    if (isLoopback(address) && !isLoopback(current))
        return kInvalidAddress;
    return nullptr;
}

const char *moduleGatewayError(uint32_t gateway, uint32_t address)
{
    return gateway != 0 && gateway == address ? kInvalidGateway : nullptr;
}

} // namespace qxrules
