/*
 * Implements the known-answer Bloom filter and the Search payload that carries it. sizedFor picks
 * a byte length and a hash count for an expected number of addresses. add and mayContain map each
 * MAC to bit positions by double hashing a salted FNV-1a value. write and read move the salt, hash
 * count, length and bits, so a receiver tests with exactly the sender's parameters.
 * decodeSearchQuery treats any bytes after the SearchRequest as a filter, and encodeSearchQuery
 * appends one only when it is given.
 */
#include "known_answers.h"

#include <algorithm>

namespace qxci::proto {
namespace {

constexpr size_t kBitsPerEntry = 10;
constexpr size_t kMinFilterBytes = 8;

// FNV-1a, 64 bits, over the salt and the address.
uint64_t hashOf(uint8_t salt, const Mac &mac)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    mix(salt);
    for (auto b : mac)
        mix(b);
    return h;
}

} // namespace

KnownAnswerFilter KnownAnswerFilter::sizedFor(size_t count, uint8_t salt)
{
    KnownAnswerFilter f;
    f.salt_ = salt;
    // Rounds bits up to whole bytes, then clamps to 8..1024. For 100 addresses: (1000 + 7) / 8 =
    // 125 bytes. For zero addresses the count is taken as 1: 17 / 8 = 2, which is raised to 8.
    size_t bytes = (std::max<size_t>(count, 1) * kBitsPerEntry + 7) / 8;
    f.length_ = uint16_t(std::clamp(bytes, kMinFilterBytes, kMaxFilterBytes));
    // k = (m / n) ln 2 hashes give the fewest false matches.
    size_t k = (size_t(f.length_) * 8 * 693 / 1000 + std::max<size_t>(count, 1) / 2) /
               std::max<size_t>(count, 1);
    // For 100 addresses: (1000·693/1000 + 50) / 100 = 7 hashes. For 1000 addresses the length is
    // clamped to 1024 bytes: (8192·693/1000 + 500) / 1000 = 6. Capped at 8, although read accepts
    // up to 16.
    f.hashes_ = uint8_t(std::clamp<size_t>(k, 1, 8));
    return f;
}

template <typename Visit>
void KnownAnswerFilter::positions(const Mac &mac, Visit visit) const
{
    const uint64_t h = hashOf(salt_, mac);
    // h2 is forced odd so the stride between positions is never zero; i·h2 may wrap in 32 bits,
    // and the modulo brings each position back into the filter.
    const uint32_t h1 = uint32_t(h), h2 = uint32_t(h >> 32) | 1u;
    for (uint32_t i = 0; i < hashes_; ++i)
        if (!visit((h1 + i * h2) % bitCount()))
            return;
}

void KnownAnswerFilter::add(const Mac &mac)
{
    positions(mac, [this](uint32_t bit) {
        bits_[bit / 8] = uint8_t(bits_[bit / 8] | 1u << (bit % 8));
        return true;
    });
}

bool KnownAnswerFilter::mayContain(const Mac &mac) const
{
    bool all = true;
    // Stops at the first clear bit, and that bit answers false.
    positions(mac, [&](uint32_t bit) {
        all = bits_[bit / 8] & (1u << (bit % 8));
        return all;
    });
    return all;
}

void KnownAnswerFilter::write(ByteWriter &w) const
{
    w.u8(salt_), w.u8(hashes_), w.u16(length_), w.bytes(bits_.data(), length_);
}

void KnownAnswerFilter::read(ByteReader &r)
{
    salt_ = r.u8(), hashes_ = r.u8(), length_ = r.u16();
    // Out-of-range counts make the reader fail. length_ is then reset to 1 so bitCount stays
    // non-zero and a later mayContain never takes a modulo by zero.
    if (hashes_ < 1 || hashes_ > kMaxFilterHashes || length_ < 1 || length_ > kMaxFilterBytes) {
        r.bytes(r.remaining() + 1); // fail the reader
        length_ = 1;
        return;
    }
    r.copy(bits_.data(), length_);
}

std::optional<SearchQuery> decodeSearchQuery(std::span<const uint8_t> payload)
{
    ByteReader r(payload);
    SearchQuery q;
    q.request.read(r);
    // Any bytes left after a cleanly read request must be a whole filter, and done() below refuses
    // leftovers or a short filter.
    if (r.ok() && r.remaining() > 0) {
        q.known.emplace();
        q.known->read(r);
    }
    if (!r.done())
        return std::nullopt;
    return q;
}

std::optional<size_t> encodeSearchQuery(const SearchRequest &request,
                                        const KnownAnswerFilter *known, std::span<uint8_t> out)
{
    ByteWriter w(out);
    request.write(w);
    // Without a filter the payload is the bare SearchRequest, which is the form of a first,
    // unrepeated search.
    if (known)
        known->write(w);
    if (!w.ok())
        return std::nullopt;
    return w.size();
}

} // namespace qxci::proto
