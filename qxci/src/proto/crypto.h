// Cryptography of the QXCI protocol, on libsodium: password keys, frame
// tags, sealed secrets, upload block tags and AP image binding (the login
// exchange is in handshake.h). See PROTOCOL.md, "Login and sessions".
#pragma once

#include "frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qxci::proto {

using Key = std::array<uint8_t, 32>;

inline constexpr size_t kNonceSize = 24;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kProofSize = 32;
inline constexpr size_t kUploadNonceSize = 16;
inline constexpr size_t kSecretField = 32;                    // [length][text][padding]
inline constexpr size_t kSealedSize = 24 + 16 + kSecretField; // nonce, MAC, ciphertext

struct PwhashParams
{
    uint32_t opslimit;
    uint32_t memlimit;
};
// What a module uses by default, and the most a client agrees to compute.
inline constexpr PwhashParams kDefaultPwhash{3, 1u << 20};
inline constexpr uint32_t kMaxOpslimit = 10;
inline constexpr uint32_t kMaxMemlimit = 64u << 20;
bool pwhashParamsAcceptable(PwhashParams p);

// Initialises libsodium once; false when it cannot be used.
bool cryptoInit();

void randomBytes(std::span<uint8_t> out);
uint32_t randomU32();
// Overwrites memory in a way the compiler keeps.
void wipe(void *p, size_t n);

bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The module's stored key: Argon2id of the password under its salt.
bool derivePasswordKey(std::string_view password, std::span<const uint8_t, kSaltSize> salt,
                       PwhashParams params, Key &out);

// 16-byte tag of an authenticated frame.
void frameTag(const Key &sessionKey, std::span<const uint8_t> signedPart, std::span<uint8_t> out);

// Seals a secret text (at most 31 bytes) under the session key.
bool sealSecret(const Key &sessionKey, std::string_view text, std::span<uint8_t, kSealedSize> out);
// Opens a sealed secret into text (kSecretField bytes, NUL-terminated).
// False when the box does not verify or the length byte is out of range.
bool openSecret(const Key &sessionKey, std::span<const uint8_t> sealed,
                std::span<char, kSecretField> text);

// Key of one upload, from which each block's one-time key is drawn.
Key uploadKey(const Key &sessionKey, uint32_t transferId,
              std::span<const uint8_t, kUploadNonceSize> nonceClient,
              std::span<const uint8_t, kUploadNonceSize> nonceModule);

// Tag of one upload block frame: Poly1305 over the frame's header and
// payload (given in two parts, so that a block is sent from where it lies),
// under a one-time key drawn from the upload key, the block index and the
// block flags. Every frame sent under one (index, flags) pair is the same, so
// no one-time key ever signs two different messages.
void blockTag(const Key &uploadKey, uint32_t blockIndex, uint8_t blockFlags,
              std::span<const uint8_t> head, std::span<const uint8_t> rest,
              std::span<uint8_t, kTagSize> out);

// Digest under which a module keeps its private key.
Key privateKeyDigest(std::string_view keyText);
// Tag that binds an AP image to a private key: keyed BLAKE2b over the image
// header up to its CRC field (with the tag field zeroed) and the body.
void imageBindingTag(const Key &keyDigest, std::span<const uint8_t> headerWithZeroTag,
                     std::span<const uint8_t> body, std::span<uint8_t, 16> out);

} // namespace qxci::proto
