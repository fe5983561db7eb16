// Login by challenge and response, and the session table.
#include "module.h"

namespace qxsim {

using namespace qxci::proto;

LoginState &Module::loginState()
{
    if (!login_)
        login_ = std::make_unique<LoginState>();
    return *login_;
}

Module::Answer Module::loginBegin(const Frame &f)
{
    if (!decode<Empty>(f.payload))
        return Answer::dropped();
    auto &ls = loginState();
    int64_t t = now();
    Challenge *slot = nullptr;
    for (auto &c : ls.challenges) {
        if (c.active && c.expiresMs <= t)
            c.active = false;
        // A retransmitted LoginBegin gets the challenge it was given.
        if (c.active && !c.used && c.beginRequestId == f.header.requestId) {
            slot = &c;
            break;
        }
    }
    if (!slot) {
        // A free slot, else the oldest challenge gives way.
        for (auto &c : ls.challenges) {
            if (!c.active) {
                slot = &c;
                break;
            }
            if (!slot || c.expiresMs < slot->expiresMs)
                slot = &c;
        }
        *slot = Challenge{};
        slot->active = true;
        slot->expiresMs = t + kChallengeLifetimeMs;
        slot->beginRequestId = f.header.requestId;
        randomBytes(slot->nonce);
    }
    LoginChallenge v;
    v.nonceModule = slot->nonce;
    v.salt = settings_.password.salt();
    v.params = kDefaultPwhash;
    return Answer::ok(v);
}

Module::Answer Module::login(const Frame &f)
{
    auto r = decode<LoginRequest>(f.payload);
    if (!r)
        return Answer::dropped();
    int64_t t = now();
    Challenge *c = nullptr;
    if (login_)
        for (auto &ch : login_->challenges)
            if (ch.active && ch.expiresMs > t && ch.nonce == r->nonceModule)
                c = &ch;
    if (!c)
        return Answer::failure(-12);

    auto accepted = [&]() {
        if (c->loginStatus != 1)
            return Answer::failure(c->loginStatus);
        LoginAccept a;
        a.sessionId = c->sessionId;
        a.proof = c->acceptProof;
        return Answer::ok(a);
    };
    if (c->used) {
        // Each challenge is taken once; only a repeat of that Login is answered,
        // and only while its session has made no other request: a Login frame
        // captured and replayed later is refused.
        if (c->loginRequestId != f.header.requestId || c->clientNonce != r->nonceClient)
            return Answer::failure(-12);
        if (c->loginStatus == 1) {
            Session *s = findSession(c->sessionId);
            if (!s || s->closed || s->lastRequestId != c->loginRequestId)
                return Answer::failure(-12);
        }
        return accepted();
    }
    c->used = true;
    c->loginRequestId = f.header.requestId;
    c->clientNonce = r->nonceClient;

    const Key *k = settings_.password.key();
    std::array<uint8_t, kProofSize> expected{};
    if (k)
        loginProof(*k, r->nonceModule, r->nonceClient, mac_, expected);
    if (!k || !constantTimeEqual(expected, r->proof)) {
        c->loginStatus = -5;
        return accepted();
    }
    Session &s = newSession();
    s.key = sessionKey(*k, r->nonceModule, r->nonceClient);
    s.lastUsedMs = t;
    s.lastRequestId = f.header.requestId;
    c->loginStatus = 1;
    c->sessionId = s.id;
    acceptProof(s.key, s.id, c->acceptProof);
    applied(Op::Login);
    return accepted();
}

Module::Answer Module::logout(Session &s)
{
    s.closed = true;
    s.staged.reset();
    if (upload_ && upload_->sessionId == s.id && upload_->phase == Transfer::Phase::Receiving)
        upload_.reset();
    if (restartOnLogout_ == s.id)
        after_ = After::Restart;
    applied(Op::Logout);
    return Answer{};
}

Session *Module::findSession(uint32_t id)
{
    if (!login_ || id == 0)
        return nullptr;
    for (auto &s : login_->sessions) {
        if (s.id != id)
            continue;
        if (now() - s.lastUsedMs >= kSessionIdleMs) {
            dropSession(s);
            return nullptr;
        }
        return &s;
    }
    return nullptr;
}

Session &Module::newSession()
{
    auto &sessions = loginState().sessions;
    int64_t t = now();
    // A free slot, else an expired or logged-out one, else the least recently used.
    auto rank = [t](const Session &s) {
        if (s.id == 0)
            return 0;
        if (s.closed || t - s.lastUsedMs >= kSessionIdleMs)
            return 1;
        return 2;
    };
    Session *slot = &sessions[0];
    for (auto &s : sessions)
        if (rank(s) < rank(*slot) || (rank(s) == rank(*slot) && s.lastUsedMs < slot->lastUsedMs))
            slot = &s;
    if (slot->id != 0)
        dropSession(*slot);
    uint32_t id = 0;
    while (id == 0) {
        id = randomU32();
        for (const auto &s : sessions)
            if (s.id == id)
                id = 0;
    }
    slot->id = id;
    return *slot;
}

void Module::dropSession(Session &s)
{
    if (upload_ && upload_->sessionId == s.id && upload_->phase == Transfer::Phase::Receiving)
        upload_.reset();
    wipe(s.key.data(), s.key.size());
    s.clear();
}

size_t Module::activeSessions()
{
    if (!login_)
        return 0;
    size_t n = 0;
    int64_t t = now();
    for (const auto &s : login_->sessions)
        if (s.id != 0 && !s.closed && t - s.lastUsedMs < kSessionIdleMs)
            ++n;
    return n;
}

} // namespace qxsim
