// Staged settings, save and restart, exactly-once execution, value checks,
// factory default and the user AP.
#include "raw_client.h"
#include "sim_process.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace simtest;
using namespace qxci::proto;

namespace {

// strncpy copies at most sizeof name - 1 bytes and zero-fills the rest of that range when the text
// is shorter. The last byte of name is never written.
NameValue nameValue(const char *text)
{
    NameValue v;
    std::strncpy(v.name, text, sizeof v.name - 1);
    return v;
}

// Copies the encoded bytes into a QByteArray so they can be stored in a QTest data column.
QByteArray qbytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// A view onto the bytes of b without copying them. It is valid only while b is alive and
// unchanged.
std::span<const uint8_t> span(const QByteArray &b)
{
    return {reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size())};
}

// Gives "<no answer>" both when no reply came and when the reply does not parse as a NameValue, so
// a failed comparison prints something readable.
QString nameOf(const std::optional<Reply> &r)
{
    auto v = r ? r->as<NameValue>() : std::nullopt;
    return v ? QString(v->name) : QString("<no answer>");
}

} // namespace

// Runs one simulator with three modules and one shared raw client for most tests.
// exactlyOnceUnderDuplicationAndReordering starts a lossy simulator of its own.
class TestSimSettings : public QObject
{
    Q_OBJECT

private:
    qxtest::SimProcess sim_;
    uint16_t port_ = 0;
    // Opened in initTestCase on the simulator's port and used by every slot except the lossy test.
    std::unique_ptr<RawClient> client_;

    // Sends a session request until it is answered (bounded).
    static std::optional<Reply> callRetrying(RawClient &client, ModuleLink &link, Op op,
                                             std::span<const uint8_t> payload)
    {
        // The id and frame are built once, so every attempt sends the same request. The module
        // must take the repeats as one request for the exactly-once test to pass.
        const uint32_t id = link.nextId();
        const auto bytes = link.sessionFrame(op, payload, id);
        // At most 8 attempts of 250 ms each, so about 2 s in all before giving up.
        for (int attempt = 0; attempt < 8; ++attempt) {
            client.sendRaw(bytes, link.ip());
            // Waits for the first answer with this operation and id. The session key is passed so
            // the answer can be checked against the session.
            auto r = client.await(
                [&](const Reply &a) {
                    return a.header.op == uint16_t(op) && a.header.requestId == id;
                },
                250, &link.sessionKey());
            if (r)
                return r;
        }
        return std::nullopt;
    }

    QJsonObject module(int i) { return sim_.control().module(i); }
    // How many times op took effect on module i, according to its dump. toInt gives 0 when the
    // operation is missing from "applied".
    int applied(int i, const char *op)
    {
        return module(i).value("applied").toObject().value(op).toInt();
    }

private slots:
    void initTestCase()
    {
        // The crypto layer must be ready before any session login.
        QVERIFY(cryptoInit());
        port_ = freeUdpPort();
        // Module 1 gets the name "Custom", the password "pw" and the private key "k1".
        // factoryDefaultKeepsApAndKernel relies on these. Restarts take 300 ms.
        QVERIFY2(sim_.start({"--count", "3", "--port", QString::number(port_), "--restart-delay-ms",
                             "300", "--module", "1:name=Custom", "--module", "1:password=pw",
                             "--module", "1:private-key=k1"}),
                 qPrintable(sim_.error()));
        client_ = std::make_unique<RawClient>(port_);
        QVERIFY(client_->isOpen());
    }

    // QTest runs init before every test function and before each data row, so the applied and
    // restart counts each test reads start from zero.
    void init() { QVERIFY(sim_.control().resetCounters()); }

    // Repeats of a set and of the save are answered each time and take
    // effect once; the module is silent through its restart.
    void setAndSaveTakeEffectOnce()
    {
        ModuleLink link(*client_, 0);
        // Module 0 has no password set, so an empty one logs in.
        QCOMPARE(link.login(""), 1);
        auto sameId = [](uint32_t id) {
            return [id](const Reply &r) { return r.header.requestId == id; };
        };

        // One id for three identical frames: the module sees them as repeats of one set.
        const uint32_t setId = link.nextId();
        const auto set = link.sessionFrame(Op::SetName, bytesOf(nameValue("Renamed")), setId);
        for (int i = 0; i < 3; ++i)
            client_->sendRaw(set, link.ip());
        auto answers = client_->collect(sameId(setId), 300);
        // Every repeat gets its own answer, each with status 1.
        QCOMPARE(int(answers.size()), 3);
        for (const auto &a : answers)
            QCOMPARE(a.header.status, int16_t(1));
        // The set is only staged, so a read still returns the old name.
        QCOMPARE(nameOf(link.get(Op::GetName)), QString("Module-1")); // staged only

        const uint32_t saveId = link.nextId();
        const auto save = link.sessionFrame(Op::SaveAndRestart, {}, saveId);
        for (int i = 0; i < 3; ++i)
            client_->sendRaw(save, link.ip());
        // All three save repeats are answered within 150 ms.
        QCOMPARE(int(client_->collect(sameId(saveId), 150).size()), 3);
        // Until the restart only repeats and the logout are answered.
        QVERIFY(!link.get(Op::GetName));
        // A session call that is not a repeat gets no answer while the save is pending.
        QVERIFY(!link.call(Op::SetSDKDevFlag, U8Value{1}));
        client_->sendRaw(save, link.ip());
        // A fourth repeat of the save is still answered, exactly once.
        QCOMPARE(int(client_->collect(sameId(saveId), 150).size()), 1);
        // The save alone does not restart the module.
        QCOMPARE(module(0).value("restarts").toInt(), 0);
        // The logout restarts the module.
        QCOMPARE(ModuleLink::status(link.call(Op::Logout)), 1);
        QCOMPARE(module(0).value("restarts").toInt(), 1);

        // Polls for up to 5 s while the 300 ms restart runs and the module comes back with the
        // saved name.
        QTRY_COMPARE_WITH_TIMEOUT(nameOf(link.get(Op::GetName)), QString("Renamed"), 5000);
        // Three sets and four saves were sent, yet each took effect once.
        QCOMPARE(applied(0, "SetName"), 1);
        QCOMPARE(applied(0, "SaveAndRestart"), 1);
        QCOMPARE(module(0).value("restarts").toInt(), 1);
        // On the same link, a session call after the restart now gets -12, while the GetName call
        // above still works.
        QCOMPARE(ModuleLink::status(link.call(Op::SetSDKDevFlag, U8Value{1})), -12);
    }

    // Under the simulator's own duplication and reordering, a client that
    // retransmits until answered gets each request executed exactly once.
    void exactlyOnceUnderDuplicationAndReordering()
    {
        // A separate simulator on its own port, so its loss and duplication never touch the shared
        // modules.
        qxtest::SimProcess lossy;
        const uint16_t port = freeUdpPort();
        // Every module frame may be duplicated, reordered or lost. A fixed seed and a 100 ms
        // restart keep the run short.
        QVERIFY2(lossy.start({"--port", QString::number(port), "--duplicate", "50", "--reorder",
                              "50", "--loss", "10", "--seed", "3", "--restart-delay-ms", "100"}),
                 qPrintable(lossy.error()));
        RawClient client(port);
        ModuleLink link(client, 0);
        // Starts at 2 rather than 1 so the loop runs. Login is tried up to five times because
        // frames can be lost.
        int loginStatus = 2;
        for (int attempt = 0; attempt < 5 && loginStatus != 1; ++attempt)
            loginStatus = link.login("");
        QCOMPARE(loginStatus, 1);

        constexpr int kSets = 10;
        for (int i = 1; i <= kSets; ++i) {
            auto name = nameValue(qPrintable(QString("N-%1").arg(i)));
            // Each set is retried until answered. The module has to drop duplicates of earlier
            // attempts, both its own and the simulator's.
            auto r = callRetrying(client, link, Op::SetName, bytesOf(name));
            QVERIFY2(r, qPrintable(QString("set %1 not answered").arg(i)));
            QCOMPARE(r->header.status, int16_t(1));
        }
        QCOMPARE(ModuleLink::status(callRetrying(client, link, Op::SaveAndRestart, {})), 1);
        // The module restarts as the logout comes in, so its answer may be the
        // only one: sent twice, not waited for (a lost pair costs the grace time).
        const auto logout = link.sessionFrame(Op::Logout, {}, link.nextId());
        client.sendRaw(logout, link.ip());
        client.sendRaw(logout, link.ip());
        // The name must end as the last set, N-10, which shows the sets were applied in order.
        QTRY_COMPARE_WITH_TIMEOUT(lossy.control().module(0).value("name").toString(),
                                  QString("N-%1").arg(kSets), 5000);
        // Waits until the restart has finished before the counters are read.
        QTRY_COMPARE_WITH_TIMEOUT(lossy.control().module(0).value("restarting").toBool(), false,
                                  5000);
        auto m = lossy.control().module(0);
        // Ten sets applied exactly ten times, however many copies arrived.
        QCOMPARE(m.value("applied").toObject().value("SetName").toInt(), kSets);
        QCOMPARE(m.value("applied").toObject().value("SaveAndRestart").toInt(), 1);
        QCOMPARE(m.value("restarts").toInt(), 1);
    }

    void stagedCopyDiscardedAtLogout()
    {
        ModuleLink link(*client_, 2);
        QCOMPARE(link.login(""), 1);
        // Staged in this session only.
        QCOMPARE(ModuleLink::status(link.call(Op::SetName, nameValue("Temp"))), 1);
        // The logout discards the staged name, so the save in the next session has nothing to
        // store.
        QCOMPARE(ModuleLink::status(link.call(Op::Logout)), 1);
        QCOMPARE(link.login(""), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::SaveAndRestart)), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::Logout)), 1);
        // Saving with nothing staged still restarts the module once.
        QTRY_COMPARE_WITH_TIMEOUT(module(2).value("restarts").toInt(), 1, 5000);
        // Polls until the module answers again after its restart.
        QTRY_VERIFY_WITH_TIMEOUT(link.get(Op::GetName), 5000);
        // The name is still the one module 2 started with, not "Temp".
        QCOMPARE(nameOf(link.get(Op::GetName)), QString("Module-3"));
    }

    void valueChecks_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("status");

        // Stores the operation as an int and its payload as encoded bytes. Most rows use interface
        // index 255.
        auto row = [](const char *tag, Op op, const auto &value, int status) {
            QTest::newRow(tag) << int(op) << qbytes(bytesOf(value)) << status;
        };
        auto addr = [](uint16_t ifIndex, const char *ip) { return IfAddrValue{ifIndex, ipv4(ip)}; };
        row("SetIP 0.0.0.0", Op::SetIP, addr(255, "0.0.0.0"), -1);
        row("SetIP broadcast", Op::SetIP, addr(255, "255.255.255.255"), -1);
        row("SetIP multicast", Op::SetIP, addr(255, "224.0.0.1"), -1);
        row("SetIP reserved", Op::SetIP, addr(255, "240.0.0.1"), -1);
        row("SetIP in 0.0.0.0/8", Op::SetIP, addr(255, "0.1.2.3"), -1);
        row("SetIP on interface 2", Op::SetIP, addr(2, "127.0.0.99"), -1);
        // In these rows SetIP is accepted on interface 1 and refused on interface 2.
        row("SetIP on interface 1", Op::SetIP, addr(1, "127.0.0.99"), 1);
        row("SetNetmask non-contiguous", Op::SetNetmask, addr(255, "255.0.255.0"), -1);
        row("SetNetmask /16", Op::SetNetmask, addr(255, "255.255.0.0"), 1);
        row("SetGateway on interface 0", Op::SetGateway, addr(0, "127.0.0.1"), -1);
        row("SetGateway its own address", Op::SetGateway, addr(255, "127.0.0.10"), -1);
        row("SetGateway none", Op::SetGateway, addr(255, "0.0.0.0"), 1);
        row("SetIPConfig 4", Op::SetIPConfig, (IfCodeValue{255, 4}), -1);
        row("SetIPConfig DHCP", Op::SetIPConfig, (IfCodeValue{255, 1}), 1);
        IfLocationValue location{255, {}};
        // A trailing tab puts a control character in the host.
        std::strcpy(location.location.host, "10.0.0.1\t");
        row("SetIPLocation control character", Op::SetIPLocation, location, -1);
        row("SetSerialIOCtl port 0", Op::SetSerialIOCtl, (SerialIoctlSet{0, 12, 3, 0}), -1);
        row("SetSerialIOCtl port 3", Op::SetSerialIOCtl, (SerialIoctlSet{3, 12, 3, 0}), -1);
        row("SetSerialIOCtl speed code 18", Op::SetSerialIOCtl, (SerialIoctlSet{1, 18, 3, 0}), -1);
        // The tags read the third field as bit flags. 0x13 is 0b00010011, where bits 5 to 3 read
        // 010. The accepted 8E1 row uses 0x1B, where those bits read 011.
        row("SetSerialIOCtl parity 010", Op::SetSerialIOCtl, (SerialIoctlSet{1, 12, 0x13, 0}), -1);
        row("SetSerialIOCtl bit 7", Op::SetSerialIOCtl, (SerialIoctlSet{1, 12, 0x83, 0}), -1);
        row("SetSerialIOCtl flow 4", Op::SetSerialIOCtl, (SerialIoctlSet{1, 12, 3, 4}), -1);
        row("SetSerialIOCtl 115200 8E1", Op::SetSerialIOCtl, (SerialIoctlSet{2, 16, 0x1B, 1}), 1);
        row("SetSerialFIFO 2", Op::SetSerialFIFO, (SerialByteSet{1, 2}), -1);
        row("SetSerialInterface 4", Op::SetSerialInterface, (SerialByteSet{1, 4}), -1);
        row("SetSerialInterface RS-485", Op::SetSerialInterface, (SerialByteSet{2, 3}), 1);
        row("SetSDKDevFlag 2", Op::SetSDKDevFlag, U8Value{2}, -1);
        row("SetName control character", Op::SetName, nameValue("a\x01"), -1);
        row("RunOrStopUserAp 2", Op::RunOrStopUserAp, U8Value{2}, -1);
        row("GetSerialIOCtl count 0", Op::GetSerialIOCtl, (SerialRequest{1, 0}), -1);
        // Asking for two ports from port 2 runs past the last port. The both-ports row shows that
        // ports 1 and 2 exist.
        row("GetSerialFIFO past the last port", Op::GetSerialFIFO, (SerialRequest{2, 2}), -1);
        row("GetSerialInterface both ports", Op::GetSerialInterface, (SerialRequest{1, 2}), 1);
        row("GetIP interface 7", Op::GetIP, IfIndexRequest{7}, -1);
        row("Locate 2", Op::Locate, U8Value{2}, -1);
    }

    void valueChecks()
    {
        QFETCH(int, op);
        QFETCH(QByteArray, payload);
        QFETCH(int, status);
        ModuleLink link(*client_, 0, 50000);
        QCOMPARE(link.login(""), 1);
        // The operation's metadata tells whether it needs a session and gives the name used as its
        // key in "applied".
        const OpInfo *info = findOp(uint16_t(op));
        QVERIFY(info);
        auto r =
            info->needsSession ? link.call(Op(op), span(payload)) : link.get(Op(op), span(payload));
        QCOMPARE(ModuleLink::status(r), status);
        if (status != 1)
            QCOMPARE(r->payload.size(), size_t(0));
        // A refused value takes no effect.
        QCOMPARE(applied(0, info->name.data()), status == 1 && info->needsSession ? 1 : 0);
    }

    void factoryDefaultKeepsApAndKernel()
    {
        ModuleLink link(*client_, 1);
        // Module 1 was started with the password "pw".
        QCOMPARE(link.login("pw"), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::SetName, nameValue("Changed"))), 1);
        // Factory default and then save: the staged name "Changed" must not survive either.
        QCOMPARE(ModuleLink::status(link.call(Op::SetToFactoryDefault)), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::SaveAndRestart)), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::Logout)), 1);
        QTRY_COMPARE_WITH_TIMEOUT(module(1).value("restarting").toBool(), false, 5000);

        auto m = module(1);
        // The name goes back to the start-up "Custom", not to a default name.
        QCOMPARE(m.value("name").toString(), QString("Custom"));
        // The password and private key are gone after factory default.
        QCOMPARE(m.value("hasPassword").toBool(), false);
        QCOMPARE(m.value("hasPrivateKey").toBool(), false);
        // The kernel and the AP stay as they were.
        QCOMPARE(m.value("kernel").toInt(), 0x02010000);
        QCOMPARE(m.value("ap").toObject().value("id").toInt(), 0x1001);
        // With the password cleared, an empty one now logs in.
        QCOMPARE(link.login(""), 1);
    }

    void userApControl()
    {
        ModuleLink link(*client_, 2, 70000);
        QCOMPARE(link.login(""), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::ClearUserAP)), -1); // it runs
        // The dump shows what the AP does at once.
        QCOMPARE(ModuleLink::status(link.call(Op::RunOrStopUserAp, U8Value{0})), 1);
        // The stop shows in the dump as soon as the call is answered.
        QVERIFY(!module(2).value("ap").toObject().value("running").toBool());
        QCOMPARE(ModuleLink::status(link.call(Op::RunOrStopUserAp, U8Value{1})), 1);
        QVERIFY(module(2).value("ap").toObject().value("running").toBool());
        QCOMPARE(ModuleLink::status(link.call(Op::RunOrStopUserAp, U8Value{0})), 1);
        // Clearing works once the AP is stopped.
        QCOMPARE(ModuleLink::status(link.call(Op::ClearUserAP)), 1);
        auto ap = link.get(Op::GetAPInfo);
        QVERIFY(ap);
        // A cleared AP reports an empty name and version 0.
        QCOMPARE(QString(ap->as<ApInfoValue>()->name), QString());
        QCOMPARE(ap->as<ApInfoValue>()->version, 0u);
        QCOMPARE(ModuleLink::status(link.call(Op::RunOrStopUserAp, U8Value{1})), -1); // none
    }

    void cleanupTestCase() { sim_.stop(); }
};

QTEST_GUILESS_MAIN(TestSimSettings)
#include "tst_sim_settings.moc"
