// The known-answer filter that a repeated broadcast search carries: a small
// Bloom filter of the MAC addresses the client has heard already, so that
// those modules stay silent. A fresh salt for every copy makes a false match
// a matter of one copy, not of the whole search. See PROTOCOL.md, "Search".
#pragma once

#include "bytes.h"
#include "frame.h"
#include "payloads.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace qxci::proto {

inline constexpr size_t kMaxFilterBytes = 1024;
inline constexpr uint8_t kMaxFilterHashes = 16;

class KnownAnswerFilter final
{
public:
    // An empty filter sized for `count` addresses (about 10 bits each, within
    // kMaxFilterBytes), with the number of hashes that suits that size.
    static KnownAnswerFilter sizedFor(size_t count, uint8_t salt);

    void add(const Mac &mac);
    // False when mac was certainly not added.
    bool mayContain(const Mac &mac) const;

    // Wire form: salt (1), hashes (1, 1..16), length L (2, 1..1024), L bytes.
    void write(ByteWriter &w) const;
    void read(ByteReader &r);

private:
    uint32_t bitCount() const { return uint32_t(length_) * 8; }
    template <typename Visit>
    void positions(const Mac &mac, Visit visit) const;

    uint8_t salt_ = 0;
    uint8_t hashes_ = 1;
    uint16_t length_ = 1;
    std::array<uint8_t, kMaxFilterBytes> bits_{};
};

// A Search request: the target and spread, and on repeats of a broadcast
// search the filter of modules that need not answer.
struct SearchQuery
{
    SearchRequest request;
    std::optional<KnownAnswerFilter> known;
};

// Decodes a Search payload: exactly a SearchRequest, or one followed by a
// whole filter. Nothing for anything else.
std::optional<SearchQuery> decodeSearchQuery(std::span<const uint8_t> payload);

// Encodes a Search payload; its size, nothing when out is too small.
std::optional<size_t> encodeSearchQuery(const SearchRequest &request,
                                        const KnownAnswerFilter *known, std::span<uint8_t> out);

} // namespace qxci::proto
