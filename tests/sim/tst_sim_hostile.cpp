// Hostile input: malformed, misaddressed, forged and replayed frames get no
// answer, change nothing and do not stop the simulator.
#include "raw_client.h"
#include "sim_process.h"

#include <QJsonObject>
#include <QTest>

#include <random>

using namespace simtest;
using namespace qxci::proto;

class TestSimHostile : public QObject
{
    Q_OBJECT

private:
    // One simulator, client and logged-in link serve every test here, so each test must leave
    // module 0 as checkUnchanged expects for the next.
    qxtest::SimProcess sim_;
    std::unique_ptr<RawClient> client_;
    std::unique_ptr<ModuleLink> link_; // module 0, logged in

    // Frames are held as QByteArray so they can be data-driven rows and go through sendRaw
    // unchanged.
    static QByteArray qbytes(const std::vector<uint8_t> &v)
    {
        return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
    }
    // A tagged session frame that would rename module 0; the copy is bounded to leave the field's
    // last byte untouched.
    std::vector<uint8_t> setName(const char *name, uint32_t requestId)
    {
        NameValue v;
        std::strncpy(v.name, name, sizeof v.name - 1);
        return link_->sessionFrame(Op::SetName, bytesOf(v), requestId);
    }
    // An untagged GetName frame with no payload, the base for the bit-flipped reads in the flood.
    std::vector<uint8_t> getName()
    {
        return RawClient::encode(client_->request(Op::GetName, link_->nextId(), link_->mac()), {});
    }

    // The module still answers, under its own name, and nothing took effect.
    void checkUnchanged()
    {
        // A name still equal to Module-1, only Login in the applied map and exactly one session
        // together show that no hostile frame took effect or added a session.
        auto r = link_->get(Op::GetName);
        QVERIFY2(r, "the module no longer answers");
        auto name = r->as<NameValue>();
        QVERIFY(name);
        QCOMPARE(QString(name->name), QString("Module-1"));
        auto m = sim_.control().module(0);
        QCOMPARE(m.value("applied").toObject().keys(), QStringList{"Login"});
        QCOMPARE(m.value("sessions").toInt(), 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cryptoInit());
        const uint16_t port = freeUdpPort();
        // Two modules, so rows can address module 1's MAC while module 0 is the target.
        QVERIFY2(sim_.start({"--count", "2", "--port", QString::number(port)}),
                 qPrintable(sim_.error()));
        client_ = std::make_unique<RawClient>(port);
        QVERIFY(client_->isOpen());
        link_ = std::make_unique<ModuleLink>(*client_, 0);
        QCOMPARE(link_->login(""), 1);
        // The first tagged request makes the login a session; a refused one
        // changes nothing.
        QCOMPARE(ModuleLink::status(link_->call(Op::SetSDKDevFlag, U8Value{7})), -1);
    }

    void dropsWithoutAnswer_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<uint32_t>("dst");

        // Every row but the last is sent straight to module 0's address.
        const uint32_t ip = moduleIp(0);
        // The base frame's request id sits 100 ahead of the link's next id, keeping it apart from
        // the ids the link uses meanwhile.
        const auto valid = setName("Evil", link_->nextId() + 100);
        // Copies the base frame and overwrites one byte, so the row differs from an acceptable
        // request only at that offset.
        auto mutated = [&](size_t offset, uint8_t value) {
            auto v = valid;
            v[offset] = value;
            return qbytes(v);
        };
        // Sets the link's session id and tags under the real session key only when asked, giving
        // frames that pass framing but break a later rule.
        auto framed = [&](FrameHeader h, std::vector<uint8_t> payload, bool tagged) {
            h.sessionId = link_->sessionId();
            return qbytes(RawClient::encode(h, payload, tagged ? &link_->sessionKey() : nullptr));
        };
        FrameHeader setNameHeader =
            client_->request(Op::SetName, link_->nextId() + 100, link_->mac());
        // A well-formed name payload: exactly kNameField bytes, 'E' followed by NUL padding.
        std::vector<uint8_t> namePayload(kNameField, 0);
        namePayload[0] = 'E';

        QTest::newRow("empty datagram") << QByteArray() << ip;
        QTest::newRow("half a header") << qbytes(valid).left(20) << ip;
        QTest::newRow("tag cut short") << qbytes(valid).chopped(1) << ip;
        QTest::newRow("byte after the tag") << qbytes(valid) + '\0' << ip;
        QTest::newRow("oversized datagram") << qbytes(valid) + QByteArray(65000, 'x') << ip;
        QTest::newRow("garbage") << QByteArray(300, char(0xA5)) << ip;
        QTest::newRow("wrong magic") << mutated(0, 'X') << ip;
        QTest::newRow("earlier version") << mutated(4, 1) << ip;
        QTest::newRow("kind 0") << mutated(5, 0) << ip;
        QTest::newRow("kind 4") << mutated(5, 4) << ip;
        QTest::newRow("unknown flag") << mutated(30, 0x03) << ip;
        QTest::newRow("reserved byte set") << mutated(31, 1) << ip;
        QTest::newRow("payload length too long") << mutated(29, kNameField + 1) << ip;
        QTest::newRow("status set in a request") << mutated(19, 1) << ip;
        // Flips the lowest bit of the frame's last byte, inside the tag.
        QTest::newRow("flipped tag bit") << mutated(valid.size() - 1, valid.back() ^ 1) << ip;
        // Replaces the first payload byte, the 'E' of Evil, with 'F', so the tag no longer matches
        // the payload.
        QTest::newRow("flipped payload bit") << mutated(kHeaderSize, 'F') << ip;
        QTest::newRow("no tag") << framed(setNameHeader, namePayload, false) << ip;
        // Correct layout and session id, but tagged under a key other than the session key.
        QTest::newRow("tag under another key") << qbytes([&] {
            FrameHeader h = setNameHeader;
            h.sessionId = link_->sessionId();
            Key other{};
            return RawClient::encode(h, namePayload, &other);
        }()) << ip;
        // Request id 2000 behind the link's next one.
        QTest::newRow("stale request id") << qbytes(setName("Evil", link_->nextId() - 2000)) << ip;
        QTest::newRow("name without NUL")
            << framed(setNameHeader, std::vector<uint8_t>(kNameField, 'A'), true) << ip;
        QTest::newRow("payload one byte short")
            << framed(setNameHeader, std::vector<uint8_t>(kNameField - 1, 0), true) << ip;
        QTest::newRow("payload on a read")
            << framed(client_->request(Op::GetName, link_->nextId(), link_->mac()), {1}, false)
            << ip;
        QTest::newRow("unknown op")
            << framed(client_->request(Op(0x0999), link_->nextId(), link_->mac()), {}, false) << ip;
        QTest::newRow("reply kind")
            << framed(
                   [&] {
                       FrameHeader h = client_->request(Op::GetName, link_->nextId(), link_->mac());
                       h.kind = Kind::Reply;
                       return h;
                   }(),
                   {}, false)
            << ip;
        QTest::newRow("other module's MAC")
            << framed(client_->request(Op::GetName, link_->nextId(), moduleMac(1)), {}, false)
            << ip;
        QTest::newRow("zero MAC on a read")
            << framed(client_->request(Op::GetName, link_->nextId(), Mac{}), {}, false) << ip;
        // The only broadcast row; MAC 9 belongs to neither of the two modules started.
        QTest::newRow("broadcast read to an unknown MAC")
            << framed(client_->request(Op::GetName, link_->nextId(), moduleMac(9)), {}, false)
            << kBroadcast;
    }

    void dropsWithoutAnswer()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(uint32_t, dst);
        client_->sendRaw(
            {reinterpret_cast<const uint8_t *>(datagram.constData()), size_t(datagram.size())},
            dst);
        // Any reply within 300 ms fails the row, and the message names its op and status.
        auto answer = client_->await([](const Reply &) { return true; }, 300);
        QVERIFY2(!answer, qPrintable(QString("answered op %1 status %2")
                                         .arg(answer ? answer->header.op : 0)
                                         .arg(answer ? answer->header.status : 0)));
        checkUnchanged();
    }

    void unknownSessionGetsUntaggedRefusal_data()
    {
        QTest::addColumn<uint32_t>("sessionId");
        // Neither zero nor one past the live session id matches a session the module holds.
        QTest::newRow("no session id") << 0u;
        QTest::newRow("made-up session id") << link_->sessionId() + 1;
    }

    void unknownSessionGetsUntaggedRefusal()
    {
        QFETCH(uint32_t, sessionId);
        FrameHeader h = client_->request(Op::SetName, link_->nextId(), link_->mac());
        h.sessionId = sessionId;
        std::vector<uint8_t> payload(kNameField, 0);
        payload[0] = 'E';
        Key forged{};
        auto r = client_->call(h, payload, link_->ip(), &forged);
        QVERIFY(r);
        // Unlike the silent drops above, an unknown session id is answered with status -12 in an
        // untagged reply, and still changes nothing.
        QCOMPARE(r->header.status, int16_t(-12));
        QVERIFY(!r->tagged);
        checkUnchanged();
    }

    // Thousands of random and bit-flipped frames, sent as fast as possible.
    void survivesAFlood()
    {
        // Seed 7 makes the flood the same on every run, so a failure repeats.
        std::mt19937 rng(7);
        const auto tagged = setName("Evil", link_->nextId() + 50);
        const auto plain = getName();
        // Cycles three kinds: random bytes of length 0 to 199, the tagged SetName with one random
        // bit flipped, and the plain GetName with one bit flipped.
        for (int i = 0; i < 3000; ++i) {
            std::vector<uint8_t> d;
            switch (i % 3) {
            case 0:
                d.resize(rng() % 200);
                for (auto &b : d)
                    b = uint8_t(rng());
                break;
            case 1:
                d = tagged;
                d[rng() % d.size()] ^= uint8_t(1 << (rng() % 8));
                break;
            default:
                d = plain;
                d[rng() % d.size()] ^= uint8_t(1 << (rng() % 8));
                break;
            }
            // Every fifth datagram (i = 0, 5, 10, ...) goes to broadcast instead of module 0's
            // address.
            client_->sendRaw(d, i % 5 == 0 ? kBroadcast : moduleIp(0));
        }
        // Replies are drained for 300 ms and discarded; only survival and unchanged state are
        // checked.
        client_->collect([](const Reply &) { return true; }, 300); // whatever came back
        QVERIFY(sim_.isRunning());
        checkUnchanged();
        // The session survived too: a proper request still works.
        NameValue v;
        std::strcpy(v.name, "Fine");
        // This rename runs in the last test slot, after checkUnchanged, so no earlier check sees
        // the new name.
        QCOMPARE(ModuleLink::status(link_->call(Op::SetName, v)), 1);
    }

    void cleanupTestCase() { sim_.stop(); }
};

QTEST_GUILESS_MAIN(TestSimHostile)
#include "tst_sim_hostile.moc"
