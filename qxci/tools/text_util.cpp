/*
 * Small text helpers: case-insensitive comparison, trimming, bounded unsigned parsing, MAC parsing
 * and formatting, dotted IPv4 and version texts. Characters are cast to unsigned char before every
 * ctype call, so bytes above 127 are handled.
 */
#include "text_util.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>

namespace qxcli {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max)
{
    unsigned base = 10;
    // The prefix needs size above 2, so a bare "0x" is read as decimal and fails at 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // More than 20 digits is rejected at once; the overflow check below sets the real bound.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        else
            return std::nullopt;
        // Checked before multiplying: value*base+digit fits max exactly when value <=
        // (max-digit)/base. For "256" with max 255: value 25, digit 6, (255-6)/10 = 24, 25 > 24,
        // so nullopt.
        if (value > (max - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

std::optional<std::array<uint8_t, 6>> parseMac(std::string_view text)
{
    std::array<uint8_t, 6> mac{};
    if (text.size() != 17)
        return std::nullopt;
    for (size_t i = 0; i < 6; ++i) {
        // Separators sit at offsets 2, 5, 8, 11 and 14, each ':' or '-' on its own, so mixed
        // separators pass.
        if (i > 0 && text[i * 3 - 1] != ':' && text[i * 3 - 1] != '-')
            return std::nullopt;
        auto part = text.substr(i * 3, 2);
        if (!std::isxdigit(static_cast<unsigned char>(part[0])) ||
            !std::isxdigit(static_cast<unsigned char>(part[1])))
            return std::nullopt;
        // Both characters were checked as hex digits, so the parse yields a value of at most 0xFF.
        mac[i] = uint8_t(*parseUnsigned("0x" + std::string(part), 0xFF));
    }
    return mac;
}

std::string formatMac(const uint8_t mac[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string dottedAddress(uint32_t address)
{
    // The address is used as stored, in network byte order.
    in_addr a{address};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string apVersionText(uint32_t v)
{
    char text[16];
    // Top byte is the major part, the next the minor, in lowercase hex: 0x01020000 gives "1.2".
    std::snprintf(text, sizeof text, "%x.%x", unsigned(v >> 24), unsigned(v >> 16 & 0xFF));
    return text;
}

std::string kernelVersionText(uint32_t v)
{
    char text[24];
    unsigned third = v >> 8 & 0xFF;
    // The third byte appears only when it is neither 0 nor 0x30: 0x02010500 gives "2.1.5",
    // 0x02013000 gives "2.1"; uppercase hex.
    if (third != 0 && third != 0x30)
        std::snprintf(text, sizeof text, "%X.%X.%X", unsigned(v >> 24), unsigned(v >> 16 & 0xFF),
                      third);
    else
        std::snprintf(text, sizeof text, "%X.%X", unsigned(v >> 24), unsigned(v >> 16 & 0xFF));
    return text;
}

} // namespace qxcli
