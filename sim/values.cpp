/*
 * Parses and formats the text forms of addresses, MACs, versions and numbers. Each parser returns
 * nullopt for the whole text on any leftover character or out-of-range part. parseDigits is the
 * common base: from_chars over the entire text with an upper bound. parseDottedBytes builds on it
 * for addresses and versions, and addresses pass between host and network order through htonl and
 * ntohl.
 */
#include "values.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

namespace qxsim {
namespace {

std::optional<uint64_t> parseDigits(std::string_view text, int base, uint64_t max)
{
    if (text.empty())
        return std::nullopt;
    uint64_t v = 0;
    // from_chars takes no sign, prefix or spaces for an unsigned type, so "+1", " 1" or "0x1" fail
    // through ec or the end check, and overflow fails through ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        return std::nullopt;
    return v;
}

// Splits "A.B.C" into at most n parts of 0..255.
int parseDottedBytes(std::string_view text, uint32_t *parts, int maxParts)
{
    // Returns the number of parts, or -1 when a part is empty, above 255, or one more than
    // maxParts; "10.0.1" with maxParts 4 gives 3, "1..2" and "1.2." give -1.
    int n = 0;
    while (true) {
        if (n == maxParts)
            return -1;
        size_t dot = text.find('.');
        auto part = parseDigits(text.substr(0, dot), 10, 255);
        if (!part)
            return -1;
        parts[n++] = uint32_t(*part);
        if (dot == std::string_view::npos)
            return n;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<uint32_t> parseIpv4(std::string_view text)
{
    uint32_t p[4];
    if (parseDottedBytes(text, p, 4) != 4)
        return std::nullopt;
    return htonl(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

std::string formatIpv4(uint32_t networkOrder)
{
    uint32_t h = ntohl(networkOrder);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF,
                  h & 0xFF);
    return buf;
}

std::optional<uint32_t> addToIpv4(uint32_t networkOrder, uint32_t n)
{
    uint64_t h = uint64_t(ntohl(networkOrder)) + n;
    if (h > 0xFFFFFFFFu)
        return std::nullopt;
    return htonl(uint32_t(h));
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max)
{
    // Only text longer than the prefix counts as hexadecimal; a bare "0x" goes to decimal parsing
    // and fails there on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseDigits(text.substr(2), 16, max);
    return parseDigits(text, 10, max);
}

std::optional<int64_t> parseSigned(std::string_view text, int64_t min, int64_t max)
{
    bool negative = !text.empty() && text[0] == '-';
    // The magnitude is capped at 2^62, so negating it always fits int64_t; "-5" with min -10 gives
    // -5, while "-11" fails the range check below.
    auto magnitude = parseUnsigned(negative ? text.substr(1) : text, uint64_t(1) << 62);
    if (!magnitude)
        return std::nullopt;
    int64_t v = negative ? -int64_t(*magnitude) : int64_t(*magnitude);
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<double> parsePercent(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The range test is written negated so that a NaN, which never compares true, is rejected too.
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= 0.0 && v <= 100.0))
        return std::nullopt;
    return v;
}

std::optional<uint32_t> parseKernelVersion(std::string_view text)
{
    uint32_t p[3] = {};
    int n = parseDottedBytes(text, p, 3);
    // Two or three parts are taken; "4.19" leaves p[2] at 0 and gives 0x04130000, while a single
    // "4" gives nullopt.
    if (n < 2)
        return std::nullopt;
    return p[0] << 24 | p[1] << 16 | p[2] << 8;
}

std::optional<uint32_t> parseApVersion(std::string_view text)
{
    uint32_t p[2] = {};
    if (parseDottedBytes(text, p, 2) != 2)
        return std::nullopt;
    return p[0] << 24 | p[1] << 16;
}

std::optional<qxci::proto::Mac> parseMac(std::string_view text)
{
    qxci::proto::Mac mac{};
    // Only the 17-character form with colons at positions 2, 5, 8, 11 and 14 passes; each pair is
    // read as hexadecimal, either case.
    if (text.size() != 17)
        return std::nullopt;
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[i * 3 - 1] != ':')
            return std::nullopt;
        auto b = parseDigits(text.substr(i * 3, 2), 16, 255);
        if (!b)
            return std::nullopt;
        mac[i] = uint8_t(*b);
    }
    return mac;
}

std::string formatMac(const qxci::proto::Mac &mac)
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buf;
}

qxci::proto::Mac addToMac(const qxci::proto::Mac &mac, uint32_t n)
{
    // The six bytes become one 48-bit number so the carry crosses bytes: ...:00:ff plus 1 gives
    // ...:01:00; bits past 48 are dropped when written back.
    uint64_t v = 0;
    for (auto b : mac)
        v = v << 8 | b;
    v += n;
    qxci::proto::Mac out{};
    for (int i = 5; i >= 0; --i, v >>= 8)
        out[size_t(i)] = uint8_t(v);
    return out;
}

bool isPrintableAscii(std::string_view text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool isUsableHostAddress(uint32_t networkOrder)
{
    uint32_t h = ntohl(networkOrder);
    return h != 0 && h != 0xFFFFFFFFu && (h >> 28) != 0xE;
}

bool isAcceptedModuleAddress(uint32_t address, uint32_t current)
{
    const uint32_t h = ntohl(address);
    const uint32_t first = h >> 24;
    const bool loopback = first == 127, currentLoopback = ntohl(current) >> 24 == 127;
    return isUsableHostAddress(address) && first != 0 && first < 240 &&
           (!loopback || currentLoopback);
}

bool isContiguousNetmask(uint32_t networkOrder)
{
    uint32_t h = ntohl(networkOrder);
    return (~h & (~h + 1)) == 0;
}

} // namespace qxsim
