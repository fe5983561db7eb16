/*
 * Parses and builds protocol datagrams: a fixed big-endian header starting with the QXCI magic,
 * then the payload, then a tag when the auth flag is set. parseFrame returns spans into the
 * datagram, which must outlive the Frame. encodeFrame writes into the caller's buffer and appends
 * frameTag over header and payload, which verifyTag recomputes.
 */
#include "frame.h"

#include "bytes.h"
#include "crypto.h"

namespace qxci::proto {
namespace {
constexpr uint8_t kMagic[4] = {'Q', 'X', 'C', 'I'};
}

std::optional<Frame> parseFrame(std::span<const uint8_t> datagram)
{
    if (datagram.size() < kHeaderSize || datagram.size() > kMaxFrame)
        return std::nullopt;
    // The reader sees only the header. The fields read below total 32 bytes, so done() fails
    // unless kHeaderSize is exactly 32.
    ByteReader r(datagram.first(kHeaderSize));
    auto magic = r.bytes(4);
    if (magic[0] != kMagic[0] || magic[1] != kMagic[1] || magic[2] != kMagic[2] ||
        magic[3] != kMagic[3])
        return std::nullopt;
    if (r.u8() != kVersion)
        return std::nullopt;
    Frame f;
    uint8_t kind = r.u8();
    if (kind < uint8_t(Kind::Request) || kind > uint8_t(Kind::Data))
        return std::nullopt;
    f.header.kind = Kind(kind);
    f.header.op = r.u16();
    f.header.requestId = r.u32();
    r.copy(f.header.mac.data(), 6);
    // Status travels as 16 bits and is read back signed, so 0xFFFA becomes -6.
    f.header.status = int16_t(r.u16());
    f.header.adapter = r.addr();
    f.header.sessionId = r.u32();
    f.header.payloadLength = r.u16();
    f.header.flags = r.u8();
    uint8_t reserved = r.u8();
    if (!r.done() || reserved != 0 || (f.header.flags & ~kFlagAuth))
        return std::nullopt;
    size_t tagLen = (f.header.flags & kFlagAuth) ? kTagSize : 0;
    // The length must match exactly: with the auth flag and a 10-byte payload, the datagram must
    // be kHeaderSize + 10 + kTagSize, so trailing or missing bytes are rejected.
    if (f.header.payloadLength > kMaxPayload ||
        datagram.size() != kHeaderSize + f.header.payloadLength + tagLen)
        return std::nullopt;
    f.payload = datagram.subspan(kHeaderSize, f.header.payloadLength);
    f.signedPart = datagram.first(kHeaderSize + f.header.payloadLength);
    f.tag = datagram.subspan(kHeaderSize + f.header.payloadLength, tagLen);
    return f;
}

size_t encodeHeader(FrameHeader header, size_t payloadLength, std::span<uint8_t> out)
{
    if (payloadLength > kMaxPayload)
        return 0;
    // The actual payload size overrides whatever the caller put in payloadLength. Any failure
    // returns 0, since a real header is never empty.
    header.payloadLength = uint16_t(payloadLength);
    ByteWriter w(out);
    w.bytes(kMagic, 4);
    w.u8(kVersion);
    w.u8(uint8_t(header.kind));
    w.u16(header.op);
    w.u32(header.requestId);
    w.bytes(header.mac.data(), 6);
    w.u16(uint16_t(header.status));
    w.addr(header.adapter);
    w.u32(header.sessionId);
    w.u16(header.payloadLength);
    w.u8(header.flags);
    w.u8(0);
    return w.ok() ? w.size() : 0;
}

size_t encodeFrame(FrameHeader header, std::span<const uint8_t> payload,
                   const std::array<uint8_t, 32> *tagKey, std::span<uint8_t> out)
{
    // The flags depend only on whether a key is given. The header, flag included, is written
    // before the tag is computed over it.
    header.flags = tagKey ? kFlagAuth : 0;
    if (encodeHeader(header, payload.size(), out) == 0)
        return 0;
    ByteWriter w(out.subspan(kHeaderSize));
    w.bytes(payload);
    if (!w.ok())
        return 0;
    size_t signedSize = kHeaderSize + payload.size();
    if (tagKey) {
        if (out.size() - signedSize < kTagSize)
            return 0;
        frameTag(*tagKey, out.first(signedSize), out.subspan(signedSize, kTagSize));
        return signedSize + kTagSize;
    }
    return signedSize;
}

bool verifyTag(const Frame &frame, const std::array<uint8_t, 32> &key)
{
    // A frame without the auth flag has an empty tag, so it never verifies.
    if (frame.tag.size() != kTagSize)
        return false;
    uint8_t expected[kTagSize];
    frameTag(key, frame.signedPart, expected);
    return constantTimeEqual(expected, frame.tag);
}

} // namespace qxci::proto
