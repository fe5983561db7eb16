// Login challenges and sessions of one module. Allocated at its first
// LoginBegin and dropped at each restart, so idle modules carry none.
#pragma once

#include "settings.h"

#include "proto/crypto.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qxsim {

inline constexpr size_t kMaxChallenges = 4;
inline constexpr int64_t kChallengeLifetimeMs = 10000;
inline constexpr size_t kMaxSessions = 4;
inline constexpr int64_t kSessionIdleMs = 600000;
// Largest reply payload of a session op (UploadBegin's answer).
inline constexpr size_t kMaxCachedPayload = 32;

struct Challenge
{
    bool active = false;
    int64_t expiresMs = 0;
    uint32_t beginRequestId = 0;
    std::array<uint8_t, qxci::proto::kNonceSize> nonce{};
    // Set once a Login took it, so that a repeat of that Login gets the same answer.
    bool used = false;
    uint32_t loginRequestId = 0;
    std::array<uint8_t, qxci::proto::kNonceSize> clientNonce{};
    int16_t loginStatus = 0;
    uint32_t sessionId = 0;
    std::array<uint8_t, qxci::proto::kProofSize> acceptProof{};
};

struct Session
{
    uint32_t id = 0;     // 0: free slot
    bool closed = false; // logged out; kept to answer a repeated Logout
    qxci::proto::Key key{};
    int64_t lastUsedMs = 0;
    uint32_t lastRequestId = 0;
    // Answer to lastRequestId, sent again when that request repeats.
    bool hasAnswer = false;
    uint16_t answerOp = 0;
    int16_t answerStatus = 0;
    uint8_t answerLength = 0;
    std::array<uint8_t, kMaxCachedPayload> answer{};
    std::unique_ptr<Settings> staged; // made at the session's first set

    void clear() { *this = Session{}; }
};

struct LoginState
{
    std::array<Challenge, kMaxChallenges> challenges{};
    std::array<Session, kMaxSessions> sessions{};

    ~LoginState()
    {
        for (auto &s : sessions)
            qxci::proto::wipe(s.key.data(), s.key.size());
    }
};

} // namespace qxsim
