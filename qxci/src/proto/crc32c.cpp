/*
 * Computes CRC-32C, using the SSE4.2 crc32 instruction when the x86-64 CPU reports it and a
 * 256-entry table otherwise. Both helpers work on the inverted register, and crc32c does the
 * inversion around them.
 */
#include "crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace qxci::proto {
namespace {

constexpr uint32_t kPoly = 0x82F63B78u; // reflected Castagnoli polynomial

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = makeTable();

uint32_t crcTable(uint32_t crc, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t crcHardware(uint32_t crc, const uint8_t *p, size_t n)
{
    uint64_t c = crc;
    // Eight bytes go through each instruction, read through memcpy so that unaligned input is
    // allowed; the remaining tail goes byte by byte.
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
        p += 8;
        n -= 8;
    }
    uint32_t c32 = uint32_t(c);
    while (n--)
        c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}

bool hasSse42()
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

// Inverting on entry and on exit lets a previous result be passed back in to continue one
// checksum, and crc = 0 starts from the standard all-ones register.
uint32_t crc32c(uint32_t crc, std::span<const uint8_t> data)
{
    crc = ~crc;
#if defined(__x86_64__)
    if (hasSse42())
        return ~crcHardware(crc, data.data(), data.size());
#endif
    return ~crcTable(crc, data.data(), data.size());
}

} // namespace qxci::proto
