/*
 * Checks the host address, netmask and gateway texts of a module's settings and turns strict
 * dotted-decimal text into a 32-bit value in network byte order. parseDotted does the strict
 * reading, and each check wraps it with its own rules. The rules are a dot count, values that are
 * refused, and the message to return. Each check returns an AddressCheck that holds either a
 * message or the value that was read. The helpers in the anonymous namespace are shared by all
 * three checks.
 */
#include "address_rules.h"

#include <algorithm>

namespace qxcli {
namespace {

constexpr const char *kInvalidAddress = "Invalid IP address!";
constexpr const char *kInvalidNetmask = "Invalid netmask!";
constexpr const char *kInvalidGateway = "Invalid gateway IP address!";
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

size_t countDots(std::string_view text)
{
    // Counts every '.' in the text. A dot count other than three can then be turned away before
    // parsing.
    return size_t(std::count(text.begin(), text.end(), '.'));
}

// The last number of the dotted text: the most significant byte of the
// value in network byte order read on a little-endian host, taken here
// independently of the host's byte order.
uint8_t lastPart(uint32_t networkOrder)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&networkOrder);
    return bytes[3];
}

AddressCheck fail(const char *message)
{
    // A failed check always carries a value of 0.
    return AddressCheck{message, 0};
}

} // namespace

std::optional<uint32_t> parseDotted(std::string_view text)
{
    // The length is bounded by kMaxAddressText, so each part has at most three digits and the loop
    // cannot read far.
    if (text.empty() || text.size() > kMaxAddressText)
        return std::nullopt;
    uint8_t bytes[4];
    size_t part = 0;
    size_t pos = 0;
    while (part < 4) {
        size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        size_t digits = end - pos;
        if (digits == 0 || digits > 3 || (digits > 1 && text[pos] == '0'))
            return std::nullopt;
        unsigned value = 0;
        for (size_t i = pos; i < end; ++i)
            value = value * 10 + unsigned(text[i] - '0');
        // Three digits can reach at most 999, so this is the only range test needed; "256" fails
        // here.
        if (value > 255)
            return std::nullopt;
        bytes[part++] = uint8_t(value);
        if (part < 4) {
            // Parts 1 to 3 must each be followed by a dot, so "1.2.3" fails when it looks for a
            // fourth part.
            if (end >= text.size() || text[end] != '.')
                return std::nullopt;
            pos = end + 1;
        } else if (end != text.size()) {
            return std::nullopt;
        }
    }
    uint32_t value;
    static_assert(sizeof value == sizeof bytes);
    std::copy(std::begin(bytes), std::end(bytes), reinterpret_cast<uint8_t *>(&value));
    return value;
}

AddressCheck checkHostAddress(std::string_view text)
{
    if (text.size() > kMaxAddressText || countDots(text) != 3)
        return fail(kInvalidAddress);
    auto value = parseDotted(text);
    if (!value || lastPart(*value) == 0 || *value == kAllOnes)
        return fail(kInvalidAddress);
    return AddressCheck{nullptr, *value};
}

AddressCheck checkNetmask(std::string_view text)
{
    if (text.size() > kMaxAddressText || countDots(text) != 3)
        return fail(kInvalidAddress);
    auto value = parseDotted(text);
    // The dot-count failure above uses the address message; only the netmask's own values get the
    // netmask message.
    if (!value || *value == 0 || *value == kAllOnes)
        return fail(kInvalidNetmask);
    return AddressCheck{nullptr, *value};
}

AddressCheck checkGateway(std::string_view text)
{
    if (text.empty())
        text = "0.0.0.0";
    if (text.size() > kMaxAddressText)
        return fail(kInvalidAddress);
    size_t dots = countDots(text);
    // Text with no dots gets past this test, but parseDotted needs four parts, so such text ends
    // with the gateway message.
    if (dots != 3 && dots != 0)
        return fail(kInvalidAddress);
    auto value = parseDotted(text);
    if (value && *value == 0)
        return AddressCheck{nullptr, 0};
    if (!value || lastPart(*value) == 0 || *value == kAllOnes)
        return fail(kInvalidGateway);
    return AddressCheck{nullptr, *value};
}

} // namespace qxcli
