// The simulator's command line and control socket: state dump, faults,
// overrides, counters, and clean start and stop.
#include "raw_client.h"
#include "sim_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace simtest;
using namespace qxci::proto;

namespace {

// Copies at most sizeof name - 1 bytes, so a long text is cut short and the copy never writes the
// last byte.
NameValue nameValue(const char *text)
{
    NameValue v;
    std::strncpy(v.name, text, sizeof v.name - 1);
    return v;
}

} // namespace

class TestSimControl : public QObject
{
    Q_OBJECT

private:
    // The shared simulator runs two modules on a free UDP port and restarts a module 100 ms after
    // a restart is asked for.
    qxtest::SimProcess sim_;
    uint16_t port_ = 0;
    // Created in initTestCase, once the port is known.
    std::unique_ptr<RawClient> client_;

    qxtest::SimControl &control() { return sim_.control(); }

private slots:
    void initTestCase()
    {
        // Must succeed before any login, since login derives keys.
        QVERIFY(cryptoInit());
        port_ = freeUdpPort();
        QVERIFY2(sim_.start({"--count", "2", "--port", QString::number(port_), "--restart-delay-ms",
                             "100"}),
                 qPrintable(sim_.error()));
        client_ = std::make_unique<RawClient>(port_);
        QVERIFY(client_->isOpen());
    }

    void dumpDescribesEveryModule()
    {
        qxtest::SimProcess sim;
        QVERIFY2(
            sim.start(
                {"--count",        "3",          "--port",        QString::number(freeUdpPort()),
                 "--model",        "QX-7310S-P", "--kernel",      "1.8.2",
                 "--password",     "Zx9-secret", "--private-key", "Qk7-key",
                 "--name",         "Box",        "--ap-version",  "2.3",
                 "--first-serial", "500",        "--first-mac",   "02:00:00:00:00:fe",
                 "--first-ip",     "127.0.5.1",  "--netmask",     "255.255.0.0",
                 "--gateway",      "127.0.0.1",  "--module",      "1:no-ap=1"}),
            qPrintable(sim.error()));
        // The raw reply text is searched, so neither secret may appear anywhere in it, not only in
        // known fields.
        auto raw = sim.control().command("dump");
        QVERIFY(raw);
        QVERIFY(!raw->contains("Zx9-secret"));
        QVERIFY(!raw->contains("Qk7-key"));
        const auto modules = sim.control().dump().value("modules").toArray();
        QCOMPARE(modules.size(), 3);

        const auto m = modules[2].toObject();
        QCOMPARE(m.value("index").toInt(), 2);
        QCOMPARE(m.value("mac").toString(), QString("02:00:00:00:01:00"));
        QCOMPARE(m.value("model").toInt(), 0xC119);
        QCOMPARE(m.value("modelName").toString(), QString("QX-7310S-P"));
        QCOMPARE(m.value("serial").toInt(), 502);
        QCOMPARE(m.value("kernel").toInt(), 0x01080200);
        QCOMPARE(m.value("name").toString(), QString("Box"));
        QCOMPARE(m.value("ip").toString(), QString("127.0.5.3"));
        QCOMPARE(m.value("netmask").toString(), QString("255.255.0.0"));
        QCOMPARE(m.value("gateway").toString(), QString("127.0.0.1"));
        QCOMPARE(m.value("ipConfig").toInt(), 0);
        QCOMPARE(m.value("ipLocation").toObject(),
                 QJsonObject({{"host", ""}, {"port", 0}, {"period", 0}}));
        QCOMPARE(m.value("envMode").toInt(), 0);
        // Each module has two ports with these same settings.
        const QJsonObject port{
            {"baud", 9600}, {"lineFormat", 3}, {"flowControl", 0}, {"fifo", 1}, {"interface", 0}};
        QCOMPARE(m.value("ports").toArray(), QJsonArray({port, port}));
        QCOMPARE(m.value("ap").toObject(), QJsonObject({{"id", 0x1001},
                                                        {"name", "demo.exe"},
                                                        {"version", 0x02030000},
                                                        {"running", true}}));
        QCOMPARE(m.value("hasPassword").toBool(), true);
        QCOMPARE(m.value("hasPrivateKey").toBool(), true);
        QCOMPARE(m.value("locating").toBool(), false);
        QCOMPARE(m.value("restarting").toBool(), false);
        QCOMPARE(m.value("sessions").toInt(), 0);
        QCOMPARE(m.value("restarts").toInt(), 0);
        // A fresh simulator has no counters or log entries yet.
        QCOMPARE(m.value("received").toObject(), QJsonObject());
        QCOMPARE(m.value("applied").toObject(), QJsonObject());
        QCOMPARE(m.value("log").toArray(), QJsonArray());
        // The no-ap override on module 1 shows as an AP id of 0.
        QCOMPARE(modules[1].toObject().value("ap").toObject().value("id").toInt(), 0);
        // Module 0 takes --first-mac exactly as given.
        QCOMPARE(modules[0].toObject().value("mac").toString(), QString("02:00:00:00:00:fe"));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("target"); // module index or *
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("queried"); // module the request goes to
        // 2 is what ModuleLink::status returns when nothing answers.
        QTest::addColumn<int>("status");  // 2: no answer

        QTest::newRow("read answers -1") << "*"
                                         << "GetName"
                                         << "-1" << 0 << -1;
        QTest::newRow("read silent") << "0"
                                     << "GetName"
                                     << "silent" << 0 << 2;
        // A fault set on module 1 leaves module 0, the one queried, answering 1.
        QTest::newRow("fault on another module") << "1"
                                                 << "GetName"
                                                 << "-1" << 0 << 1;
        QTest::newRow("set answers -7") << "0"
                                        << "SetName"
                                        << "-7" << 0 << -7;
        QTest::newRow("set silent") << "*"
                                    << "SetName"
                                    << "silent" << 0 << 2;
        QTest::newRow("login answers -5") << "0"
                                          << "Login"
                                          << "-5" << 0 << -5;
        QTest::newRow("save silent") << "0"
                                     << "SaveAndRestart"
                                     << "silent" << 0 << 2;
    }

    void faults()
    {
        QFETCH(QString, target);
        QFETCH(QString, op);
        QFETCH(QString, action);
        QFETCH(int, queried);
        QFETCH(int, status);
        // Counters start at zero, so the applied check below sees only this row.
        QVERIFY(control().resetCounters());
        // Keeps its value across rows. Row 1 numbers requests from 1001 and row 2 from 2001, so
        // the request ids of different rows never meet.
        static uint32_t row = 0;
        ModuleLink link(*client_, uint32_t(queried), 1000 * ++row);
        // A Login fault would make this login fail, so Login rows log in only inside ask().
        if (op != "Login")
            QCOMPARE(link.login(""), 1);
        // The command reads, for example, "fault * GetName -1"; the reply "ok" means the fault is
        // in place.
        QCOMPARE(control().command(QString("fault %1 %2 %3").arg(target, op, action)),
                 std::optional<QString>("ok"));

        // Sends the op under test and returns its status, or 2 when nothing answers. Any op other
        // than the three named falls to SaveAndRestart.
        auto ask = [&]() -> int {
            if (op == "GetName")
                return ModuleLink::status(link.get(Op::GetName));
            if (op == "Login")
                return link.login("");
            if (op == "SetName")
                return ModuleLink::status(link.call(Op::SetName, nameValue("Faulted")));
            return ModuleLink::status(link.call(Op::SaveAndRestart));
        };
        QCOMPARE(ask(), status);
        // A fault changes nothing.
        auto m = control().module(queried);
        // The per-op applied count stays 0, and no restart or rename happened.
        QCOMPARE(m.value("applied").toObject().value(op).toInt(), 0);
        QCOMPARE(m.value("restarts").toInt(), 0);
        // Default names count from 1, so module 0 is Module-1.
        QCOMPARE(m.value("name").toString(), QString("Module-%1").arg(queried + 1));

        // A target of "*" is cleared through kAllModules, a number through that index.
        QVERIFY(control().clearFault(
            target == "*" ? qxtest::SimControl::kAllModules : target.toInt(), op));
        // With the fault gone, the same request succeeds.
        QCOMPARE(ask(), 1);
        // A SaveAndRestart row starts a restart. Waiting for it to end keeps the next row from
        // meeting a module that is down.
        QTRY_COMPARE_WITH_TIMEOUT(control().module(queried).value("restarting").toBool(), false,
                                  5000);
    }

    void setChangesTheRunningModule()
    {
        QVERIFY(control().set(0, "name", "Hello World"));
        // kAllModules applies the setting to every module.
        QVERIFY(control().set(qxtest::SimControl::kAllModules, "ap-running", "0"));
        QVERIFY(control().set(1, "password", "abc"));
        QVERIFY(control().set(1, "ip", "127.0.7.7"));
        auto m0 = control().module(0), m1 = control().module(1);
        QCOMPARE(m0.value("name").toString(), QString("Hello World"));
        QCOMPARE(m0.value("ap").toObject().value("running").toBool(), false);
        QCOMPARE(m1.value("ap").toObject().value("running").toBool(), false);
        QCOMPARE(m1.value("hasPassword").toBool(), true);

        // Module 1's MAC at its new address.
        ModuleLink moved(*client_, moduleMac(1), ipv4("127.0.7.7"));
        auto r = moved.get(Op::GetName);
        QVERIFY(r);
        // The move leaves the name as it was.
        QCOMPARE(QString(r->as<NameValue>()->name), QString("Module-2"));
        // The new password is in force, so the empty one is refused with -5.
        QCOMPARE(moved.login(""), -5);
        QCOMPARE(moved.login("abc"), 1);
        QVERIFY(!ModuleLink(*client_, 1).get(Op::GetName)); // nothing at the old address
    }

    void resetCountersClearsCounters()
    {
        // Request ids start from 90001, apart from those the faults rows use.
        ModuleLink link(*client_, 0, 90000);
        QVERIFY(link.get(Op::GetName));
        QCOMPARE(link.login(""), 1);
        auto before = control().module(0);
        QVERIFY(!before.value("received").toObject().isEmpty());
        QVERIFY(!before.value("log").toArray().isEmpty());
        // Log entries read OP=STATUS; the last one here is the login just made.
        QCOMPARE(before.value("log").toArray().last().toString(), QString("Login=1"));
        // Counters and the log are cleared while the modules keep running; the restarts count goes
        // back to 0 as well.
        QVERIFY(control().resetCounters());
        auto after = control().module(0);
        QCOMPARE(after.value("received").toObject(), QJsonObject());
        QCOMPARE(after.value("applied").toObject(), QJsonObject());
        QCOMPARE(after.value("log").toArray(), QJsonArray());
        QCOMPARE(after.value("restarts").toInt(), 0);
    }

    // Each line is malformed in one way, and the reply must start with "error: ".
    void badCommands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown verb") << "frobnicate";
        QTest::newRow("dump with an argument") << "dump all";
        // The shared simulator has two modules, so index 9 does not exist.
        QTest::newRow("fault on no such module") << "fault 9 GetName -1";
        QTest::newRow("fault on an unknown op") << "fault * NoSuchOp -1";
        QTest::newRow("fault without action") << "fault * GetName";
        QTest::newRow("fault with a bad action") << "fault * GetName loud";
        QTest::newRow("set unknown key") << "set 0 colour=red";
        QTest::newRow("set without value") << "set 0 name";
        QTest::newRow("set bad address") << "set 0 ip=0.0.0.0";
        // 32 characters is over the limit for a name.
        QTest::newRow("set name too long") << "set 0 name=" + QString(32, 'n');
    }

    void badCommands()
    {
        QFETCH(QString, line);
        auto reply = control().command(line);
        // A bad line still gets a reply rather than silence.
        QVERIFY(reply);
        QVERIFY2(reply->startsWith("error: "), qPrintable(*reply));
    }

    // Each row must make the simulator exit with code 2 before it starts, naming the bad option or
    // value on stderr.
    void badCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("count 0") << QStringList{"--count", "0"} << "--count";
        // 0 and 4097 are both refused as counts.
        QTest::newRow("count 4097") << QStringList{"--count", "4097"} << "--count";
        QTest::newRow("short address") << QStringList{"--first-ip", "1.2.3"} << "--first-ip";
        QTest::newRow("addresses run out")
            << QStringList{"--first-ip", "255.255.255.250", "--count", "9"} << "--first-ip";
        // The netmask's set bits must be contiguous.
        QTest::newRow("non-contiguous netmask")
            << QStringList{"--netmask", "255.0.255.0"} << "--netmask";
        QTest::newRow("unknown model") << QStringList{"--model", "QX-9999"} << "--model";
        QTest::newRow("kernel without minor") << QStringList{"--kernel", "2"} << "--kernel";
        // 16 characters is too many for a password, and 17 too many for a private key.
        QTest::newRow("password of 16")
            << QStringList{"--password", QString(16, 'p')} << "--password";
        QTest::newRow("private key of 17")
            << QStringList{"--private-key", QString(17, 'k')} << "--private-key";
        // With the default count, index 1 is past the last module.
        QTest::newRow("override past the last module")
            << QStringList{"--module", "1:name=x"} << "--module";
        QTest::newRow("override with unknown key")
            << QStringList{"--module", "0:colour=red"} << "colour";
        QTest::newRow("fault on unknown op") << QStringList{"--fault", "Bogus=-1"} << "Bogus";
        QTest::newRow("fault with bad code") << QStringList{"--fault", "GetName=loud"} << "loud";
        QTest::newRow("loss over 100") << QStringList{"--loss", "100.5"} << "--loss";
        QTest::newRow("short MAC") << QStringList{"--first-mac", "02:00"} << "--first-mac";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "--bogus";
        QTest::newRow("missing value") << QStringList{"--port"} << "--port";
        // A flag takes no value, so =2 is refused.
        QTest::newRow("flag given a value") << QStringList{"--ap-stopped=2"} << "ap-stopped";
        QTest::newRow("stray argument") << QStringList{"--count", "2", "extra"} << "extra";
        QTest::newRow("override without index") << QStringList{"--module", "name=x"} << "--module";
        // When an option repeats, its last value wins, so the final --count 0 fails.
        QTest::newRow("the last of a repeated option counts")
            << QStringList{"--count", "2", "--count", "0"} << "--count";
        // Every --module is checked, not only the first: index 2 with two modules fails, and the
        // message names "--module 2".
        QTest::newRow("each repeated override checked")
            << QStringList{"--count", "2", "--module", "0:name=a", "--module", "2:name=b"}
            << "--module 2";
    }

    void badCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        QProcess p;
        // Run directly rather than through SimProcess, to see the exit code and output of a
        // process that never starts.
        p.start(qxtest::SimProcess::binary(), args);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Exit code 2 marks a command-line error, and stdout stays empty.
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(mentions), qPrintable(err));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void helpAndCleanStop()
    {
        QProcess help;
        help.start(qxtest::SimProcess::binary(), {"--help"});
        QVERIFY(help.waitForFinished(5000));
        QCOMPARE(help.exitCode(), 0);
        // The usage text on stdout includes the --fault syntax.
        QVERIFY(help.readAllStandardOutput().contains("--fault [I:]OP=CODE|silent"));

        qxtest::SimProcess sim;
        QVERIFY2(sim.start({"--port", QString::number(freeUdpPort())}), qPrintable(sim.error()));
        // The control socket file exists while the simulator runs and is removed on a clean stop
        // with exit code 0.
        QVERIFY(QFile::exists(sim.controlPath()));
        sim.stop();
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFile::exists(sim.controlPath()));
    }

    // Stops the shared simulator after the last test.
    void cleanupTestCase() { sim_.stop(); }
};

QTEST_GUILESS_MAIN(TestSimControl)
#include "tst_sim_control.moc"
