// The QXCI frame: a fixed 32-byte header, a payload and, on authenticated
// frames, a 16-byte tag. See PROTOCOL.md, "Frames".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qxci::proto {

inline constexpr uint16_t kDefaultPort = 4806;
inline constexpr uint8_t kVersion = 2;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kMaxPayload = 62000;
inline constexpr size_t kMaxFrame = kHeaderSize + kMaxPayload + kTagSize;

enum class Kind : uint8_t { Request = 1, Reply = 2, Data = 3 };

inline constexpr uint8_t kFlagAuth = 0x01;

using Mac = std::array<uint8_t, 6>;

struct FrameHeader
{
    Kind kind = Kind::Request;
    uint16_t op = 0;
    uint32_t requestId = 0;
    Mac mac{};            // request: addressed module (zero: any); reply: the module
    int16_t status = 0;   // reply status; 0 in requests
    uint32_t adapter = 0; // client adapter address, network order, echoed
    uint32_t sessionId = 0;
    uint16_t payloadLength = 0;
    uint8_t flags = 0;
};

struct Frame
{
    FrameHeader header;
    std::span<const uint8_t> payload;
    std::span<const uint8_t> tag;        // empty unless kFlagAuth
    std::span<const uint8_t> signedPart; // header and payload: what the tag covers
};

// Parses one datagram. Returns nothing for anything malformed: wrong magic or
// version, unknown kind or flags, non-zero reserved byte, or a length that
// does not match the header exactly.
std::optional<Frame> parseFrame(std::span<const uint8_t> datagram);

// Writes header and payload into out and, when tagKey is given, the tag over
// both. Sets header.payloadLength and the auth flag itself. Returns the frame
// size, or 0 when out is too small or the payload too long.
size_t encodeFrame(FrameHeader header, std::span<const uint8_t> payload,
                   const std::array<uint8_t, 32> *tagKey, std::span<uint8_t> out);

// Writes only the 32-byte header of an untagged frame whose payload of
// payloadLength bytes the caller sends behind it. Returns kHeaderSize, or 0
// when out is too small or the payload too long.
size_t encodeHeader(FrameHeader header, size_t payloadLength, std::span<uint8_t> out);

// True when the frame's tag verifies under key (constant time).
bool verifyTag(const Frame &frame, const std::array<uint8_t, 32> &key);

inline bool isZeroMac(const Mac &mac)
{
    for (auto b : mac)
        if (b)
            return false;
    return true;
}

} // namespace qxci::proto
