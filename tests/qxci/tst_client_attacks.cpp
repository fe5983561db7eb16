// The library and the simulator under attack from the same wire: a passive
// listener with a capture, a replayer, a forger during an upload and a flood
// of logins. Each attack is bounded in count and time.
#include "client_fixture.h"
#include "image_maker.h"
#include "sim_process.h"
#include "wire_tap.h"

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/handshake.h"
#include "proto/ops.h"
#include "proto/payloads.h"

#include <QtTest>

#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace qxtest;
using namespace qxci::proto;

namespace {

const QString kIp = QStringLiteral("127.0.0.10");

Op opOf(const Frame &f)
{
    return Op(f.header.op);
}

// The first frame of the capture that pred accepts.
std::optional<std::vector<uint8_t>> firstFrame(const std::vector<Seen> &seen,
                                               const std::function<bool(const Frame &)> &pred)
{
    for (const auto &s : seen)
        if (auto f = parseFrame(s.bytes); f && pred(*f))
            return s.bytes;
    return std::nullopt;
}

// A UDP socket of its own, for replaying frames and reading what comes back.
class Replayer final
{
public:
    explicit Replayer(uint16_t port = 0)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Replayer() { close(fd_); }
    bool bound() const { return bound_; }

    // Sends bytes to the module and returns the status of the first answer
    // to the same op and request id within 500 ms (2 for none).
    int ask(std::span<const uint8_t> bytes, std::vector<uint8_t> *answer = nullptr)
    {
        auto request = parseFrame(bytes);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDefaultPort);
        to.sin_addr.s_addr = addressOf(kIp);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        std::vector<uint8_t> buf(70000);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            auto f = n > 0 ? parseFrame({buf.data(), size_t(n)}) : std::nullopt;
            if (!f || f->header.op != request->header.op ||
                f->header.requestId != request->header.requestId)
                continue;
            if (answer)
                answer->assign(buf.begin(), buf.begin() + n);
            return f->header.status;
        }
        return 2;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// What a fake module sends back to one frame: a successful reply with this
// payload, tagged under key when there is one.
struct FakeReply
{
    std::vector<uint8_t> payload;
    const Key *key = nullptr;
};

template <typename T>
FakeReply replyWith(const T &value, const Key *key = nullptr)
{
    std::array<uint8_t, 512> out;
    auto n = encode(value, out);
    return {std::vector<uint8_t>(out.begin(), out.begin() + (n ? *n : 0)), key};
}

// A fake module at 127.0.0.77: answers a search itself and every other frame
// as `answer` says (on the module's own thread), echoing the frame's header.
class FakeModule final
{
public:
    using Answer = std::function<std::optional<FakeReply>(const Frame &)>;
    static constexpr Mac kMac{2, 0x51, 0x58, 0xAB, 0, 1};

    explicit FakeModule(Answer answer) : answer_(std::move(answer))
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kDefaultPort);
        a.sin_addr.s_addr = addressOf(QStringLiteral("127.0.0.77"));
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeModule()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }

private:
    void serve()
    {
        std::vector<uint8_t> buf(70000), out(kMaxFrame);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
            auto f = n > 0 ? parseFrame({buf.data(), size_t(n)}) : std::nullopt;
            if (!f)
                continue;
            std::optional<FakeReply> reply;
            if (opOf(*f) == Op::Search)
                reply = replyWith(SearchAnswer{1, 0x8001, addressOf("127.0.0.77"),
                                               addressOf("127.0.0.77"), addressOf("255.0.0.0")});
            else
                reply = answer_(*f);
            if (!reply)
                continue;
            FrameHeader h = f->header;
            h.kind = Kind::Reply;
            h.mac = kMac;
            h.status = 1;
            size_t m = encodeFrame(h, reply->payload, reply->key, out);
            sendto(fd_, out.data(), m, 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    Answer answer_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The challenge of a module without a password.
LoginChallenge fakeChallenge()
{
    LoginChallenge c;
    randomBytes(c.nonceModule);
    randomBytes(c.salt);
    c.params = kDefaultPwhash;
    return c;
}

// A fake module's side of a login, for any client's share: sends that share
// back (a reflection), or, with honest set, finishes the exchange under the
// empty password of the challenge and keeps the session key.
std::optional<FakeReply> fakeLogin(const Frame &f, const LoginChallenge &challenge, bool honest,
                                   Key &sessionKey)
{
    auto r = decode<LoginRequest>(f.payload);
    if (!r)
        return std::nullopt;
    LoginAccept a;
    a.sessionId = 1;
    a.share = r->share;
    if (honest) {
        Key passwordKey;
        HandshakeTranscript t;
        t.mac = FakeModule::kMac;
        t.record = challenge.record;
        t.nonceModule = r->nonceModule;
        t.nonceClient = r->nonceClient;
        HandshakeShare share;
        if (!derivePasswordKey("", challenge.salt, challenge.params, passwordKey) ||
            !share.start(passwordKey, t) || !share.finish(t, r->share, false, sessionKey))
            return std::nullopt;
        a.share = share.share();
        acceptProof(sessionKey, a.sessionId, a.proof);
    }
    return replyWith(a);
}

// The session key of the first version of this protocol, from the password
// key and the two nonces alone: what a listener could compute then.
Key passiveSessionKey(const Key &k, const LoginRequest &r)
{
    Key out;
    crypto_generichash_state st;
    crypto_generichash_init(&st, k.data(), k.size(), out.size());
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t *>("qxci-session-v1"), 15);
    crypto_generichash_update(&st, r.nonceModule.data(), r.nonceModule.size());
    crypto_generichash_update(&st, r.nonceClient.data(), r.nonceClient.size());
    crypto_generichash_final(&st, out.data(), out.size());
    return out;
}

} // namespace

class TestClientAttacks : public QObject
{
    Q_OBJECT

private:
    SimProcess sim;
    QTemporaryDir images;

    uint32_t freshModule(const QStringList &extra = {})
    {
        sim.stop();
        if (!sim.start(QStringList{"--count", "1", "--first-ip", kIp, "--restart-delay-ms", "300",
                                   "--ap-stopped"} +
                       extra)) {
            qWarning() << sim.error();
            return 0;
        }
        return attachAt(kIp);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cryptoInit());
        QVERIFY(images.isValid());
        QCOMPARE(dsc_SetSearchOpt(300, 1), QXCI_OK);
    }

    // A listener who captured the login of a module without a password and
    // the secrets set in that session learns neither secret, though it knows
    // the empty password: no key it can compute opens them or verifies a tag.
    void captureGivesNoSecret()
    {
        WireTap tap;
        QVERIFY(tap.ok());
        uint32_t h = freshModule();
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetPassword(h, "n3w-pass"), QXCI_OK);
        QCOMPARE(dsc_SetPrivateKey(h, "k3y-text"), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
        QTest::qWait(50);
        const auto seen = tap.seen();

        for (const auto &s : seen)
            for (QByteArray secret : {"n3w-pass", "k3y-text"})
                QVERIFY(QByteArray::fromRawData(reinterpret_cast<const char *>(s.bytes.data()),
                                                qsizetype(s.bytes.size()))
                            .indexOf(secret) < 0);

        auto isReply = [](Op op) {
            return [op](const Frame &f) { return f.header.kind == Kind::Reply && opOf(f) == op; };
        };
        auto isRequest = [](Op op) {
            return [op](const Frame &f) { return f.header.kind == Kind::Request && opOf(f) == op; };
        };
        auto challengeBytes = firstFrame(seen, isReply(Op::LoginBegin));
        auto loginBytes = firstFrame(seen, isRequest(Op::Login));
        auto acceptBytes = firstFrame(seen, isReply(Op::Login));
        auto passwordBytes = firstFrame(seen, isRequest(Op::SetPassword));
        auto keyBytes = firstFrame(seen, isRequest(Op::SetPrivateKey));
        QVERIFY(challengeBytes && loginBytes && acceptBytes && passwordBytes && keyBytes);
        auto challenge = decode<LoginChallenge>(parseFrame(*challengeBytes)->payload);
        auto login = decode<LoginRequest>(parseFrame(*loginBytes)->payload);
        auto accept = decode<LoginAccept>(parseFrame(*acceptBytes)->payload);
        QVERIFY(challenge && login && accept);

        // Everything a listener who knows the password can compute.
        Key k;
        QVERIFY(derivePasswordKey("", challenge->salt, challenge->params, k));
        HandshakeTranscript t;
        t.mac = parseFrame(*acceptBytes)->header.mac;
        t.record = challenge->record;
        t.nonceModule = login->nonceModule;
        t.nonceClient = login->nonceClient;
        std::vector<Key> guesses{k, passiveSessionKey(k, *login)};
        // A share of its own against each side's, as a man in the middle
        // would have used it.
        for (int i = 0; i < 4; ++i) {
            HandshakeShare mine;
            QVERIFY(mine.start(k, t));
            Key g;
            if (mine.finish(t, i % 2 ? accept->share : login->share, i % 2, g))
                guesses.push_back(g);
        }
        QVERIFY(guesses.size() >= 4);
        for (const auto &bytes : {*passwordBytes, *keyBytes}) {
            auto f = parseFrame(bytes);
            QVERIFY(f && f->payload.size() == kSealedSize);
            for (const auto &g : guesses) {
                std::array<char, kSecretField> text;
                QVERIFY(!openSecret(g, f->payload, text));
                QVERIFY(!verifyTag(*f, g));
            }
        }
    }

    // Frames of a captured login and session, sent again, get nothing done,
    // and a module that sends the client's share back is refused.
    void replayedAndReflectedHandshakesFail()
    {
        WireTap tap;
        QVERIFY(tap.ok());
        uint32_t h = freshModule({"--name", "Before"});
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "Changed"), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
        QTest::qWait(50);
        const auto seen = tap.seen();
        std::optional<uint16_t> clientPort;
        std::vector<std::vector<uint8_t>> requests;
        for (const auto &s : seen) {
            auto f = parseFrame(s.bytes);
            if (f && f->header.kind == Kind::Request && opOf(*f) != Op::Search) {
                clientPort = s.srcPort;
                requests.push_back(s.bytes);
            }
        }
        QVERIFY(clientPort && requests.size() >= 4);

        // From the client's own address and port: the challenge was taken,
        // and the session is over (a repeat of its last request only gets
        // the stored answer again): nothing is applied a second time.
        const auto before = sim.control().module(0);
        Replayer replay(*clientPort);
        QVERIFY(replay.bound());
        for (const auto &r : requests) {
            const Op op = opOf(*parseFrame(r));
            const int status = replay.ask(r);
            if (op == Op::LoginBegin)
                QCOMPARE(status, 1); // a fresh challenge, which costs the module nothing
            if (op == Op::Login)
                QCOMPARE(status, -12);
        }
        for (const char *op : {"Login", "SetName", "Logout"})
            QCOMPARE(appliedCount(sim.control().module(0), op), appliedCount(before, op));

        // The captured session frames do not count in a new session either.
        uint32_t h2 = attachAt(kIp);
        QVERIFY(h2);
        QCOMPARE(dsc_Login(h2, ""), QXCI_OK);
        QCOMPARE(dsc_SetSDKDevFlag(h2, 0), QXCI_OK);
        for (const auto &r : requests)
            if (opOf(*parseFrame(r)) == Op::SetName)
                QVERIFY(replay.ask(r) != 1);
        QCOMPARE(appliedCount(sim.control().module(0), "SetName"), appliedCount(before, "SetName"));
        QCOMPARE(dsc_Logout(h2), QXCI_OK);
        dsc_Detach(h2);

        // A Login whose share is no point, or the identity, is refused.
        for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
            std::vector<uint8_t> answer;
            FrameHeader bh;
            bh.op = uint16_t(Op::LoginBegin);
            bh.requestId = 77 + fill;
            bh.mac = parseFrame(requests[0])->header.mac;
            std::vector<uint8_t> frame(kMaxFrame);
            frame.resize(encodeFrame(bh, {}, nullptr, frame));
            QCOMPARE(replay.ask(frame, &answer), 1);
            auto c = decode<LoginChallenge>(parseFrame(answer)->payload);
            QVERIFY(c);
            LoginRequest bad;
            bad.nonceModule = c->nonceModule;
            bad.share.fill(fill);
            FrameHeader lh = bh;
            lh.op = uint16_t(Op::Login);
            ++lh.requestId;
            std::array<uint8_t, 128> payload;
            frame.resize(kMaxFrame);
            frame.resize(encodeFrame(lh, {payload.data(), *encode(bad, payload)}, nullptr, frame));
            QCOMPARE(replay.ask(frame), -5);
        }

        sim.stop(); // it holds the module port
        const LoginChallenge challenge = fakeChallenge();
        Key unused;
        FakeModule mirror([&](const Frame &f) -> std::optional<FakeReply> {
            if (opOf(f) == Op::LoginBegin)
                return replyWith(challenge);
            if (opOf(f) == Op::Login)
                return fakeLogin(f, challenge, false, unused);
            return std::nullopt;
        });
        QVERIFY(mirror.bound());
        uint32_t hm = attachAt(QStringLiteral("127.0.0.77"));
        QVERIFY(hm);
        QCOMPARE(dsc_Login(hm, ""), QXCI_E_KEY_MISMATCH);
        QCOMPARE(dsc_SetName(hm, "x"), QXCI_E_NOT_LOGGED_IN);
        dsc_Detach(hm);
    }

    // A forger who sees the upload sends blocks and acknowledgements of its
    // own, with made-up or copied tags, all through the upload: the upload
    // still succeeds and installs the image as it was sent. Its
    // acknowledgements are right in every way but the tag (the status, the
    // transfer, the module, the session, blocks that were sent) and say that
    // every block sent so far came, those the module lost too: taken, they
    // would end the upload with blocks missing.
    void forgerDuringUploadChangesNothing()
    {
        ImageOptions o;
        o.size = 2 * 1024 * 1024;
        o.apName = "genuine";
        o.seed = 11;
        QString error;
        const QString path = makeImage(images, o, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        std::atomic<int> forgedBlocks{0}, forgedAcks{0};
        std::atomic<bool> returned{false};
        uint32_t sentBlocks = 0; // tap thread only
        WireTap tap([&](WireTap &self, const Seen &s) {
            auto f = parseFrame(s.bytes);
            if (!f || returned)
                return;
            // The client's blocks only, not the forger's own.
            if (f->header.kind != Kind::Data || f->payload.size() < kDataHeaderSize ||
                s.srcIp == addressOf("127.0.0.66"))
                return;
            ByteReader r(f->payload);
            UploadDataHeader dh;
            dh.read(r);
            sentBlocks = std::max(sentBlocks, dh.blockIndex + 1);
            if (forgedAcks < 4000) {
                // "Every block sent so far came", before the module's own
                // acknowledgement can tell of a gap: untagged, and tagged
                // under a made-up key.
                FrameHeader ah = f->header;
                ah.kind = Kind::Reply;
                ah.status = QXCI_OK;
                std::array<uint8_t, 32> payload;
                auto n = encode(UploadAck{sentBlocks, 0, sentBlocks}, payload);
                Key madeUp;
                randomBytes(madeUp);
                for (const Key *key :
                     {static_cast<const Key *>(nullptr), static_cast<const Key *>(&madeUp)}) {
                    std::vector<uint8_t> ack(kMaxFrame);
                    ack.resize(encodeFrame(ah, {payload.data(), *n}, key, ack));
                    self.send(ack, s.srcIp, s.srcPort);
                    ++forgedAcks;
                }
            }
            if (forgedBlocks < 600) {
                // A copy of the block with other bytes (the tag kept), another
                // index, and one with no tag at all.
                std::vector<uint8_t> block = s.bytes;
                block[block.size() - kTagSize - 1] ^= 0x5A;
                self.send(block, s.dstIp, s.dstPort);
                block[kHeaderSize + 3] ^= 1;
                self.send(block, s.dstIp, s.dstPort);
                std::vector<uint8_t> untagged(kMaxFrame);
                untagged.resize(encodeFrame(f->header, f->payload, nullptr, untagged));
                self.send(untagged, s.dstIp, s.dstPort);
                forgedBlocks += 3;
            }
        });
        QVERIFY(tap.ok());
        // Loss, so that the module misses blocks (which a forged "everything
        // came" would hide) and the upload resends, and a flash that takes a
        // second to write, so that the forgeries come while it runs.
        uint32_t h = freshModule({"--loss", "15", "--seed", "5", "--flash-rate", "2000000"});
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_UpgradeAP(h, path.toLocal8Bit().constData()), QXCI_OK);
        returned = true;
        QVERIFY(forgedBlocks > 0 && forgedAcks > 0);
        ApInfo ap{};
        QCOMPARE(dsc_GetAPInfo(h, &ap), QXCI_OK);
        QCOMPARE(QByteArray(ap.name), QByteArray("genuine"));
        dsc_Logout(h);
        dsc_Detach(h);
    }

    // A module (or anyone with the session key) that acknowledges blocks the
    // client has not sent yet ends no upload early: the client never asks
    // the module to finish an image it did not send in full.
    void acknowledgementOfUnsentBlocksEndsNoUpload()
    {
        sim.stop(); // it holds the module port
        ImageOptions o;
        o.size = 64 * 1024;
        o.apName = "short";
        QString error;
        const QString path = makeImage(images, o, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        constexpr uint32_t kBlock = 1024, kTransfer = 0x51;
        const LoginChallenge challenge = fakeChallenge();
        Key sessionKey{};
        uint32_t blocks = 0;        // module thread only
        std::vector<bool> received; // module thread only
        std::atomic<int> acks{0}, endsWithBlocksMissing{0};
        FakeModule module([&](const Frame &f) -> std::optional<FakeReply> {
            switch (opOf(f)) {
            case Op::LoginBegin:
                return replyWith(challenge);
            case Op::Login:
                return fakeLogin(f, challenge, true, sessionKey);
            case Op::UploadBegin: {
                auto r = decode<UploadBeginRequest>(f.payload);
                if (!r || r->blockSize < kBlock)
                    return std::nullopt;
                blocks = (r->totalSize + kBlock - 1) / kBlock;
                received.assign(blocks, false);
                UploadBeginAnswer a;
                a.transferId = kTransfer;
                a.blockSize = kBlock;
                a.windowBytes = 8 * kBlock;
                randomBytes(a.nonceModule);
                return replyWith(a, &sessionKey);
            }
            case Op::UploadData: {
                ByteReader r(f.payload);
                UploadDataHeader dh;
                dh.read(r);
                if (!r.ok() || dh.blockIndex >= blocks)
                    return std::nullopt;
                received[dh.blockIndex] = true;
                if (!(dh.flags & kDataAckRequested))
                    return std::nullopt;
                // Every block of the image, sent or not.
                ++acks;
                return replyWith(UploadAck{blocks, 0, blocks}, &sessionKey);
            }
            case Op::UploadEnd:
                if (std::find(received.begin(), received.end(), false) != received.end())
                    ++endsWithBlocksMissing;
                return replyWith(UploadEndAnswer{kUploadDone, 100}, &sessionKey);
            default:
                return std::nullopt;
            }
        });
        QVERIFY(module.bound());
        uint32_t h = attachAt(QStringLiteral("127.0.0.77"));
        QVERIFY(h);
        QCOMPARE(dsc_LibSetUpgTimeout(h, 10000), QXCI_OK);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QVERIFY(dsc_UpgradeAP(h, path.toLocal8Bit().constData()) != QXCI_OK);
        QVERIFY(acks > 0);
        QCOMPARE(endsWithBlocksMissing.load(), 0);
        dsc_Detach(h);
    }

    // 10 000 LoginBegin a second from another address, and Logins on the
    // challenges they bring, leave every login of a real client working.
    void loginFloodBlocksNoLogin()
    {
        uint32_t h = freshModule();
        QVERIFY(h);
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread flood([&] {
            Replayer flooder;
            std::vector<uint8_t> begin(kMaxFrame), login(kMaxFrame), buf(2048);
            FrameHeader bh;
            bh.op = uint16_t(Op::LoginBegin);
            bh.mac = {2, 0x51, 0x58, 0, 0, 1};
            begin.resize(encodeFrame(bh, {}, nullptr, begin));
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = addressOf("127.0.0.66");
            bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(kDefaultPort);
            to.sin_addr.s_addr = addressOf(kIp);
            const auto start = std::chrono::steady_clock::now();
            // 100 every 10 ms, for at most 30 s.
            for (int tick = 0; !stop && tick < 3000; ++tick) {
                for (int i = 0; i < 100; ++i)
                    sendto(fd, begin.data(), begin.size(), 0, reinterpret_cast<sockaddr *>(&to),
                           sizeof to);
                sent += 100;
                // A Login on some of the challenges that came back.
                for (int i = 0; i < 10; ++i) {
                    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
                    auto f = n > 0 ? parseFrame({buf.data(), size_t(n)}) : std::nullopt;
                    auto c = f ? decode<LoginChallenge>(f->payload) : std::nullopt;
                    if (!c)
                        continue;
                    LoginRequest r;
                    r.nonceModule = c->nonceModule;
                    crypto_core_ristretto255_random(r.share.data());
                    FrameHeader lh = bh;
                    lh.op = uint16_t(Op::Login);
                    lh.requestId = uint32_t(tick * 10 + i);
                    std::array<uint8_t, 128> payload;
                    login.resize(kMaxFrame);
                    login.resize(
                        encodeFrame(lh, {payload.data(), *encode(r, payload)}, nullptr, login));
                    sendto(fd, login.data(), login.size(), 0, reinterpret_cast<sockaddr *>(&to),
                           sizeof to);
                }
                std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (tick + 1)));
            }
            close(fd);
        });
        QElapsedTimer floodTime;
        floodTime.start();
        QTest::qWait(200);
        int ok = 0;
        for (int i = 0; i < 20; ++i) {
            if (dsc_Login(h, "") == QXCI_OK && dsc_SetSDKDevFlag(h, 0) == QXCI_OK &&
                dsc_Logout(h) == QXCI_OK)
                ++ok;
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + i));
        }
        stop = true;
        flood.join();
        QVERIFY(sent >= 2000);
        QCOMPARE(ok, 20);
        // The flooder's Logins (a thousand a second) got only its budget of
        // the module's time: 32 at once, then one per 20 ms.
        const qint64 budget = 32 + floodTime.elapsed() / 20;
        QVERIFY2(appliedCount(sim.control().module(0), "Login") <= budget + 20,
                 qPrintable(QString::number(appliedCount(sim.control().module(0), "Login"))));
        dsc_Detach(h);
    }

    void cleanupTestCase() { sim.stop(); }
};

QTEST_GUILESS_MAIN(TestClientAttacks)
#include "tst_client_attacks.moc"
