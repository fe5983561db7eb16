// qxci against the simulator: search and get, targets, set from files,
// parallel upgrades with canary and retry, the audit log, and input that is
// refused before any module is touched.
#include "image_maker.h"
#include "qxci_runner.h"
#include "sim_process.h"

#include <QtTest>

using namespace qxtest;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}

// Requests that would change a module: logins, sets, saves and uploads,
// over every module of the simulator.
int changeRequests(SimControl &control)
{
    int n = 0;
    for (const auto &m : control.dump().value("modules").toArray()) {
        const QJsonObject received = m.toObject().value("received").toObject();
        for (auto it = received.begin(); it != received.end(); ++it)
            if (it.key().startsWith("Login") || it.key().startsWith("Set") ||
                it.key().startsWith("Save") || it.key().startsWith("Upload") ||
                it.key().startsWith("Clear"))
                n += it.value().toInt();
    }
    return n;
}

int received(SimControl &control, int module, const QString &op)
{
    return control.module(module).value("received").toObject().value(op).toInt();
}

QList<QJsonObject> jsonLines(const QString &path)
{
    QFile f(path);
    QList<QJsonObject> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QMap<QString, QJsonObject> byMac(const QJsonArray &records)
{
    QMap<QString, QJsonObject> out;
    for (const auto &r : records)
        out.insert(r.toObject()["mac"].toString(), r.toObject());
    return out;
}

QString macOf(int index)
{
    return QString::asprintf("02:51:58:00:00:%02x", index + 1);
}

} // namespace

class TestQxciCli : public QObject
{
    Q_OBJECT

private slots:
    void searchAndGetShareFieldNames()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "3", "--first-ip", "127.0.0.10", "--module",
                            "2:password=secret", "--module", "1:name=Pump 2"}),
                 qPrintable(sim.error()));
        QxciRun search = runQxci({"search", "--json"});
        QVERIFY2(search.exitCode == 0, search.what());
        QxciRun get = runQxci({"get", "--all"});
        QVERIFY2(get.exitCode == 0, get.what());
        const QJsonArray found = search.jsonArray(), settings = get.jsonArray();
        QCOMPARE(found.size(), 3);
        QCOMPARE(settings.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject f = found[i].toObject(), s = settings[i].toObject();
            for (const char *key : {"mac", "model", "name"})
                QCOMPARE(f[key], s[key]);
            QCOMPARE(f["ip"], s["ip"]);
            const QJsonObject m = sim.control().module(i);
            QCOMPARE(s["name"].toString(), m["name"].toString());
            QCOMPARE(s["ports"].toArray()[1].toObject()["speed"].toInt(),
                     m["ports"].toArray()[1].toObject()["baud"].toInt());
        }
        QCOMPARE(found[1].toObject()["name"].toString(), QStringLiteral("Pump 2"));
        QVERIFY(found[2].toObject()["passwordRequired"].toBool());
        QVERIFY(!get.out.contains("secret") && !get.out.contains("assword"));

        QxciRun csv = runQxci({"get", "--csv", "02:51:58:00:00:02"});
        QVERIFY2(csv.exitCode == 0, csv.what());
        const QList<QByteArray> lines = csv.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("mac,model,name,mode,ipConfig,ip,netmask,gateway,"));
        QVERIFY(lines[1].startsWith("02:51:58:00:00:02,QX-7310A-P,Pump 2,Running,Static IP,"
                                    "127.0.0.11,255.255.255.0,0.0.0.0,"));
    }

    void targetsThatDoNotSelectAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no target") << QStringList{"get"} << "no targets";
        QTest::newRow("unknown MAC") << QStringList{"get", "02:51:58:00:00:99"}
                                     << "target 02:51:58:00:00:99: no module found";
        QTest::newRow("neither MAC nor IP") << QStringList{"get", "pump"} << "neither";
        QTest::newRow("two modules at one address")
            << QStringList{"get", "127.0.0.10"} << "ambiguous: 2 modules";
        QTest::newRow("unknown model") << QStringList{"get", "--model", "QX-1"} << "unknown model";
        QTest::newRow("filter matches none")
            << QStringList{"get", "--name", "Boiler*"} << "no module matches";
        QTest::newRow("unknown option") << QStringList{"get", "--colour"} << "colour";
    }

    void targetsThatDoNotSelectAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--module", "1:ip=127.0.0.10"}),
            qPrintable(sim.error()));
        QxciRun r = runQxci(args);
        QVERIFY2(r.exitCode == 2, r.what());
        QVERIFY2(r.err.contains(message.toUtf8()), r.what());
        QVERIFY(r.out.isEmpty());
    }

    void dryRunListsExactlyTheDifferencesAndChangesNothing()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.10"}), qPrintable(sim.error()));
        QTemporaryDir dir;
        // Module 1: a new name and speed, its own mode; module 2: as it is.
        const QString csv = writeFile(dir, "s.csv",
                                      "mac,name,mode,port1.speed,port2.parity\n"
                                      "02:51:58:00:00:01,Pump-1,Running,115200,\n"
                                      "02:51:58:00:00:02,Module-2,,9600,None\n");
        QxciRun r = runQxci({"set", "--file", csv, "--dry-run", "--json"});
        QVERIFY2(r.exitCode == 0, r.what());
        const auto plan = byMac(r.jsonArray());
        QCOMPARE(plan.size(), 2);
        const QJsonObject first = plan[macOf(0)];
        QCOMPARE(first["old"].toObject(),
                 QJsonObject({{"name", "Module-1"}, {"port1.speed", 9600}}));
        QCOMPARE(first["new"].toObject(),
                 QJsonObject({{"name", "Pump-1"}, {"port1.speed", 115200}}));
        QVERIFY(plan[macOf(1)]["old"].toObject().isEmpty());
        QVERIFY(plan[macOf(1)]["new"].toObject().isEmpty());
        QCOMPARE(changeRequests(sim.control()), 0);
        QCOMPARE(sim.control().module(0)["name"].toString(), QStringLiteral("Module-1"));

        QxciRun text = runQxci({"set", "--file", csv, "--dry-run"});
        QVERIFY2(text.exitCode == 0, text.what());
        QVERIFY2(text.out.contains("  name: \"Module-1\" -> \"Pump-1\"\n"
                                   "  port1.speed: \"9600\" -> \"115200\"\n"),
                 text.what());
        QVERIFY2(text.out.contains("(Module-2): no change"), text.what());
    }

    void csvOfTwentyModulesIsAppliedAndReadBack()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "20", "--first-ip", "127.0.0.10", "--restart-delay-ms",
                            "200", "--module", "6:password=secret"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        QByteArray csv = "mac,name,ip,netmask,gateway,reportHost,reportPort,reportPeriod,"
                         "port2.flowControl,port1.parity,password\n";
        for (int i = 0; i < 20; ++i)
            csv += QString("%1,Pump-%2,127.0.1.%3,255.255.0.0,127.0.0.1,127.0.0.1,%4,60,"
                           "SW FlowCtrl,Even,%5\n")
                       .arg(macOf(i))
                       .arg(i + 1, 2, 10, QLatin1Char('0'))
                       .arg(10 + i)
                       .arg(5000 + i)
                       .arg(i == 6 ? "secret" : "")
                       .toUtf8();
        const QString file = writeFile(dir, "fleet.csv", csv);
        const QString log = dir.filePath("audit.jsonl");
        QxciRun r = runQxci({"set", "--file", file, "--parallel", "8", "--log", log});
        QVERIFY2(r.exitCode == 0, r.what());
        QVERIFY(r.out.contains("set: 20 modules: 20 ok, 0 failed"));

        for (int i = 0; i < 20; ++i) {
            const QJsonObject m = sim.control().module(i);
            QCOMPARE(m["name"].toString(), QString("Pump-%1").arg(i + 1, 2, 10, QLatin1Char('0')));
            QCOMPARE(m["ip"].toString(), QString("127.0.1.%1").arg(10 + i));
            QCOMPARE(m["netmask"].toString(), QStringLiteral("255.255.0.0"));
            QCOMPARE(m["ipLocation"].toObject()["port"].toInt(), 5000 + i);
            QCOMPARE(m["ports"].toArray()[1].toObject()["flowControl"].toInt(), 2);
            QCOMPARE(m["ports"].toArray()[0].toObject()["lineFormat"].toInt(), 0x1B);
        }
        QxciRun get = runQxci({"get", "--all", "--csv"});
        QVERIFY2(get.exitCode == 0, get.what());
        QVERIFY2(get.out.contains("02:51:58:00:00:14,QX-7310S-P,Pump-20,Running,Static IP,"
                                  "127.0.1.29,255.255.0.0,127.0.0.1,127.0.0.1,5019,60,RS-232,"
                                  "9600,Even,8,1,None,Enable,RS-232,9600,None,8,1,SW FlowCtrl,"
                                  "Enable"),
                 get.what());

        // One record per module, with what changed, and never a password.
        const auto records = jsonLines(log);
        QCOMPARE(records.size(), 20);
        QSet<QString> macs;
        for (const auto &rec : records) {
            QCOMPARE(rec["operation"].toString(), QStringLiteral("set"));
            QCOMPARE(rec["result"].toString(), QStringLiteral("ok"));
            QVERIFY(rec["new"].toObject().contains("ip"));
            QVERIFY(rec["durationMs"].toInt() > 0);
            macs << rec["mac"].toString();
        }
        QCOMPARE(macs.size(), 20);
        QFile raw(log);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray all = raw.readAll();
        QVERIFY(!all.contains("secret") && !all.contains("assword"));
        QVERIFY(!r.out.contains("secret") && !r.err.contains("secret"));
    }

    void parallelUpgradeRetriesOnlyTheFailedModule()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "32", "--first-ip", "127.0.0.10", "--restart-delay-ms",
                            "300", "--fault", "9:UploadEnd=-9"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        ImageOptions kernel;
        kernel.type = "kernel";
        kernel.kernel = "2.5";
        kernel.size = 65536;
        const QString image = makeImage(dir, kernel);
        QVERIFY(!image.isEmpty());
        const QString log = dir.filePath("audit.jsonl");
        QxciRun r = runQxci({"upgrade", "--kind", "kernel", image, "--all", "--parallel", "8",
                             "--canary", "1", "--json", "--log", log});
        QVERIFY2(r.exitCode == 1, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results.size(), 32);
        for (int i = 0; i < 32; ++i) {
            const QJsonObject res = results[macOf(i)];
            const QJsonObject m = sim.control().module(i);
            if (i == 9) {
                QCOMPARE(res["result"].toString(), QStringLiteral("failed"));
                QVERIFY(res["error"].toString().contains("-9"));
                QCOMPARE(m["kernel"].toInt(), 0x02010000);
            } else {
                QCOMPARE(res["result"].toString(), QStringLiteral("ok"));
                QCOMPARE(res["new"].toObject()["kernelVersion"].toString(), QStringLiteral("2.5"));
                QCOMPARE(m["kernel"].toInt(), 0x02050000);
            }
            QCOMPARE(res["old"].toObject()["kernelVersion"].toString(), QStringLiteral("2.1"));
        }
        QCOMPARE(jsonLines(log).size(), 32);
        const QString report = writeFile(dir, "report.json", r.out);

        QVERIFY(sim.control().clearFault(9, "UploadEnd"));
        QVERIFY(sim.control().resetCounters());
        QxciRun retry = runQxci({"upgrade", "--kind", "kernel", image, "--retry-failed", report,
                                 "--json", "--log", log});
        QVERIFY2(retry.exitCode == 0, retry.what());
        QCOMPARE(retry.jsonArray().size(), 1);
        QCOMPARE(retry.jsonArray()[0].toObject()["mac"].toString(), macOf(9));
        QCOMPARE(sim.control().module(9)["kernel"].toInt(), 0x02050000);
        for (int i = 0; i < 32; ++i)
            QCOMPARE(received(sim.control(), i, "UploadBegin") > 0, i == 9);
        // The log has every run: 32 records, then one.
        QCOMPARE(jsonLines(log).size(), 33);

        // Now every module runs the image: nothing is uploaded again.
        QVERIFY(sim.control().resetCounters());
        QxciRun again = runQxci({"upgrade", "--kind", "kernel", image, "--all", "--only-outdated",
                                 "--parallel", "8", "--json"});
        QVERIFY2(again.exitCode == 0, again.what());
        QCOMPARE(again.jsonArray().size(), 32);
        for (const auto &res : again.jsonArray())
            QCOMPARE(res.toObject()["result"].toString(), QStringLiteral("skipped"));
        QCOMPARE(changeRequests(sim.control()), 0);
    }

    void canaryFailureStopsEverything()
    {
        SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "6", "--first-ip", "127.0.0.10", "--fault", "0:UploadBegin=-1"}),
            qPrintable(sim.error()));
        QTemporaryDir dir;
        ImageOptions ap;
        ap.apVersion = "1.5";
        const QString image = makeImage(dir, ap);
        QxciRun r = runQxci({"upgrade", "--kind", "ap", image, "--all", "--canary", "1",
                             "--parallel", "4", "--json"});
        QVERIFY2(r.exitCode == 1, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results.size(), 6);
        QCOMPARE(results[macOf(0)]["result"].toString(), QStringLiteral("failed"));
        for (int i = 1; i < 6; ++i) {
            QCOMPARE(results[macOf(i)]["result"].toString(), QStringLiteral("not-started"));
            QCOMPARE(received(sim.control(), i, "UploadBegin"), 0);
            QCOMPARE(received(sim.control(), i, "Login"), 0);
        }
    }

    void badSettingsFileTouchesNoModule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown field")
            << "s.csv" << QByteArray("mac,name,colour\n02:51:58:00:00:01,Pump,red\n")
            << "s.csv:1: field \"colour\": unknown field";
        QTest::newRow("bad address") << "s.csv"
                                     << QByteArray("mac,name,gateway\n02:51:58:00:00:02,A,\n"
                                                   "02:51:58:00:00:01,B,192.168.1.0\n")
                                     << "s.csv:3: field \"gateway\": Invalid gateway IP address!";
        QTest::newRow("octal address")
            << "s.csv" << QByteArray("mac,ip\n02:51:58:00:00:01,010.0.0.1\n")
            << "s.csv:2: field \"ip\": Invalid IP address!";
        QTest::newRow("value the last port does not offer")
            << "s.csv" << QByteArray("mac,port2.flowControl\n02:51:58:00:00:01,HW FlowCtrl\n")
            << "s.csv:2: field \"port2.flowControl\": \"HW FlowCtrl\" is not offered";
        QTest::newRow("RS-232 on the TTL model")
            << "s.csv" << QByteArray("mac,port1.interface\n02:51:58:00:00:03,RS-232\n")
            << "s.csv:2: field \"port1.interface\": \"RS-232\" is not offered";
        QTest::newRow("speed not in the table")
            << "s.csv" << QByteArray("mac,port1.speed\n02:51:58:00:00:01,12345\n")
            << "field \"port1.speed\": \"12345\" is not offered";
        QTest::newRow("report port over 65535")
            << "s.csv" << QByteArray("mac,reportPort\n02:51:58:00:00:01,65536\n")
            << "s.csv:2: field \"reportPort\": Invalid port number!";
        QTest::newRow("MAC not found")
            << "s.csv" << QByteArray("mac,name\n02:51:58:00:00:01,A\n02:51:58:00:00:77,B\n")
            << "s.csv:3: field \"mac\": module 02:51:58:00:00:77 not found";
        QTest::newRow("duplicate MAC")
            << "s.csv" << QByteArray("mac,name\n02:51:58:00:00:01,A\n02:51:58:00:00:01,B\n")
            << "s.csv:3: field \"mac\": 02:51:58:00:00:01 is given twice";
        QTest::newRow("JSON record with a bad netmask")
            << "s.json" << QByteArray(R"([{"mac": "02:51:58:00:00:01", "name": "A"},
                             {"mac": "02:51:58:00:00:02", "netmask": "255.255.255.255"}])")
            << "s.json: record 2: field \"netmask\": Invalid netmask!";
        QTest::newRow("JSON port field unknown")
            << "s.json"
            << QByteArray(R"([{"mac": "02:51:58:00:00:01", "ports": [{"port": 1, "baud": 9600}]}])")
            << "s.json: record 1: field \"port1.baud\": unknown field";
        QTest::newRow("JSON not parsable")
            << "s.json" << QByteArray("[{\"mac\": \"02:51:58:00:00:01\",\n \"name\": }]")
            << "s.json:2: not valid JSON";
    }

    void badSettingsFileTouchesNoModule()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "3", "--first-ip", "127.0.0.10"}), qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString file = writeFile(dir, name, content);
        QxciRun r = runQxci({"set", "--file", file});
        QVERIFY2(r.exitCode == 2, r.what());
        QVERIFY2(r.err.contains((dir.path() + "/" + message).toUtf8()) ||
                     r.err.contains(message.toUtf8()),
                 r.what());
        QVERIFY2(r.err.contains("nothing was written"), r.what());
        QCOMPARE(changeRequests(sim.control()), 0);
    }

    void badImageIsRefusedBeforeAnyUpload_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("imageType"); // empty: no file
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("message");
        QTest::newRow("kernel image as AP") << "ap"
                                            << "kernel" << false << "File type error!";
        QTest::newRow("AP image as firmware") << "firmware"
                                              << "ap" << false << "File type error!";
        QTest::newRow("AP image as kernel") << "kernel"
                                            << "ap" << false << "File type error!";
        QTest::newRow("no such file") << "ap"
                                      << "" << false << "cannot be read";
        QTest::newRow("damaged body") << "ap"
                                      << "ap" << true << "damaged";
    }

    void badImageIsRefusedBeforeAnyUpload()
    {
        QFETCH(QString, kind);
        QFETCH(QString, imageType);
        QFETCH(bool, damaged);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.10"}), qPrintable(sim.error()));
        QTemporaryDir dir;
        QString path = dir.filePath("missing.img");
        if (!imageType.isEmpty()) {
            ImageOptions o;
            o.type = imageType;
            path = makeImage(dir, o);
            QVERIFY(!path.isEmpty());
        }
        if (damaged) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() - 1);
            f.putChar('\x5a');
        }
        QxciRun r = runQxci({"upgrade", "--kind", kind, path, "--all"});
        QVERIFY2(r.exitCode == 2, r.what());
        QVERIFY2(r.err.contains(message.toUtf8()), r.what());
        QCOMPARE(changeRequests(sim.control()), 0);
    }
};

QTEST_GUILESS_MAIN(TestQxciCli)
#include "tst_qxci_cli.moc"
