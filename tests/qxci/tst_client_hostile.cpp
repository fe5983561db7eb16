// The library against a module that answers with garbage: malformed, foreign
// and mismatched frames are dropped, the call still ends in time, and a good
// answer behind the bad ones still counts.
#include "qxci_sdk.h"

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/handshake.h"
#include "proto/ops.h"
#include "proto/payloads.h"

#include <QtTest>

#include <atomic>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace qxci::proto;
using Datagrams = std::vector<std::vector<uint8_t>>;

namespace {

// The fake module binds to this address and attach() describes a module here, so the library sends
// its requests straight to the fake's socket.
constexpr const char *kModuleIp = "127.0.0.77";
// reply() writes this MAC into every answer, and attach() hands the same bytes to the library, so
// only answers that carry it belong to the attached module; badAnswers flips its last bit to pose
// as another module.
const Mac kMac{2, 0x51, 0x58, 0xAA, 0, 1};

// A fake module on loopback: answers every request with what the script says.
class FakeModule final
{
public:
    using Script = std::function<Datagrams(const Frame &request)>;

    // On bindIp; "0.0.0.0" hears broadcast searches too.
    explicit FakeModule(Script script, const char *bindIp = kModuleIp) : script_(std::move(script))
    {
        // The socket is UDP. If bind fails, bound_ stays false, but the serve thread still starts;
        // onlyBadAnswersEndInSilence and searchSkipsImpossibleAddresses check bound() before they
        // rely on the fake.
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kDefaultPort);
        inet_pton(AF_INET, bindIp, &a.sin_addr);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        // The thread starts last, so fd_ and script_ are already set when serve() first reads
        // them.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeModule()
    {
        // The stop flag is set before the join, so serve() leaves its loop within one 50 ms poll.
        // The descriptor is closed only after the join, so the thread never uses a closed fd.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }
    // Only datagrams that parse as frames are counted. The count therefore shows how often the
    // library sent, repeats included.
    int requests() const { return requests_; }

private:
    void serve()
    {
        // 70000 bytes is more than the largest UDP payload, so recvfrom never cuts a datagram
        // short.
        std::vector<uint8_t> buf(70000);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms timeout bounds how long the destructor waits. A timeout or a poll error
            // just goes round the loop again.
            if (poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
            // A datagram that does not parse is neither counted nor answered.
            auto frame = n > 0 ? parseFrame({buf.data(), size_t(n)}) : std::nullopt;
            if (!frame)
                continue;
            ++requests_;
            // Each datagram from the script goes back to the sender in the order the script lists
            // them, so a test can put bad answers ahead of a good one. An empty list means the
            // fake stays silent.
            for (const auto &d : script_(*frame))
                sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    Script script_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

std::vector<uint8_t> reply(const Frame &request, std::vector<uint8_t> payload,
                           std::function<void(FrameHeader &)> tweak = {})
{
    // The answer starts as a copy of the request header, so the request id, op and adapter match
    // unless tweak spoils one of them.
    FrameHeader h = request.header;
    h.kind = Kind::Reply;
    h.mac = kMac;
    h.status = 1;
    if (tweak)
        tweak(h);
    std::vector<uint8_t> out(kMaxFrame);
    // The buffer is allocated at kMaxFrame and then shrunk to the length encodeFrame reports.
    out.resize(encodeFrame(h, payload, nullptr, out));
    return out;
}

// The answer that gives a read of the name this name: the settings record,
// or the name alone.
std::vector<uint8_t> namePayload(const Frame &request, const char *name)
{
    SettingsRecord record;
    std::strncpy(record.name.name, name, sizeof record.name.name - 1);
    std::vector<uint8_t> out(kMaxSettingsRecord);
    // GetSettings gets the whole settings record; any other op gets the name part alone. The same
    // fake therefore serves whichever read the library uses for dsc_GetName.
    if (request.header.op == uint16_t(Op::GetSettings))
        out.resize(*encode(record, out));
    else
        out.resize(*encode(record.name, out));
    return out;
}

// Everything a confused or hostile network could send back.
Datagrams badAnswers(const Frame &request)
{
    auto good = namePayload(request, "good");
    Datagrams d;
    d.push_back({1, 2, 3});                         // garbage
    d.push_back(std::vector<uint8_t>(60000, 0x51)); // oversized garbage
    auto truncated = reply(request, good);
    truncated.pop_back();
    d.push_back(truncated);                                               // cut short
    d.push_back(reply(request, good, [](auto &h) { h.requestId += 1; })); // wrong request id
    d.push_back(reply(request, good, [](auto &h) { h.mac[5] ^= 1; }));    // another module
    // An answer that names a different op.
    d.push_back(reply(request, good, [](auto &h) { h.op = uint16_t(Op::GetIP); }));
    d.push_back(reply(request, good, [](auto &h) { h.adapter ^= 1; })); // not our adapter
    // A frame that is marked as a request, not a reply.
    d.push_back(reply(request, good, [](auto &h) { h.kind = Kind::Request; }));
    return d;
}

uint32_t attach()
{
    // Builds the search reply the library would have received for the fake, so a test can attach
    // without running a search. It returns 0 when the attach fails, so tests can QVERIFY the
    // handle.
    SearchReply r{};
    r.modelId = 0xC128;
    r.ip = inet_addr(kModuleIp);
    r.ifAddress = r.ip;
    r.localIp = inet_addr("127.0.0.1");
    std::memcpy(r.mac, kMac.data(), 6);
    uint32_t h = 0;
    if (dsc_Attach(&r, &h) != QXCI_OK)
        return 0;
    return h;
}

} // namespace

class TestClientHostile : public QObject
{
    Q_OBJECT

private slots:
    void onlyBadAnswersEndInSilence()
    {
        FakeModule module(badAnswers);
        QVERIFY(module.bound());
        uint32_t h = attach();
        QVERIFY(h);
        char name[QXCI_NAME_SIZE] = "unchanged";
        auto start = std::chrono::steady_clock::now();
        QCOMPARE(dsc_GetName(h, name), QXCI_E_NETWORK);
        auto took = std::chrono::steady_clock::now() - start;
        // The library accepts none of the answers, so the call ends only when its repeats run out.
        // Six requests with waits of 100, 200, 400, 800, 800 and 800 ms add up to 3100 ms, which
        // is at least 3000.
        QVERIFY(took >= std::chrono::milliseconds(3000));
        QVERIFY(took <= std::chrono::milliseconds(QXCI_REQUEST_CEILING_MS));
        // A failed read writes nothing into the caller's buffer.
        QCOMPARE(QByteArray(name), QByteArray("unchanged"));
        // The request and its repeats: the first wait on an unmeasured path
        // is 100 ms, each one after it twice the last, up to 800 ms.
        QCOMPARE(module.requests(), 6);
        QCOMPARE(dsc_Detach(h), QXCI_OK);
    }

    void goodAnswerBehindBadOnesCounts()
    {
        // The bad answers and a good one arrive in the same burst. The good one is still taken,
        // which shows the bad ones neither end the wait nor spoil it.
        FakeModule module([](const Frame &request) {
            auto d = badAnswers(request);
            d.push_back(reply(request, namePayload(request, "good")));
            return d;
        });
        uint32_t h = attach();
        char name[QXCI_NAME_SIZE] = {};
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("good"));
        QCOMPARE(dsc_Detach(h), QXCI_OK);
    }

    void malformedPayloadIsAFirmwareError()
    {
        FakeModule module([](const Frame &request) {
            // A name that fills all kNameField bytes has no terminator. The library reports this
            // as a firmware error, not a network error, and leaves the caller's buffer as it was.
            std::vector<uint8_t> unterminated(kNameField, 'x');
            return Datagrams{reply(request, unterminated)};
        });
        uint32_t h = attach();
        char name[QXCI_NAME_SIZE] = "unchanged";
        QCOMPARE(dsc_GetName(h, name), QXCI_E_FIRMWARE);
        QCOMPARE(QByteArray(name), QByteArray("unchanged"));
        dsc_Detach(h);
    }

    void moduleStatusIsPassedOn()
    {
        FakeModule module([](const Frame &request) {
            // The reply has status -7 and an empty payload. dsc_GetKernelInfo returns that status
            // as its own result.
            return Datagrams{reply(request, {}, [](auto &h) { h.status = -7; })};
        });
        uint32_t h = attach();
        KernelInfo k{};
        QCOMPARE(dsc_GetKernelInfo(h, &k), -7);
        dsc_Detach(h);
    }

    // A module that gives its challenge late and then falls silent: the
    // login still ends within one request's ceiling.
    void loginStaysWithinTheCeiling()
    {
        // Only the first LoginBegin is held back 2500 ms, and Login itself is never answered. The
        // login must end in QXCI_E_NETWORK and still finish inside one request's ceiling despite
        // the delay.
        std::atomic<bool> first{true};
        FakeModule module([&](const Frame &request) {
            if (request.header.op != uint16_t(Op::LoginBegin))
                return Datagrams{};
            if (first.exchange(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            LoginChallenge c;
            c.params = kDefaultPwhash;
            std::vector<uint8_t> payload(128);
            payload.resize(*encode(c, payload));
            return Datagrams{reply(request, payload)};
        });
        uint32_t h = attach();
        QVERIFY(h);
        auto start = std::chrono::steady_clock::now();
        QCOMPARE(dsc_Login(h, ""), QXCI_E_NETWORK);
        QVERIFY(std::chrono::steady_clock::now() - start <=
                std::chrono::milliseconds(QXCI_REQUEST_CEILING_MS));
        dsc_Detach(h);
    }

    // A Login refused for a lost challenge is tried once more with a new
    // one: the second works here; when it is lost too the login gives -2.
    void lostChallengeIsAskedForOnceMore_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("status");
        QTest::newRow("lost once") << 1 << int(QXCI_OK);
        QTest::newRow("lost every time") << 1000 << int(QXCI_E_NETWORK);
    }
    void lostChallengeIsAskedForOnceMore()
    {
        QFETCH(int, refusals);
        QFETCH(int, status);
        // The fake plays the module's side of the handshake. It derives the key from the empty
        // password with the challenge's salt and params once, before any request arrives.
        QVERIFY(cryptoInit());
        LoginChallenge challenge;
        challenge.params = kDefaultPwhash;
        Key passwordKey;
        QVERIFY(derivePasswordKey("", challenge.salt, challenge.params, passwordKey));
        std::atomic<int> begins{0}, refused{0};
        uint32_t lastBegin = 0;
        FakeModule module([&](const Frame &request) {
            std::vector<uint8_t> payload(256);
            if (request.header.op == uint16_t(Op::LoginBegin)) {
                // Only a new request id counts as a new begin, so the library's resends of one
                // LoginBegin are not counted. Two begins means the first challenge plus exactly
                // one fresh one after the refusal. Every LoginBegin gets a new module nonce.
                if (request.header.requestId != lastBegin)
                    ++begins;
                lastBegin = request.header.requestId;
                randomBytes(challenge.nonceModule);
                payload.resize(*encode(challenge, payload));
                return Datagrams{reply(request, payload)};
            }
            auto r = decode<LoginRequest>(request.payload);
            if (request.header.op != uint16_t(Op::Login) || !r)
                return Datagrams{};
            // Refusals carry status -12 and are counted across all Login requests. With 1 only the
            // first Login is refused; with 1000 every Login is, and begins staying at 2 shows a
            // new challenge is asked for only once.
            if (refused < refusals) {
                ++refused;
                return Datagrams{reply(request, {}, [](auto &h) { h.status = -12; })};
            }
            // For an accepted Login, the fake finishes its share of the handshake from the
            // client's nonces and share. It then proves the session key for session id 5. If the
            // handshake fails, it stays silent.
            HandshakeTranscript t{kMac, challenge.record, r->nonceModule, r->nonceClient};
            HandshakeShare share;
            LoginAccept a;
            a.sessionId = 5;
            Key key;
            if (!share.start(passwordKey, t) || !share.finish(t, r->share, false, key))
                return Datagrams{};
            a.share = share.share();
            acceptProof(key, a.sessionId, a.proof);
            payload.resize(*encode(a, payload));
            return Datagrams{reply(request, payload)};
        });
        uint32_t h = attach();
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), status);
        QCOMPARE(begins.load(), 2);
        dsc_Detach(h);
    }

    // Answers that claim an address no module can have are not modules.
    void searchSkipsImpossibleAddresses()
    {
        FakeModule module(
            [](const Frame &request) {
                Datagrams d;
                if (request.header.op != uint16_t(Op::Search))
                    return d;
                const char *claims[] = {"0.0.0.0", "255.255.255.255", "224.0.0.251", "239.1.2.3",
                                        "127.0.0.78"};
                for (uint8_t i = 0; i < std::size(claims); ++i) {
                    SearchAnswer a{1, 0xC128, inet_addr(claims[i]), inet_addr(claims[i]),
                                   inet_addr("255.0.0.0")};
                    std::vector<uint8_t> payload(64);
                    payload.resize(*encode(a, payload));
                    d.push_back(reply(request, payload, [i](auto &h) { h.mac[5] = i; }));
                }
                return d;
            },
            "0.0.0.0");
        QVERIFY(module.bound());
        QCOMPARE(dsc_SetSearchOpt(200, 0), QXCI_OK);
        // A captureless lambda is passed as a plain function pointer, so its results go through a
        // static vector. The vector is cleared first so a rerun starts empty.
        static std::vector<uint32_t> found;
        found.clear();
        QCOMPARE(dsc_EnumSearch(0xFFFFFFFFu,
                                [](const SearchReply *r) -> int32_t {
                                    if (r)
                                        found.push_back(r->ip);
                                    return 1;
                                }),
                 QXCI_OK);
        QCOMPARE(found, std::vector<uint32_t>{inet_addr("127.0.0.78")});
    }

    void handlesAndArguments()
    {
        // No fake runs in this test, so every result comes from the library itself. After a
        // detach, the handle is refused both by a second detach and by other calls.
        uint32_t h = attach();
        QVERIFY(h);
        QCOMPARE(dsc_Detach(h), QXCI_OK);
        QCOMPARE(dsc_Detach(h), QXCI_E_BAD_HANDLE); // stale handle
        KernelInfo k{};
        QCOMPARE(dsc_GetKernelInfo(h, &k), QXCI_E_BAD_HANDLE);
        h = attach();
        QCOMPARE(dsc_SetName(h, "x"), QXCI_E_NOT_LOGGED_IN); // nothing sent without a login
        // A 32-character name is refused as a bad argument even without a login, so argument
        // checks come before the login check.
        QCOMPARE(dsc_SetName(h, std::string(32, 'n').c_str()), QXCI_E_INVALID_ARG);
        QCOMPARE(dsc_Login(h, "sixteen-chars-xx"), QXCI_E_INVALID_ARG);
        QCOMPARE(dsc_GetSerialIOCtl(h, 0, 1, nullptr), QXCI_E_INVALID_ARG);
        // This call reports the missing login, not the missing file.
        QCOMPARE(dsc_UpgradeAP(h, "/nonexistent"), QXCI_E_NOT_LOGGED_IN);
        QCOMPARE(dsc_LibSetUpgTimeout(h, 10), QXCI_E_INVALID_ARG);
        dsc_Detach(h);
    }

    // Once the round trip is measured, a lost request goes again after tens
    // of milliseconds, not after the 100 ms of a path nobody has measured.
    void resendFollowsTheMeasuredRoundTrip()
    {
        // Five clean calls let the library measure the round trip. After that, the fake drops the
        // first copy of each request and answers only the repeat, so each call takes about one
        // resend wait: over 20 ms but under 90, which is below the 100 ms used on an unmeasured
        // path.
        std::atomic<bool> dropFirstCopies{false};
        FakeModule module([&](const Frame &request) {
            static uint32_t lastId = 0;
            // A repeat is recognised by having the same request id as the previous request. lastId
            // is static, so it keeps its value from one call of the script to the next.
            const bool repeat = request.header.requestId == lastId;
            lastId = request.header.requestId;
            if (dropFirstCopies && !repeat)
                return Datagrams{};
            return Datagrams{reply(request, std::vector<uint8_t>(kFsInfoSize))};
        });
        uint32_t h = attach();
        FsInfo fs;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(dsc_GetFsInfo(h, &fs), QXCI_OK);
        dropFirstCopies = true;
        for (int i = 0; i < 3; ++i) {
            auto start = std::chrono::steady_clock::now();
            QCOMPARE(dsc_GetFsInfo(h, &fs), QXCI_OK);
            auto took = std::chrono::steady_clock::now() - start;
            QVERIFY2(took >= std::chrono::milliseconds(20) && took < std::chrono::milliseconds(90),
                     qPrintable(QString::number(
                         std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        }
        dsc_Detach(h);
    }
};

QTEST_GUILESS_MAIN(TestClientHostile)
#include "tst_client_hostile.moc"
