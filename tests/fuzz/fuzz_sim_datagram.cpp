// One simulated module fed with arbitrary frames. The harness logs in first,
// and can sign a fuzzed frame with the live session, so that sets, uploads
// and the session cache are reached as well as the parsers in front of them.
// Input: records of [flags (1)][length (2)][bytes]; flags bit 0 signs the
// frame (an upload block with the block tag of the upload the module last
// began), bit 1 marks it broadcast, bits 2-7 advance the clock by 50 ms each.
#include "module.h"
#include "module_setup.h"
#include "settings.h"

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/handshake.h"
#include "proto/payloads.h"

#include <arpa/inet.h>

#include <map>
#include <optional>
#include <vector>

using namespace qxci::proto;

namespace {

class FuzzHost final : public qxsim::ModuleHost
{
public:
    int64_t nowMs() const override { return now; }
    void schedule(uint32_t delayMs, std::function<void()> fn) override
    {
        timers.emplace(now + delayMs, std::move(fn));
    }
    void sendAnswer(const qxsim::Module &, const qxsim::Peer &, std::span<const uint8_t> frame,
                    uint32_t) override
    {
        // Whatever the module sends must itself be a well-formed frame.
        if (!parseFrame(frame))
            __builtin_trap();
        last.assign(frame.begin(), frame.end());
    }
    uint32_t randomUpTo(uint32_t n) override { return n ? randomU32() % (n + 1) : 0; }
    void addressChanged(const qxsim::Module &, uint32_t) override {}
    uint32_t restartDelayMs() const override { return 100; }
    uint64_t flashRate() const override { return 1 << 20; }

    void advance(int64_t ms)
    {
        now += ms;
        while (!timers.empty() && timers.begin()->first <= now) {
            auto fn = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            fn();
        }
    }

    int64_t now = 1000;
    std::multimap<int64_t, std::function<void()>> timers;
    std::vector<uint8_t> last;
};

const Mac kMac{2, 0x51, 0x58, 0, 0, 1};
const qxsim::Peer kPeer{htonl(0x7F000001), 40000, 1};

std::optional<Frame> ask(qxsim::Module &m, FuzzHost &host, Op op, std::span<const uint8_t> payload,
                         uint32_t requestId)
{
    FrameHeader h;
    h.op = uint16_t(op);
    h.requestId = requestId;
    h.mac = kMac;
    std::vector<uint8_t> out(kMaxFrame);
    out.resize(encodeFrame(h, payload, nullptr, out));
    auto f = parseFrame(out);
    host.last.clear();
    m.handle(*f, kPeer);
    return parseFrame(host.last);
}

// The empty password, derived once for every run: a run spends its time in
// the session paths, not in the password hash.
const qxsim::PasswordRecord &emptyPasswordRecord()
{
    static const auto record = [] {
        auto r = std::make_shared<qxsim::PasswordRecord>();
        if (!r->assignNow(""))
            __builtin_trap();
        return r;
    }();
    return *record;
}

// Logs in with the empty password and confirms the session with a first
// tagged request; returns the session, if the module took it.
std::optional<std::pair<uint32_t, Key>> login(qxsim::Module &m, FuzzHost &host)
{
    auto c = ask(m, host, Op::LoginBegin, {}, 1);
    if (!c || c->header.status != 1)
        return std::nullopt;
    auto challenge = decode<LoginChallenge>(c->payload);
    if (!challenge)
        return std::nullopt;
    auto record = emptyPasswordRecord();
    HandshakeTranscript t;
    t.mac = kMac;
    t.record = challenge->record;
    t.nonceModule = challenge->nonceModule;
    HandshakeShare share;
    if (!share.start(*record.key(), t))
        return std::nullopt;
    LoginRequest r;
    r.nonceModule = t.nonceModule;
    r.nonceClient = t.nonceClient;
    r.share = share.share();
    std::array<uint8_t, 128> payload;
    auto n = encode(r, payload);
    auto a = ask(m, host, Op::Login, {payload.data(), *n}, 2);
    auto accept = a ? decode<LoginAccept>(a->payload) : std::nullopt;
    Key key;
    if (!accept || !share.finish(t, accept->share, true, key))
        return std::nullopt;
    return std::make_pair(accept->sessionId, key);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return cryptoInit() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzHost host;
    qxsim::ModuleSetup setup;
    setup.ip = htonl(0x7F00000A);
    setup.netmask = htonl(0xFFFFFF00);
    setup.mac = kMac;
    setup.serial = 1001;
    setup.name = "Fuzz";
    setup.apRunning = false;
    setup.derivedPassword = std::make_shared<qxsim::PasswordRecord>(emptyPasswordRecord());
    qxsim::Module module(host, 0, setup);
    auto session = login(module, host);
    if (!session)
        __builtin_trap();

    std::vector<uint8_t> frame(kMaxFrame);
    // The open upload, from the last UploadBegin the module took, so that
    // signed blocks carry the right block tags.
    std::optional<std::pair<uint32_t, Key>> upload;
    size_t pos = 0;
    while (size - pos >= 3) {
        uint8_t flags = data[pos];
        size_t len = size_t(data[pos + 1]) << 8 | data[pos + 2];
        pos += 3;
        len = std::min(len, size - pos);
        std::span<const uint8_t> bytes(data + pos, len);
        pos += len;
        host.advance((flags >> 2) * 50);

        std::span<const uint8_t> datagram = bytes;
        std::optional<UploadBeginRequest> begin;
        if ((flags & 1) && bytes.size() >= kHeaderSize) {
            // Keep the fuzzed header fields, but with the live session and tag.
            ByteReader r(bytes.subspan(8));
            FrameHeader h;
            h.kind = Kind::Request;
            h.op = uint16_t(bytes[6] << 8 | bytes[7]);
            h.requestId = r.u32();
            h.mac = kMac;
            h.sessionId = session->first;
            auto payload = bytes.subspan(kHeaderSize);
            size_t n = 0;
            if (h.op == uint16_t(Op::UploadData) && upload && payload.size() >= kDataHeaderSize &&
                payload.size() <= kMaxPayload) {
                h.kind = Kind::Data;
                h.requestId = upload->first;
                h.flags = kFlagAuth;
                n = encodeHeader(h, payload.size(), frame);
                std::copy(payload.begin(), payload.end(), frame.begin() + ptrdiff_t(n));
                ByteReader dr(payload);
                UploadDataHeader dh;
                dh.read(dr);
                blockTag(upload->second, dh.blockIndex, dh.flags,
                         {frame.data(), n + payload.size()}, {},
                         std::span<uint8_t, kTagSize>(frame.data() + n + payload.size(), kTagSize));
                n += payload.size() + kTagSize;
            } else {
                n = encodeFrame(h, payload, &session->second, frame);
                if (h.op == uint16_t(Op::UploadBegin))
                    begin = decode<UploadBeginRequest>(payload);
            }
            if (n == 0)
                continue;
            datagram = std::span<const uint8_t>(frame.data(), n);
        }
        qxsim::Peer from = kPeer;
        from.broadcast = flags & 2;
        host.last.clear();
        if (auto f = parseFrame(datagram))
            module.handle(*f, from);
        auto answer = begin ? parseFrame(host.last) : std::nullopt;
        if (answer && answer->header.status == 1)
            if (auto a = decode<UploadBeginAnswer>(answer->payload))
                upload.emplace(a->transferId, uploadKey(session->second, a->transferId,
                                                        begin->nonceClient, a->nonceModule));
    }
    host.advance(10000); // let every timer run: restarts, flash writes
    return 0;
}
