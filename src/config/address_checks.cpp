#include "address_checks.h"

#include "ipv4_text.h"

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The last number of a network-order address.
uint8_t fourthOctet(uint32_t networkOrder)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&networkOrder);
    return bytes[3];
}

bool onlyDigitsAndDots(const QString &text)
{
    for (const QChar c : text)
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    return true;
}

std::optional<uint32_t> convert(const QString &text)
{
    if (text.size() > kMaxAddressText || !onlyDigitsAndDots(text))
        return std::nullopt;
    return textToIp(text);
}

} // namespace

int CountDots(const QString &text)
{
    return static_cast<int>(text.count(QLatin1Char('.')));
}

const char *IsValidHostAddress(const QString &text)
{
    if (text.size() > kMaxAddressText || CountDots(text) != 3)
        return kInvalidIpText;
    const auto value = convert(text);
    if (!value || fourthOctet(*value) == 0 || *value == kAllOnes)
        return kInvalidIpText;
    return nullptr;
}

const char *IsValidNetmask(const QString &text)
{
    if (text.size() > kMaxAddressText || CountDots(text) != 3)
        return kInvalidIpText;
    const auto value = convert(text);
    if (!value || *value == 0 || *value == kAllOnes)
        return kInvalidNetmaskText;
    return nullptr;
}

const char *IsValidGateway(const QString &text)
{
    const QString gateway = text.isEmpty() ? QStringLiteral("0.0.0.0") : text;
    if (gateway.size() > kMaxAddressText)
        return kInvalidIpText;
    const int dots = CountDots(gateway);
    if (dots != 3 && dots != 0)
        return kInvalidIpText;
    const auto value = convert(gateway);
    if (value && *value == 0)
        return nullptr;
    if (!value || fourthOctet(*value) == 0 || *value == kAllOnes)
        return kInvalidGatewayText;
    return nullptr;
}

std::optional<uint32_t> addressValue(const QString &text)
{
    if (text.isEmpty())
        return 0u;
    return convert(text);
}
