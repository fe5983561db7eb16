// The login exchange, with stateless challenges, logins waiting for their
// first tagged request, and the session table.
#include "module.h"

#include "proto/handshake.h"

namespace qxsim {

using namespace qxci::proto;

LoginState &Module::loginState()
{
    if (!login_)
        login_ = std::make_unique<LoginState>();
    return *login_;
}

namespace {

constexpr size_t kCookieBody = 8; // issued at (4), random (4); the tag follows

// The tag that makes a challenge the module's own, for this source.
void cookieTag(const Key &cookieKey, std::span<const uint8_t> body, const Peer &from,
               std::span<uint8_t> out)
{
    std::array<uint8_t, kCookieBody + 6> input{};
    ByteWriter w(input);
    w.bytes(body.data(), kCookieBody);
    w.addr(from.addr);
    w.u16(from.port);
    frameTag(cookieKey, input, out);
}

} // namespace

std::array<uint8_t, kModuleRecordSize> Module::moduleRecord() const
{
    std::array<uint8_t, kModuleRecordSize> record{};
    const Answer a = searchAnswer();
    std::copy_n(a.payload.begin(), std::min<size_t>(a.length, record.size()), record.begin());
    return record;
}

Module::Answer Module::loginBegin(const Frame &f, const Peer &from)
{
    if (!decode<Empty>(f.payload))
        return Answer::dropped();
    // The challenge is a cookie: it costs the module no state, so a flood of
    // LoginBegin pushes no one's login out.
    const auto &ls = loginState();
    LoginChallenge v;
    ByteWriter w(v.nonceModule);
    w.u32(uint32_t(now()));
    w.u32(randomU32());
    cookieTag(ls.cookieKey, v.nonceModule, from,
              std::span<uint8_t>(v.nonceModule).subspan(kCookieBody));
    v.salt = settings_.password.salt();
    v.params = kDefaultPwhash;
    v.record = moduleRecord();
    return Answer::ok(v);
}

bool Module::cookieValid(const Nonce &cookie, const Peer &from) const
{
    if (!login_)
        return false;
    std::array<uint8_t, kNonceSize - kCookieBody> expected;
    cookieTag(login_->cookieKey, cookie, from, expected);
    if (!constantTimeEqual(expected, std::span<const uint8_t>(cookie).subspan(kCookieBody)))
        return false;
    ByteReader r(cookie);
    uint32_t age = uint32_t(now()) - r.u32(); // modulo 2^32, like the clock field
    return age <= uint32_t(kChallengeLifetimeMs);
}

Module::Answer Module::login(const Frame &f, const Peer &from)
{
    auto r = decode<LoginRequest>(f.payload);
    if (!r)
        return Answer::dropped();
    if (!cookieValid(r->nonceModule, from))
        return Answer::failure(-12);
    auto &ls = *login_;
    int64_t t = now();
    // Each challenge is taken once; only a repeat of that Login is answered,
    // and only until its client has used the session: a Login captured and
    // replayed later is refused.
    for (const auto &used : ls.used) {
        if (used != r->nonceModule)
            continue;
        for (auto &p : ls.pending)
            if (p.sessionId != 0 && t - p.createdMs < kChallengeLifetimeMs &&
                p.nonceModule == r->nonceModule && p.loginRequestId == f.header.requestId &&
                p.nonceClient == r->nonceClient)
                return Answer::ok(p.accept);
        return Answer::failure(-12);
    }
    // A source that starts logins faster than anyone logs in gets no more
    // of the module's time for a while; others are not slowed.
    if (!spendLoginBudget(from.addr))
        return Answer::dropped();
    ls.used[ls.usedNext] = r->nonceModule;
    ls.usedNext = (ls.usedNext + 1) % ls.used.size();

    const Key *k = settings_.password.key();
    if (!k)
        return Answer::failure(-1);
    HandshakeTranscript tr;
    tr.mac = mac_;
    tr.record = moduleRecord();
    tr.nonceModule = r->nonceModule;
    tr.nonceClient = r->nonceClient;
    HandshakeShare share;
    Key key;
    // A share that is no point, the identity or our own (reflected) fails.
    if (!share.start(*k, tr) || !share.finish(tr, r->share, false, key))
        return Answer::failure(-5);

    PendingLogin &p = pendingSlot(from.addr);
    p.sessionId = newSessionId();
    p.sourceAddr = from.addr;
    p.createdMs = t;
    p.key = key;
    wipe(key.data(), key.size());
    p.loginRequestId = f.header.requestId;
    p.nonceModule = r->nonceModule;
    p.nonceClient = r->nonceClient;
    p.accept.sessionId = p.sessionId;
    p.accept.share = share.share();
    acceptProof(p.key, p.sessionId, p.accept.proof);
    applied(Op::Login);
    return Answer::ok(p.accept);
}

bool Module::spendLoginBudget(uint32_t source)
{
    auto &budgets = login_->budgets;
    const int64_t t = now();
    LoginBudget *b = nullptr;
    for (auto &x : budgets)
        if (x.used && x.sourceAddr == source)
            b = &x;
    if (!b) {
        b = &budgets[0];
        for (auto &x : budgets)
            if (!x.used || (b->used && x.lastMs < b->lastMs))
                b = &x;
        *b = LoginBudget{true, source, t, kLoginBurst};
    }
    const int64_t earned = (t - b->lastMs) / kLoginIntervalMs;
    if (earned > 0) {
        b->tokens = uint32_t(std::min<int64_t>(kLoginBurst, b->tokens + earned));
        b->lastMs += earned * kLoginIntervalMs;
    }
    if (b->tokens == 0)
        return false;
    --b->tokens;
    return true;
}

PendingLogin &Module::pendingSlot(uint32_t source)
{
    auto &pending = login_->pending;
    int64_t t = now();
    for (auto &p : pending)
        if (p.sessionId != 0 && t - p.createdMs >= kChallengeLifetimeMs)
            p.clear();
    // A source keeps at most a few logins in waiting: its oldest gives way,
    // not another client's.
    PendingLogin *oldestOwn = nullptr;
    size_t own = 0;
    for (auto &p : pending)
        if (p.sessionId != 0 && p.sourceAddr == source) {
            ++own;
            if (!oldestOwn || p.createdMs < oldestOwn->createdMs)
                oldestOwn = &p;
        }
    PendingLogin *slot = own >= kPendingPerSource ? oldestOwn : nullptr;
    for (auto &p : pending) {
        if (own >= kPendingPerSource)
            break;
        if (p.sessionId == 0) {
            slot = &p;
            break;
        }
        if (!slot || p.createdMs < slot->createdMs)
            slot = &p;
    }
    slot->clear();
    return *slot;
}

uint32_t Module::newSessionId() const
{
    for (;;) {
        uint32_t id = randomU32();
        bool taken = id == 0;
        for (const auto &s : login_->sessions)
            taken = taken || s.id == id;
        for (const auto &p : login_->pending)
            taken = taken || p.sessionId == id;
        if (!taken)
            return id;
    }
}

Session *Module::sessionFor(const Frame &f)
{
    if (Session *s = findSession(f.header.sessionId))
        return s;
    if (!login_ || f.header.sessionId == 0 || !(f.header.flags & kFlagAuth))
        return nullptr;
    // The first tagged request of a new session shows that its client holds
    // the key: only now does the login take a session's place.
    for (auto &p : login_->pending) {
        if (p.sessionId != f.header.sessionId || now() - p.createdMs >= kChallengeLifetimeMs ||
            !verifyTag(f, p.key))
            continue;
        Session &s = newSession();
        s.id = p.sessionId;
        s.key = p.key;
        s.lastUsedMs = now();
        s.lastRequestId = p.loginRequestId;
        p.clear();
        return &s;
    }
    return nullptr;
}

Module::Answer Module::logout(Session &s)
{
    s.closed = true;
    s.staged.reset();
    keepBrokenUpload(s);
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
    return *slot;
}

void Module::dropSession(Session &s)
{
    keepBrokenUpload(s);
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
