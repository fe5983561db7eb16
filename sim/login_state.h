// Login state and sessions of one module. Allocated at its first LoginBegin
// and dropped at each restart, so idle modules carry none.
#pragma once

#include "settings.h"

#include "proto/crypto.h"
#include "proto/payloads.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qxsim {

// A login challenge is a cookie the module can check without keeping it.
inline constexpr int64_t kChallengeLifetimeMs = 10000;
// Logins whose client has not yet shown the session key by a tagged request.
inline constexpr size_t kMaxPendingLogins = 8;
inline constexpr size_t kPendingPerSource = 4;
// Challenges already taken, refused when they come again.
inline constexpr size_t kUsedChallenges = 32;
// Logins a source may start (each costs the module its share of the
// exchange): a burst, then one per interval. Sources beyond the table share
// the slot of the one heard least recently.
inline constexpr size_t kLoginSources = 8;
inline constexpr uint32_t kLoginBurst = 32;
inline constexpr int64_t kLoginIntervalMs = 20;
inline constexpr size_t kMaxSessions = 4;
inline constexpr int64_t kSessionIdleMs = 600000;
// Largest reply payload of a session op (UploadBegin's answer).
inline constexpr size_t kMaxCachedPayload = 32;

using Nonce = std::array<uint8_t, qxci::proto::kNonceSize>;

// A Login the module answered, kept until the client's first tagged request
// proves it holds the session key, so that Logins of clients without the
// password never take a session's place.
struct PendingLogin
{
    uint32_t sessionId = 0; // 0: free slot
    uint32_t sourceAddr = 0;
    int64_t createdMs = 0;
    qxci::proto::Key key{};
    // The Login, to answer its repeats the same way.
    uint32_t loginRequestId = 0;
    Nonce nonceModule{};
    Nonce nonceClient{};
    qxci::proto::LoginAccept accept;

    void clear()
    {
        qxci::proto::wipe(key.data(), key.size());
        *this = PendingLogin{};
    }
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

// What one source may still spend on logins, as a token bucket.
struct LoginBudget
{
    bool used = false;
    uint32_t sourceAddr = 0;
    int64_t lastMs = 0;
    uint32_t tokens = 0;
};

struct LoginState
{
    qxci::proto::Key cookieKey{}; // drawn at the first LoginBegin after each start
    std::array<PendingLogin, kMaxPendingLogins> pending{};
    std::array<Nonce, kUsedChallenges> used{};
    size_t usedNext = 0;
    std::array<LoginBudget, kLoginSources> budgets{};
    std::array<Session, kMaxSessions> sessions{};

    LoginState() { qxci::proto::randomBytes(cookieKey); }
    ~LoginState()
    {
        qxci::proto::wipe(cookieKey.data(), cookieKey.size());
        for (auto &p : pending)
            p.clear();
        for (auto &s : sessions)
            qxci::proto::wipe(s.key.data(), s.key.size());
    }
};

} // namespace qxsim
