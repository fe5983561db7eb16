// The login handshake: a password-authenticated key exchange (CPace over
// ristretto255) keyed by the module's Argon2id password key, so that neither
// a capture nor an active attacker without the password can test password
// guesses offline, and every session key is fresh. See PROTOCOL.md, "Login
// and sessions".
#pragma once

#include "crypto.h"

#include <array>
#include <cstdint>
#include <span>

namespace qxci::proto {

inline constexpr size_t kPointSize = 32;
// The module's search answer, as it answers LoginBegin; part of the transcript.
inline constexpr size_t kModuleRecordSize = 20;

using Point = std::array<uint8_t, kPointSize>;

// Everything both sides bind the exchange to.
struct HandshakeTranscript
{
    Mac mac{};
    std::array<uint8_t, kModuleRecordSize> record{};
    std::array<uint8_t, kNonceSize> nonceModule{};
    std::array<uint8_t, kNonceSize> nonceClient{};
};

// One side's ephemeral share: a random scalar and its multiple of the
// password generator. The scalar is wiped with the object.
class HandshakeShare final
{
public:
    HandshakeShare() = default;
    ~HandshakeShare();
    HandshakeShare(const HandshakeShare &) = delete;
    HandshakeShare &operator=(const HandshakeShare &) = delete;

    // Draws the scalar and computes the public share for this transcript.
    // False when libsodium refuses (never for sound input).
    bool start(const Key &passwordKey, const HandshakeTranscript &t);
    const Point &share() const { return share_; }

    // The session key from the other side's share; false when that share is
    // not a valid point, equals ours (a reflection), or gives the identity.
    bool finish(const HandshakeTranscript &t, std::span<const uint8_t, kPointSize> theirs,
                bool weAreClient, Key &sessionKeyOut) const;

private:
    std::array<uint8_t, 32> scalar_{};
    Point share_{};
};

// The module's proof that it reached the same session key.
void acceptProof(const Key &sessionKey, uint32_t sessionId, std::span<uint8_t, kProofSize> out);

} // namespace qxci::proto
