// Search answers: who answers which search, when, and to where.
#include "raw_client.h"
#include "sim_process.h"

#include "proto/known_answers.h"

#include <QTest>

#include <set>

using namespace simtest;
using namespace qxci::proto;

namespace {
// Number of modules the simulator starts. The "all" row set, the expected answer counts and the
// repeat bound of 25 (20 + 20 / 4) all derive from it.
constexpr int kModules = 20;
// Spread asked for in most searches. Each collection window adds 300 ms to it, so answers spread
// across the whole 200 ms still arrive: 200 + 300 = 500 ms.
constexpr uint16_t kSpreadMs = 200;
// A search that asks for the largest spread, 65535, must still have its last answer within this
// cap plus 100 ms.
constexpr int kSpreadCapMs = 1000; // longest spread a module adds
} // namespace

// Runs one simulator for every slot. Each search goes out from a fresh raw client and is matched
// to its answers by operation and request id.
class TestSimSearch : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and stopped in cleanupTestCase. All slots share its modules, so
    // a setting a slot changes, such as module 1's gateway, has to be put back before that slot
    // ends.
    qxtest::SimProcess sim_;
    // Free UDP port chosen at start. It goes to the simulator, and every RawClient opened on it
    // reaches the same modules.
    uint16_t port_ = 0;

    // Sends one search and returns every answer that carries its operation and request id and
    // arrives within windowMs. The Mac picks which module may answer, and a zero Mac lets every
    // module answer.
    std::vector<Reply> search(uint32_t dst, uint32_t target, uint16_t spread, const Mac &mac,
                              int windowMs)
    {
        RawClient client(port_);
        // Static, so ids keep rising across every search in the run, beginning at 2. No answer to
        // an earlier search can then pass the filter of a later one.
        static uint32_t id = 1;
        FrameHeader h = client.request(Op::Search, ++id, mac);
        // The payload is the raw bytes of a SearchRequest holding the target IP, where 0 means any
        // module, and the spread. dst is either kBroadcast or one module's address.
        client.sendRaw(RawClient::encode(h, bytesOf(SearchRequest{target, spread})), dst);
        // Collects for the whole window rather than stopping at the first answer, so a module that
        // answers twice shows up as a duplicate.
        return client.collect(
            [&](const Reply &r) {
                return r.header.op == h.op && r.header.requestId == h.requestId;
            },
            windowMs);
    }

private slots:
    void initTestCase()
    {
        port_ = freeUdpPort();
        QVERIFY2(sim_.start({"--count", QString::number(kModules), "--port", QString::number(port_),
                             "--module", "1:ip=127.0.1.10"}),
                 qPrintable(sim_.error()));
    }

    // Each row gives the destination, the target IP, the MAC filter (all zero for none) and the
    // indices of the modules expected to answer.
    void whoAnswers_data()
    {
        QTest::addColumn<uint32_t>("dst");
        QTest::addColumn<uint32_t>("target");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QList<int>>("answering");

        QList<int> all;
        for (int i = 0; i < kModules; ++i)
            all << i;
        const QByteArray zero(6, 0);
        // Turns a module's Mac into the 6-byte QByteArray that the QTest column holds. whoAnswers
        // copies it back.
        auto mac = [](int i) {
            Mac m = moduleMac(uint32_t(i));
            return QByteArray(reinterpret_cast<const char *>(m.data()), 6);
        };
        QTest::newRow("broadcast, any target") << kBroadcast << 0u << zero << all;
        QTest::newRow("broadcast, target module 3")
            << kBroadcast << moduleIp(3) << zero << QList{3};
        QTest::newRow("broadcast, target no module")
            << kBroadcast << ipv4("127.0.0.200") << zero << QList<int>{};
        QTest::newRow("broadcast to one MAC") << kBroadcast << 0u << mac(7) << QList{7};
        // Index 25 is past the 20 modules started, so its MAC belongs to no module.
        QTest::newRow("broadcast to an unknown MAC")
            << kBroadcast << 0u << mac(kModules + 5) << QList<int>{};
        QTest::newRow("unicast to module 5") << moduleIp(5) << moduleIp(5) << zero << QList{5};
        // Even a module reached directly stays silent when the target IP in the request names
        // another module.
        QTest::newRow("unicast, other target")
            << moduleIp(5) << moduleIp(6) << zero << QList<int>{};
        // No module has this address, so nobody answers.
        QTest::newRow("unicast to no module") << ipv4("127.0.0.201") << 0u << zero << QList<int>{};
    }

    void whoAnswers()
    {
        QFETCH(uint32_t, dst);
        QFETCH(uint32_t, target);
        QFETCH(QByteArray, mac);
        QFETCH(QList<int>, answering);
        // Zero-initialised, then filled with the 6 bytes from the row, so the zero rows really
        // send a zero MAC.
        Mac m{};
        std::copy(mac.begin(), mac.end(), m.begin());

        auto replies = search(dst, target, kSpreadMs, m, kSpreadMs + 300);
        std::set<int> heard;
        for (const auto &r : replies) {
            QCOMPARE(r.header.status, int16_t(1));
            // The index is read from the last MAC byte minus one. For example, mac[5] == 8 gives
            // index 7.
            int index = int(r.header.mac[5]) - 1;
            // insert reports false on a second answer from the same index.
            QVERIFY2(heard.insert(index).second, "a module answered twice");
            auto a = r.as<SearchAnswer>();
            QVERIFY(a);
            // Module 1 carries the address set on the command line, while every other module keeps
            // moduleIp(index).
            const uint32_t ip = index == 1 ? ipv4("127.0.1.10") : moduleIp(uint32_t(index));
            QCOMPARE(a->ip, ip);
            QCOMPARE(a->netmask, ipv4("255.255.255.0"));
            QCOMPARE(a->apId, 0x1001u);
            static const uint16_t models[] = {0xC128, 0xC118, 0xC109, 0xC129, 0xC119};
            // Model ids repeat every five modules. For example, index 7 expects models[2].
            QCOMPARE(a->modelId, models[index % 5]);
        }
        // Set equality fails both on a missing module and on a module that should have stayed
        // silent.
        QCOMPARE(heard, std::set<int>(answering.begin(), answering.end()));
    }

    // Broadcast answers spread over the window; unicast ones do not wait.
    void answersSpreadOnlyForBroadcast()
    {
        int64_t sent = monotonicMs();
        auto replies = search(kBroadcast, 0, kSpreadMs, {}, kSpreadMs + 300);
        QCOMPARE(int(replies.size()), kModules);
        // Offsets from the send time of the first and last answers collected.
        int64_t first = replies.front().atMs - sent, last = replies.back().atMs - sent;
        // The last answer must arrive within the 200 ms spread plus 50 ms of slack.
        QVERIFY2(last <= kSpreadMs + 50, qPrintable(QString::number(last)));
        // At least 50 ms must lie between the first and last answers. Twenty answers all at once
        // would fail this.
        QVERIFY2(last - first >= kSpreadMs / 4, "answers were not spread");

        sent = monotonicMs();
        // Unicast to module 4 with the same 200 ms spread asked for, yet the window is only 150
        // ms.
        replies = search(moduleIp(4), 0, kSpreadMs, {}, 150);
        QCOMPARE(int(replies.size()), 1);
        // The single answer must come within 50 ms, well inside the spread it asked for.
        QVERIFY(replies.front().atMs - sent < 50);
    }

    // A module answers a source on its subnet by unicast. One outside it
    // (module 1 here) answers by broadcast, unless the request came by
    // unicast and the module has a gateway to send the answer through.
    void answersOutsideSubnet_data()
    {
        QTest::addColumn<uint32_t>("dst");
        QTest::addColumn<QString>("gateway"); // of module 1
        QTest::addColumn<uint32_t>("answerTo");
        const uint32_t module1 = ipv4("127.0.1.10");
        QTest::newRow("broadcast") << kBroadcast << "0.0.0.0" << kBroadcast;
        QTest::newRow("broadcast, with a gateway") << kBroadcast << "127.0.1.1" << kBroadcast;
        QTest::newRow("unicast, no gateway") << module1 << "0.0.0.0" << kBroadcast;
        QTest::newRow("unicast, through the gateway")
            << module1 << "127.0.1.1" << ipv4("127.0.0.1");
    }
    void answersOutsideSubnet()
    {
        QFETCH(uint32_t, dst);
        QFETCH(QString, gateway);
        QFETCH(uint32_t, answerTo);
        // The gateway is set through the control channel just for this search. The next line
        // clears it before any check can fail, so later rows and tests see no gateway.
        QVERIFY(sim_.control().set(1, "gateway", gateway));
        // A spread of 0 makes every module answer at once, so a 300 ms window is enough.
        auto replies = search(dst, 0, 0, {}, 300);
        QVERIFY(sim_.control().set(1, "gateway", "0.0.0.0"));
        // A broadcast reaches all 20 modules, while unicast reaches only module 1.
        QCOMPARE(int(replies.size()), dst == kBroadcast ? kModules : 1);
        for (const auto &r : replies) {
            bool remote = r.header.mac == moduleMac(1);
            QCOMPARE(r.dst, remote ? answerTo : ipv4("127.0.0.1"));
        }
    }

    // Copies of one search: a module whose answer still waits answers them
    // with it; a copy that names modules as heard leaves them silent;
    // a spread beyond the cap is cut to it.
    void repeatsAnswerOnlyTheUnheard()
    {
        // One client and one fixed request id 9001 make every frame below a copy of the same
        // search.
        RawClient client(port_);
        const FrameHeader h = client.request(Op::Search, 9001, {});
        // Reserves 16 bytes plus the largest filter, then shrinks the buffer to the length the
        // encoder reports. Each copy is broadcast with the same header h.
        auto copy = [&](uint16_t spread, const KnownAnswerFilter *known) {
            std::vector<uint8_t> payload(16 + kMaxFilterBytes);
            payload.resize(*encodeSearchQuery({0, spread}, known, payload));
            client.sendRaw(RawClient::encode(h, payload), kBroadcast);
        };
        // Counts answers per module index by matching the answer's MAC against every module, so a
        // module that answers twice is counted twice.
        auto answers = [&](int windowMs) {
            std::multiset<int> who;
            for (const auto &r : client.collect(
                     [&](const Reply &r) { return r.header.requestId == h.requestId; }, windowMs))
                for (int i = 0; i < kModules; ++i)
                    if (r.header.mac == moduleMac(uint32_t(i)))
                        who.insert(i);
            return who;
        };
        // all holds 0 to 19, and unheard holds 10 to 19, the modules that will be left out of the
        // filter.
        std::multiset<int> all, unheard;
        for (int i = 0; i < kModules; ++i) {
            all.insert(i);
            if (i >= kModules / 2)
                unheard.insert(i);
        }

        // Two copies at once: each module answers, nearly all of them once
        // (one whose answer left before the second copy came answers that
        // too).
        copy(kSpreadMs, nullptr);
        // The second copy goes out straight away, while most answers to the first are still
        // waiting out the spread.
        copy(kSpreadMs, nullptr);
        const auto both = answers(kSpreadMs + 300);
        QCOMPARE(std::set<int>(both.begin(), both.end()), std::set<int>(all.begin(), all.end()));
        // The total may be at most 25, so no more than 5 modules can answer both copies
        // separately.
        QVERIFY2(both.size() <= size_t(kModules + kModules / 4),
                 qPrintable(QString::number(both.size())));

        // The filter is sized for the 10 MACs added next.
        auto known = KnownAnswerFilter::sizedFor(kModules / 2, 1);
        for (int i = 0; i < kModules / 2; ++i)
            known.add(moduleMac(uint32_t(i)));
        copy(kSpreadMs, &known);
        // Only modules 10 to 19 answer, each exactly once.
        QCOMPARE(answers(kSpreadMs + 300), unheard);

        const int64_t sent = monotonicMs();
        // 65535 is the largest spread a uint16_t can ask for, far beyond kSpreadCapMs.
        copy(65535, nullptr);
        auto late = client.collect(
            [&](const Reply &r) { return r.header.requestId == h.requestId; }, kSpreadCapMs + 500);
        QCOMPARE(int(late.size()), kModules);
        const int64_t last = late.back().atMs - sent;
        // The last answer within 1100 ms shows the spread was cut to the 1000 ms cap.
        QVERIFY2(last <= kSpreadCapMs + 100, qPrintable(QString::number(last)));
    }

    void cleanupTestCase() { sim_.stop(); }
};

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestSimSearch)
#include "tst_sim_search.moc"
