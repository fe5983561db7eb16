// Cryptography of the QXCI protocol, on libsodium: password keys, the login
// proof, session keys, frame tags, sealed secrets, upload authentication and
// AP image binding. See PROTOCOL.md, "Login and sessions".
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

// Client's proof of the password for one challenge.
void loginProof(const Key &passwordKey, std::span<const uint8_t, kNonceSize> nonceModule,
                std::span<const uint8_t, kNonceSize> nonceClient, const Mac &mac,
                std::span<uint8_t, kProofSize> out);
Key sessionKey(const Key &passwordKey, std::span<const uint8_t, kNonceSize> nonceModule,
               std::span<const uint8_t, kNonceSize> nonceClient);
// Module's proof that it knows the password key too.
void acceptProof(const Key &sessionKey, uint32_t sessionId, std::span<uint8_t, kProofSize> out);

// 16-byte tag of an authenticated frame.
void frameTag(const Key &sessionKey, std::span<const uint8_t> signedPart, std::span<uint8_t> out);

// Seals a secret text (at most 31 bytes) under the session key.
bool sealSecret(const Key &sessionKey, std::string_view text, std::span<uint8_t, kSealedSize> out);
// Opens a sealed secret into text (kSecretField bytes, NUL-terminated).
// False when the box does not verify or the length byte is out of range.
bool openSecret(const Key &sessionKey, std::span<const uint8_t> sealed,
                std::span<char, kSecretField> text);

// One-time Poly1305 key for one upload.
Key uploadKey(const Key &sessionKey, uint32_t transferId,
              std::span<const uint8_t, kUploadNonceSize> nonceClient,
              std::span<const uint8_t, kUploadNonceSize> nonceModule);

// Incremental Poly1305 over an upload's bytes.
class UploadMac final
{
public:
    explicit UploadMac(const Key &key);
    ~UploadMac();
    UploadMac(const UploadMac &) = delete;
    UploadMac &operator=(const UploadMac &) = delete;
    void update(std::span<const uint8_t> data);
    void final(std::span<uint8_t, 16> out);

private:
    alignas(16) uint8_t state_[256];
};

// Digest under which a module keeps its private key.
Key privateKeyDigest(std::string_view keyText);
// Tag that binds an AP image to a private key: keyed BLAKE2b over the image
// header up to its CRC field (with the tag field zeroed) and the body.
void imageBindingTag(const Key &keyDigest, std::span<const uint8_t> headerWithZeroTag,
                     std::span<const uint8_t> body, std::span<uint8_t, 16> out);

} // namespace qxci::proto
