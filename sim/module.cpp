/*
 * Takes each frame sent to a module, drops the ones that don't fit, and sends the rest to the
 * upload path, the session path or the open ops. It then encodes the reply, counts it and logs it.
 * Session requests must carry a valid tag and a growing request id. The last answer of each
 * session is cached so that a repeated request gets the same reply. A step set in after_ runs once
 * its answer has been sent: lingering, then restart, which drops login and upload state, takes up
 * the saved network settings and boots again after the host's delay. An epoch counter makes timers
 * set before a restart do nothing.
 */
#include "module.h"

#include "models.h"

#include <cstring>

namespace qxsim {

using namespace qxci::proto;

namespace {
// Status sent when a session request names no usable session, or one that has logged out.
constexpr int16_t kNoSession = -12;
}

// factory_ is copied before the password and private key are set, so it holds neither of them.
Module::Module(ModuleHost &host, uint32_t index, const ModuleSetup &setup)
    : host_(host), index_(index), mac_(setup.mac), serial_(setup.serial),
      model_(uint8_t(setup.model)), kernel_(setup.kernel), netIp_(setup.ip),
      netMask_(setup.netmask), netGateway_(setup.gateway)
{
    settings_.setName(setup.name);
    settings_.ip = setup.ip;
    settings_.netmask = setup.netmask;
    settings_.gateway = setup.gateway;
    factory_ = settings_;
    if (setup.derivedPassword)
        settings_.password = *setup.derivedPassword;
    else
        settings_.password.assignLater(setup.password);
    settings_.setPrivateKey(setup.privateKey);
    // With noAp the AP state keeps its defaults; otherwise the AP gets the setup's values and a
    // fixed size of 64 KiB.
    if (!setup.noAp) {
        ap_.id = setup.apId;
        ap_.setName(setup.apName);
        ap_.version = setup.apVersion;
        ap_.size = 64 * 1024;
        ap_.running = setup.apRunning;
    }
    randomBytes(bootToken_);
}

Module::~Module() = default;

void Module::handle(const Frame &f, const Peer &from)
{
    // Frames rejected by these checks are dropped silently and not counted as received.
    const OpInfo *info = findOp(f.header.op);
    if (!info)
        return;
    // Data frames are upload blocks and nothing else; replies are never taken.
    bool isData = f.header.kind == Kind::Data;
    if (f.header.kind == Kind::Reply || isData != (info->op == Op::UploadData))
        return;
    if (f.header.status != 0)
        return;
    // A zero MAC is accepted only on Search. Any other frame must carry this module's MAC, and a
    // Search may carry either kind.
    if (isZeroMac(f.header.mac) ? info->op != Op::Search : f.header.mac != mac_)
        return;

    size_t oi = opIndex(info->op);
    // Counted as received even while restarting or lingering, and before any fault is applied.
    ++received_[oi];
    if (state_ == State::Restarting)
        return;
    if (state_ == State::Lingering) {
        handleLingering(*info, f, from);
        return;
    }
    // An injected fault replaces the normal handling of its op entirely, ahead of the upload and
    // session checks.
    if (const Fault *fault = findFault(oi)) {
        answerFault(*info, f, from, *fault);
        return;
    }
    if (info->op == Op::UploadData) {
        uploadData(f, from);
        return;
    }
    if (info->needsSession) {
        handleSessionOp(*info, f, from);
        return;
    }
    // When an open op drops the request, nothing is sent or logged.
    Answer a = executeOpen(info->op, f, from);
    if (a.drop)
        return;
    send(f, from, a, nullptr);
    record(oi, a.status);
}

void Module::handleSessionOp(const OpInfo &info, const Frame &f, const Peer &from)
{
    size_t oi = opIndex(info.op);
    // When no session is found, the reply goes out without a tag.
    Session *s = sessionFor(f);
    if (!s) {
        send(f, from, kNoSession, {}, nullptr);
        record(oi, kNoSession);
        return;
    }
    // Requests that lack the auth flag or fail the tag check get no answer.
    if (!(f.header.flags & kFlagAuth) || !verifyTag(f, s->key))
        return;
    // Request ids only grow within a session (compared modulo 2^32): the last
    // one is answered again from the cache, older ones are stale.
    int32_t ahead = int32_t(f.header.requestId - s->lastRequestId);
    // Wrapped arithmetic keeps the order across overflow. With last 0xFFFFFFFF, request 1 gives
    // ahead 2 and is new, while request 0xFFFFFFFE gives -1 and is ignored. The cache is used only
    // if the op matches as well; a different op under the last id falls through as stale.
    if (ahead == 0 && s->hasAnswer && s->answerOp == f.header.op) {
        s->lastUsedMs = now();
        send(f, from, s->answerStatus, {s->answer.data(), s->answerLength}, &s->key);
        return;
    }
    if (ahead <= 0)
        return;
    // A closed session still passes the checks above, so a repeated Logout gets its cached answer,
    // but any newer request is refused.
    if (s->closed) {
        send(f, from, kNoSession, {}, nullptr);
        record(oi, kNoSession);
        return;
    }
    Answer a = executeSessionOp(info.op, f, *s);
    if (a.drop)
        return;
    // This state changes only once the handler has chosen to answer. A dropped request leaves
    // lastRequestId as it was, so a repeat of it runs again.
    s->lastRequestId = f.header.requestId;
    s->lastUsedMs = now();
    s->hasAnswer = true;
    s->answerOp = f.header.op;
    s->answerStatus = a.status;
    // The cached copy holds at most kMaxCachedPayload bytes, the size set for the largest
    // session-op answer.
    s->answerLength = uint8_t(std::min<size_t>(a.length, kMaxCachedPayload));
    std::memcpy(s->answer.data(), a.payload.data(), s->answerLength);
    send(f, from, a, &s->key);
    record(oi, a.status);
    // Runs after the reply has been sent, so the answer to a save goes out before the module
    // lingers or restarts.
    runAfterAnswer();
}

void Module::handleLingering(const OpInfo &info, const Frame &f, const Peer &from)
{
    // Between a save and the restart the module answers repeats of a
    // session's last request (the save among them) and the saving session's
    // logout, which restarts it at once; everything else waits.
    if (!info.needsSession)
        return;
    Session *s = findSession(f.header.sessionId);
    if (!s || !(f.header.flags & kFlagAuth) || !verifyTag(f, s->key))
        return;
    // Only the first logout of the session in restartOnLogout_ goes through handleSessionOp, which
    // performs the logout and then runs any step set in after_.
    if (info.op == Op::Logout && s->id == restartOnLogout_ && !s->closed) {
        handleSessionOp(info, f, from);
        return;
    }
    // Any other request is answered only if it exactly repeats the session's last one; no new
    // request runs while lingering.
    if (f.header.requestId == s->lastRequestId && s->hasAnswer && s->answerOp == f.header.op)
        send(f, from, s->answerStatus, {s->answer.data(), s->answerLength}, &s->key);
}

void Module::answerFault(const OpInfo &info, const Frame &f, const Peer &from, const Fault &fault)
{
    // With a silent fault the request goes unanswered, as if the module never got it.
    if (fault.silent)
        return;
    // Upload blocks are answered only where they ask for an acknowledgement.
    if (info.op == Op::UploadData &&
        (f.payload.size() < kDataHeaderSize || !(f.payload[4] & kDataAckRequested)))
        return;
    // The fault reply is tagged only when the request proves a live session; otherwise it goes out
    // without a tag.
    const Key *key = nullptr;
    if (info.needsSession) {
        Session *s = sessionFor(f);
        if (s && !s->closed && (f.header.flags & kFlagAuth) && verifyTag(f, s->key))
            key = &s->key;
    }
    send(f, from, fault.status, {}, key);
    record(fault.opIndex, fault.status);
}

const Fault *Module::findFault(size_t opIndex) const
{
    // A linear scan is enough, because setFault keeps at most one fault per op index.
    for (const auto &f : faults_)
        if (f.opIndex == opIndex)
            return &f;
    return nullptr;
}

void Module::send(const Frame &request, const Peer &to, int16_t status,
                  std::span<const uint8_t> payload, const Key *key)
{
    // The reply copies the request's op, request id, adapter and session id.
    FrameHeader h;
    h.kind = Kind::Reply;
    h.op = request.header.op;
    h.requestId = request.header.requestId;
    h.mac = mac_;
    h.status = status;
    h.adapter = request.header.adapter;
    h.sessionId = request.header.sessionId;
    // The buffer fits a header, the largest payload and a tag. When encodeFrame returns 0, nothing
    // is sent or counted.
    std::array<uint8_t, kHeaderSize + kMaxSettingsRecord + kTagSize> buf;
    size_t n = encodeFrame(h, payload, key, buf);
    if (!n)
        return;
    ++answered_[opIndex(Op(h.op))];
    host_.sendAnswer(*this, to, {buf.data(), n}, 0);
}

void Module::send(const Frame &request, const Peer &to, const Answer &a, const Key *key)
{
    send(request, to, a.status, {a.payload.data(), a.length}, key);
}

void Module::record(size_t opIndex, int16_t status)
{
    // A ring of kLogEntries: logHead_ is the next slot to write and logCount_ stops at 32. After
    // 40 records the head is at 8, which is also the oldest of the 32 entries kept.
    log_[logHead_] = {uint8_t(opIndex), status};
    logHead_ = uint8_t((logHead_ + 1) % kLogEntries);
    if (logCount_ < kLogEntries)
        ++logCount_;
}

void Module::applied(Op op)
{
    ++applied_[opIndex(op)];
}

void Module::runAfterAnswer()
{
    // after_ is read and cleared first, so each step set there runs only once.
    After a = after_;
    after_ = After::Nothing;
    if (a == After::Linger)
        startLinger();
    else if (a == After::Restart)
        restart();
}

void Module::startLinger()
{
    state_ = State::Lingering;
    // Lingering ends with the saving session's logout or with the grace timer, whichever comes
    // first.
    restartAfterGrace();
}

void Module::restartAfterGrace()
{
    // The timer does nothing if a restart has happened since (the epoch changed) or the module is
    // already restarting.
    uint32_t epoch = epoch_;
    host_.schedule(kRestartGraceMs, [this, epoch] {
        if (epoch_ == epoch && state_ != State::Restarting)
            restart();
    });
}

void Module::restart()
{
    // Drops all login and upload state. The addresses served now take the values saved in
    // settings_, and the host is told when the IP changed.
    ++restarts_;
    ++epoch_;
    state_ = State::Restarting;
    login_.reset();
    upload_.reset();
    uploadExpiryArmed_ = false;
    locating_ = false;
    restartOnLogout_ = 0;
    delayedSearches_.clear();
    uint32_t oldIp = netIp_;
    netIp_ = settings_.ip;
    netMask_ = settings_.netmask;
    netGateway_ = settings_.gateway;
    if (oldIp != netIp_)
        host_.addressChanged(*this, oldIp);
    // Boots only if no further restart happened during the host's delay.
    uint32_t epoch = epoch_;
    host_.schedule(host_.restartDelayMs(), [this, epoch] {
        if (epoch_ == epoch)
            boot();
    });
}

void Module::boot()
{
    state_ = State::Running;
    // A fresh boot token is drawn at each boot.
    randomBytes(bootToken_);
    // An installed AP starts with the module.
    if (ap_.installed())
        ap_.running = true;
}

void Module::setFault(const Fault &fault)
{
    // Replacing by op index keeps at most one fault per op.
    clearFault(fault.opIndex);
    faults_.push_back(fault);
}

void Module::clearFault(uint8_t opIndex)
{
    std::erase_if(faults_, [opIndex](const Fault &f) { return f.opIndex == opIndex; });
    // Frees the vector's storage once no fault is left.
    if (faults_.empty())
        faults_.shrink_to_fit();
}

// Clears the counters, the search adapters, the restart count and the log, but leaves faults,
// sessions and settings as they are.
void Module::resetCounters()
{
    received_.fill(0);
    applied_.fill(0);
    answered_.fill(0);
    searchAdapterCount_ = 0;
    restarts_ = 0;
    logHead_ = 0;
    logCount_ = 0;
}

} // namespace qxsim
