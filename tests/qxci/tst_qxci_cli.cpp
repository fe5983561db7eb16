// qxci against the simulator: search and get, targets, set from files,
// parallel upgrades with canary, failure limit and retry, reset, the audit
// log, credentials files, JSON output, and input that is refused before any
// module is touched.
#include "image_maker.h"
#include "qxci_files.h"
#include "qxci_runner.h"
#include "sim_process.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace qxtest;

namespace {

// Requests that would change a module: logins, sets, saves and uploads,
// over every module of the simulator.
int changeRequests(SimControl &control)
{
    // Sums, over every module in the simulator's dump, the counters of received requests whose
    // names begin with Login, Set, Save, Upload or Clear. For example, SetNetmask, SaveAndRestart
    // and UploadBegin all count. Reads are not counted, so a result of 0 means no module got
    // anything that could change it, not even a login.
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
    // A request the module never got has no key in "received", and QJsonValue::toInt turns the
    // missing value into 0.
    return control.module(module).value("received").toObject().value(op).toInt();
}

} // namespace

// Each test starts its own simulator through SimProcess and runs qxci against it. A module's MAC
// is macOf of its index and ends in index + 1. Its default address counts up from --first-ip. Exit
// code 2 marks input refused before any module is touched, and 1 marks a run in which some module
// failed.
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
        // Element i of the search output is compared with element i of the get output, so both
        // commands must list the modules in the same order. get writes JSON by default, without
        // --json.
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
            // get's port2.speed must equal "baud" of the second entry in the simulator's ports
            // array.
            QCOMPARE(s["port2.speed"].toInt(), m["ports"].toArray()[1].toObject()["baud"].toInt());
        }
        QCOMPARE(found[1].toObject()["name"].toString(), QStringLiteral("Pump 2"));
        QVERIFY(found[2].toObject()["passwordRequired"].toBool());
        // "assword" matches both "Password" and "password". The get output must carry neither the
        // password value nor any password field.
        QVERIFY(!get.out.contains("secret") && !get.out.contains("assword"));

        // 02:51:58:00:00:02 is module 1 at 127.0.0.11. CSV output for one target is a header line
        // plus one row.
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
        // The message for an unknown option must contain the option's name.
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
        // "old" and "new" hold only the fields that differ, with the speed as a number in JSON.
        QCOMPARE(first["old"].toObject(),
                 QJsonObject({{"name", "Module-1"}, {"port1.speed", 9600}}));
        QCOMPARE(first["new"].toObject(),
                 QJsonObject({{"name", "Pump-1"}, {"port1.speed", 115200}}));
        QVERIFY(plan[macOf(1)]["old"].toObject().isEmpty());
        QVERIFY(plan[macOf(1)]["new"].toObject().isEmpty());
        // A dry run reads modules but sends no request that could change one, and the simulator
        // still holds the old name.
        QCOMPARE(changeRequests(sim.control()), 0);
        QCOMPARE(sim.control().module(0)["name"].toString(), QStringLiteral("Module-1"));

        QxciRun text = runQxci({"set", "--file", csv, "--dry-run"});
        QVERIFY2(text.exitCode == 0, text.what());
        // The text form prints one indented line per changed field, with old and new values in
        // quotes, numbers included.
        QVERIFY2(text.out.contains("  name: \"Module-1\" -> \"Pump-1\"\n"
                                   "  port1.speed: \"9600\" -> \"115200\"\n"),
                 text.what());
        QVERIFY2(text.out.contains("(Module-2): no change"), text.what());
    }

    void csvOfTwentyModulesIsAppliedAndReadBack()
    {
        SimProcess sim;
        // Twenty modules start. Module 6 has password "secret", the only password in the CSV
        // column, and its row is the only one that gives one.
        QVERIFY2(sim.start({"--count", "20", "--first-ip", "127.0.0.10", "--restart-delay-ms",
                            "200", "--module", "6:password=secret"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        QByteArray csv = "mac,name,ip,netmask,gateway,reportHost,reportPort,reportPeriod,"
                         "port2.flowControl,port1.parity,password\n";
        // For row i the name is zero-padded to two digits (i = 0 gives Pump-01), the IP is
        // 127.0.1.(10 + i) and the report port is 5000 + i. Only row 6 fills the password column.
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
        const QString log = auditLog(dir);
        // Eight modules are written at a time, and every one must succeed.
        QxciRun r = runQxci({"set", "--file", file, "--parallel", "8", "--log", log});
        QVERIFY2(r.exitCode == 0, r.what());
        QVERIFY(r.out.contains("set: 20 modules: 20 ok, 0 failed"));

        for (int i = 0; i < 20; ++i) {
            const QJsonObject m = sim.control().module(i);
            QCOMPARE(m["name"].toString(), QString("Pump-%1").arg(i + 1, 2, 10, QLatin1Char('0')));
            QCOMPARE(m["ip"].toString(), QString("127.0.1.%1").arg(10 + i));
            QCOMPARE(m["netmask"].toString(), QStringLiteral("255.255.0.0"));
            QCOMPARE(m["ipLocation"].toObject()["port"].toInt(), 5000 + i);
            // The simulator stores the CSV words as numbers. The test expects 2 for port 2's "SW
            // FlowCtrl" and 0x1B for port 1's line format after parity Even.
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

        // Per module a record before it is touched and one with what
        // changed, and never a password.
        const auto records = jsonLines(log);
        // There are 40 records: 20 modules with two each.
        QCOMPARE(records.size(), 40);
        QMap<QString, QStringList> results;
        for (const auto &rec : records) {
            QCOMPARE(rec["operation"].toString(), QStringLiteral("set"));
            // Every record of one invocation carries the same runId.
            QCOMPARE(rec["runId"], records.first()["runId"]);
            // Only the closing record of each module carries the new values and a positive
            // duration. The "started" record has neither.
            QVERIFY(rec["new"].toObject().contains("ip") || rec["result"] == "started");
            QVERIFY(rec["durationMs"].toInt() > 0 || rec["result"] == "started");
            results[rec["mac"].toString()] << rec["result"].toString();
        }
        QCOMPARE(results.size(), 20);
        for (const auto &r : results)
            QCOMPARE(r, (QStringList{"started", "ok"}));
        QFile raw(log);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray all = raw.readAll();
        // The raw log file is searched as well as the parsed records, so the password cannot
        // appear in any field.
        QVERIFY(!all.contains("secret"));
        QVERIFY(!records.last()["new"].toObject().contains("password"));
        QVERIFY(!r.out.contains("secret") && !r.err.contains("secret"));
    }

    void parallelUpgradeRetriesOnlyTheFailedModule()
    {
        SimProcess sim;
        // Thirty-two modules start. Module 9 answers UploadEnd with -9, so its upload fails only
        // after the image has been sent.
        QVERIFY2(sim.start({"--count", "32", "--first-ip", "127.0.0.10", "--restart-delay-ms",
                            "300", "--fault", "9:UploadEnd=-9"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString image = newKernelImage(dir);
        QVERIFY(!image.isEmpty());
        const QString log = auditLog(dir);
        QxciRun r = runQxci({"upgrade", "--kind", "kernel", image, "--all", "--parallel", "8",
                             "--canary", "1", "--json", "--log", log});
        // One failed module makes the exit code 1 even though the other 31 succeed.
        QVERIFY2(r.exitCode == 1, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results.size(), 32);
        for (int i = 0; i < 32; ++i) {
            const QJsonObject res = results[macOf(i)];
            const QJsonObject m = sim.control().module(i);
            if (i == 9) {
                QCOMPARE(res["result"].toString(), QStringLiteral("failed"));
                QVERIFY(res["error"].toString().contains("-9"));
                // 0x02010000 and 0x02050000 are the simulator's kernel values that the output
                // shows as "2.1" and "2.5". Module 9 must stay on the old kernel.
                QCOMPARE(m["kernel"].toInt(), 0x02010000);
            } else {
                QCOMPARE(res["result"].toString(), QStringLiteral("ok"));
                QCOMPARE(res["new"].toObject()["kernelVersion"].toString(), QStringLiteral("2.5"));
                QCOMPARE(m["kernel"].toInt(), 0x02050000);
            }
            QCOMPARE(res["old"].toObject()["kernelVersion"].toString(), QStringLiteral("2.1"));
        }
        // There are 64 lines: 32 modules, each with a started and an ended record.
        QCOMPARE(jsonLines(log).size(), 64); // started and ended
        // The JSON report from standard output is saved so --retry-failed can read which modules
        // failed.
        const QString report = writeFile(dir, "report.json", r.out);

        // The fault is cleared and the counters reset, so the UploadBegin counts checked below
        // come only from the retry.
        QVERIFY(sim.control().clearFault(9, "UploadEnd"));
        QVERIFY(sim.control().resetCounters());
        QxciRun retry = runQxci({"upgrade", "--kind", "kernel", image, "--retry-failed", report,
                                 "--json", "--log", log});
        QVERIFY2(retry.exitCode == 0, retry.what());
        // The retry touches only the module that failed, while the other 31 are left alone.
        QCOMPARE(retry.jsonArray().size(), 1);
        QCOMPARE(retry.jsonArray()[0].toObject()["mac"].toString(), macOf(9));
        QCOMPARE(sim.control().module(9)["kernel"].toInt(), 0x02050000);
        for (int i = 0; i < 32; ++i)
            QCOMPARE(received(sim.control(), i, "UploadBegin") > 0, i == 9);
        // The log has every run: 32 modules, then one, each started and ended.
        QCOMPARE(jsonLines(log).size(), 66);

        // Now every module runs the image: nothing is uploaded again.
        QVERIFY(sim.control().resetCounters());
        // --only-outdated compares each module's kernel with the image's. Every module is reported
        // as "skipped", with no login and no upload.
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
        // Module 0 refuses UploadBegin. With a canary of 1 it is the first to be upgraded, and its
        // failure must stop the other five before they begin.
        QVERIFY2(
            sim.start({"--count", "6", "--first-ip", "127.0.0.10", "--fault", "0:UploadBegin=-1"}),
            qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString image = newApImage(dir);
        QxciRun r = runQxci({"upgrade", "--kind", "ap", image, "--all", "--canary", "1",
                             "--parallel", "4", "--json"});
        QVERIFY2(r.exitCode == 1, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results.size(), 6);
        QCOMPARE(results[macOf(0)]["result"].toString(), QStringLiteral("failed"));
        // The modules that were never started received neither a login nor an UploadBegin.
        for (int i = 1; i < 6; ++i) {
            QCOMPARE(results[macOf(i)]["result"].toString(), QStringLiteral("not-started"));
            QCOMPARE(received(sim.control(), i, "UploadBegin"), 0);
            QCOMPARE(received(sim.control(), i, "Login"), 0);
        }

        // The retry takes up the failed canary and every module never started.
        QTemporaryDir reports;
        const QString report = writeFile(reports, "report.json", r.out);
        QVERIFY(sim.control().clearFault(0, "UploadBegin"));
        // The retry takes up the failed module and every "not-started" one, so all six appear in
        // its report.
        QxciRun retry = runQxci({"upgrade", "--kind", "ap", image, "--retry-failed", report,
                                 "--parallel", "6", "--json"});
        QVERIFY2(retry.exitCode == 0, retry.what());
        QCOMPARE(byMac(retry.jsonArray()).size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(sim.control().module(i)["ap"].toObject()["version"].toInt(), 0x01050000);
    }

    // --max-failures: no upload starts once that many failed (one at a time,
    // so the count is exact).
    void maxFailuresStopsNewUploads()
    {
        SimProcess sim;
        // A fault with no index applies to every module, so every upload fails.
        QVERIFY2(
            sim.start({"--count", "4", "--first-ip", "127.0.0.10", "--fault", "UploadBegin=-1"}),
            qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString image = makeImage(dir, ImageOptions{});
        // With --parallel 1 only one upload runs at a time. The stop after two failures therefore
        // leaves exactly the last two as "not-started".
        QxciRun r = runQxci({"upgrade", "--kind", "ap", image, "--all", "--parallel", "1",
                             "--max-failures", "2", "--json"});
        QVERIFY2(r.exitCode == 1, r.what());
        QStringList results;
        int begun = 0;
        for (int i = 0; i < 4; ++i) {
            results << byMac(r.jsonArray())[macOf(i)]["result"].toString();
            // UploadBegin goes out more than once at first: count modules.
            begun += received(sim.control(), i, "UploadBegin") > 0 ? 1 : 0;
        }
        QCOMPARE(results, (QStringList{"failed", "failed", "not-started", "not-started"}));
        QCOMPARE(begun, 2);
    }

    // A new password is logged as "(changed)", never as its value.
    void newPasswordIsLoggedAsChanged()
    {
        SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "1", "--first-ip", "127.0.0.10", "--restart-delay-ms", "200"}),
            qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString file = writeFile(dir, "s.csv", "mac,name\n02:51:58:00:00:01,Pump\n");
        // The new password is read from a file. The file's trailing newline is part of what the
        // test writes.
        const QString secret = writeFile(dir, "new.txt", "Zq7-kept\n");
        const QString log = auditLog(dir);
        QxciRun r =
            runQxci({"set", "--file", file, "--new-password-file", secret, "--log", log, "--json"});
        QVERIFY2(r.exitCode == 0, r.what());
        QVERIFY(sim.control().module(0)["hasPassword"].toBool());
        const auto records = jsonLines(log);
        // There are two records: "started" and the final "ok".
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.last()["result"].toString(), QStringLiteral("ok"));
        QCOMPARE(records.last()["new"].toObject()["password"].toString(),
                 QStringLiteral("(changed)"));
        QCOMPARE(r.jsonArray()[0].toObject()["new"].toObject()["password"].toString(),
                 QStringLiteral("(changed)"));
        // The value must not appear in the log, standard output or standard error.
        for (const QByteArray &text : {readFile(log), r.out, r.err})
            QVERIFY(!text.contains("Zq7-kept"));
    }

    // reset waits for each module to come back and logs what changed.
    void resetWaitsAndLogsOldAndNew_data()
    {
        QTest::addColumn<int>("restartDelayMs");
        QTest::addColumn<QString>("timeoutS");
        QTest::addColumn<bool>("comesBack");
        // A 1.5 s restart within a 20 s limit comes back. A 4 s restart with a 1 s limit does not,
        // and the run exits 1 with a time-out error.
        QTest::newRow("back in time") << 1500 << "20" << true;
        QTest::newRow("not back within the time-out") << 4000 << "1" << false;
    }

    void resetWaitsAndLogsOldAndNew()
    {
        QFETCH(int, restartDelayMs);
        QFETCH(QString, timeoutS);
        QFETCH(bool, comesBack);
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--restart-delay-ms",
                            QString::number(restartDelayMs)}),
                 qPrintable(sim.error()));
        // The name and IP are changed directly in the simulator, so reset has differences to
        // report. The target is given by MAC because module 0 no longer sits on its first address.
        QVERIFY(sim.control().set(0, "name", "Pump"));
        QVERIFY(sim.control().set(0, "ip", "127.0.0.50"));
        QTemporaryDir dir;
        const QString log = auditLog(dir);
        QElapsedTimer t;
        t.start();
        QxciRun r = runQxci({"reset", "02:51:58:00:00:01", "--yes", "--json", "--log", log,
                             "--restart-timeout", timeoutS});
        QVERIFY2(r.exitCode == (comesBack ? 0 : 1), r.what());
        const QJsonObject res = r.jsonArray()[0].toObject();
        const QJsonObject rec = jsonLines(log).last();
        // In both rows the last log record and the JSON result agree.
        QCOMPARE(rec["result"], res["result"]);
        if (!comesBack) {
            QVERIFY2(res["error"].toString().contains("did not come back within 1 s"), r.what());
            return;
        }
        // The elapsed time is at least the restart delay, which shows qxci waited for the module
        // to come back.
        QVERIFY(t.elapsed() >= restartDelayMs);
        QCOMPARE(sim.control().module(0)["restarts"].toInt(), 1);
        for (const QJsonObject &o : {res, rec}) {
            // Reset brings back "Module-1" and the first IP. Old and new list only the two fields
            // that changed.
            QCOMPARE(o["old"].toObject(), QJsonObject({{"name", "Pump"}, {"ip", "127.0.0.50"}}));
            QCOMPARE(o["new"].toObject(),
                     QJsonObject({{"name", "Module-1"}, {"ip", "127.0.0.10"}}));
        }
    }

    // With --json, standard output holds JSON and nothing else.
    void jsonOutputIsOnlyJson_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each of these commands must write only a JSON array with one entry per module. The get
        // row has no --json because get writes JSON by default.
        QTest::newRow("locate") << QStringList{"locate", "--all", "--seconds", "1", "--json"};
        QTest::newRow("search") << QStringList{"search", "--json"};
        QTest::newRow("get") << QStringList{"get", "--all"};
        QTest::newRow("clear-ap") << QStringList{"clear-ap", "--all", "--stop-ap", "--yes",
                                                 "--json"};
    }

    void jsonOutputIsOnlyJson()
    {
        QFETCH(QStringList, args);
        SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--restart-delay-ms", "200"}),
            qPrintable(sim.error()));
        QxciRun r = runQxci(args);
        QVERIFY2(r.exitCode == 0, r.what());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, r.what());
        QCOMPARE(doc.array().size(), 2);
    }

    // Each module logs in with its own password from a credentials file.
    void credentialsFileGivesEachModuleItsPassword_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The same two passwords are given in CSV and in JSON form. Module 2 has no password and
        // appears in neither.
        QTest::newRow("CSV") << "c.csv"
                             << QByteArray("mac,password\n02:51:58:00:00:01,alpha\n"
                                           "02:51:58:00:00:02,beta\n");
        QTest::newRow("JSON") << "c.json"
                              << QByteArray(R"([{"mac": "02:51:58:00:00:01", "password": "alpha"},
                                               {"mac": "02:51:58:00:00:02", "password": "beta"}])");
    }

    void credentialsFileGivesEachModuleItsPassword()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "3", "--first-ip", "127.0.0.10", "--restart-delay-ms", "200",
                            "--module", "0:password=alpha", "--module", "1:password=beta"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        // Without the file nothing is done: the modules need passwords.
        QxciRun none = runQxci({"clear-ap", "--all", "--stop-ap", "--yes"});
        // Without credentials the run exits 2, names --credentials in its message and sends no
        // request that could change a module.
        QVERIFY2(none.exitCode == 2 && none.err.contains("--credentials"), none.what());
        QCOMPARE(changeRequests(sim.control()), 0);

        const QString file = writeFile(dir, name, content);
        QxciRun r = runQxci({"clear-ap", "--all", "--stop-ap", "--yes", "--credentials", file});
        QVERIFY2(r.exitCode == 0, r.what());
        // Every module's AP name is cleared afterwards, including the one that needs no password.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sim.control().module(i)["ap"].toObject()["name"].toString(), QString());
        QVERIFY(!r.out.contains("alpha") && !r.err.contains("beta"));
    }

    // get's field names, and the nested form of the ports, are read by set.
    void portFieldsAreReadInEitherNaming_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // Four spellings must give the same plan. CSV ports[0] is zero-based, while the JSON ports
        // array names the port with a one-based "port": 1.
        QTest::newRow("CSV as get writes it")
            << "s.csv" << QByteArray("mac,port1.speed\n02:51:58:00:00:01,115200\n");
        QTest::newRow("CSV with array indexes")
            << "s.csv" << QByteArray("mac,ports[0].speed\n02:51:58:00:00:01,115200\n");
        QTest::newRow("JSON as get writes it")
            << "s.json" << QByteArray(R"([{"mac": "02:51:58:00:00:01", "port1.speed": 115200}])");
        QTest::newRow("JSON with a ports array")
            << "s.json"
            << QByteArray(
                   R"([{"mac": "02:51:58:00:00:01", "ports": [{"port": 1, "speed": 115200}]}])");
    }

    void portFieldsAreReadInEitherNaming()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "1", "--first-ip", "127.0.0.10"}), qPrintable(sim.error()));
        QTemporaryDir dir;
        QxciRun r =
            runQxci({"set", "--file", writeFile(dir, name, content), "--dry-run", "--json"});
        QVERIFY2(r.exitCode == 0, r.what());
        // Every form is reported under get's flat name, port1.speed.
        QCOMPARE(r.jsonArray()[0].toObject()["new"].toObject(),
                 QJsonObject({{"port1.speed", 115200}}));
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
        // A part with a leading zero, as in 010, is refused as an IP address.
        QTest::newRow("octal address")
            << "s.csv" << QByteArray("mac,ip\n02:51:58:00:00:01,010.0.0.1\n")
            << "s.csv:2: field \"ip\": Invalid IP address!";
        QTest::newRow("value the last port does not offer")
            << "s.csv" << QByteArray("mac,port2.flowControl\n02:51:58:00:00:01,HW FlowCtrl\n")
            << "s.csv:2: field \"port2.flowControl\": \"HW FlowCtrl\" is not offered";
        // Module index 2 is the TTL model in this simulator, so RS-232 is not offered on its port
        // 1.
        QTest::newRow("RS-232 on the TTL model")
            << "s.csv" << QByteArray("mac,port1.interface\n02:51:58:00:00:03,RS-232\n")
            << "s.csv:2: field \"port1.interface\": \"RS-232\" is not offered";
        // Only the field part of this message is checked, not its file and line prefix.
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
        // What the module itself would refuse in the middle of the record.
        QTest::newRow("netmask not contiguous")
            << "s.csv" << QByteArray("mac,name,netmask\n02:51:58:00:00:01,A,255.0.255.0\n")
            << "s.csv:2: field \"netmask\": Invalid netmask!";
        QTest::newRow("multicast address")
            << "s.csv" << QByteArray("mac,name,ip\n02:51:58:00:00:01,A,224.0.0.1\n")
            << "s.csv:2: field \"ip\": Invalid IP address!";
        QTest::newRow("reserved address")
            << "s.csv" << QByteArray("mac,name,ip\n02:51:58:00:00:01,A,240.0.0.1\n")
            << "s.csv:2: field \"ip\": Invalid IP address!";
        QTest::newRow("address in 0.0.0.0/8")
            << "s.csv" << QByteArray("mac,name,ip\n02:51:58:00:00:01,A,0.1.2.3\n")
            << "s.csv:2: field \"ip\": Invalid IP address!";
        QTest::newRow("gateway is the new address")
            << "s.csv" << QByteArray("mac,ip,gateway\n02:51:58:00:00:01,127.0.1.5,127.0.1.5\n")
            << "s.csv:2: field \"gateway\": Invalid gateway IP address!";
        // Two modules on one address.
        QTest::newRow("one new address for two records")
            << "s.csv"
            << QByteArray("mac,name,ip\n02:51:58:00:00:01,A,127.0.1.50\n"
                          "02:51:58:00:00:02,B,127.0.1.50\n")
            << "s.csv:2: field \"ip\": 127.0.1.50 is given to module 02:51:58:00:00:02 too, by ";
        QTest::newRow("address of a module the file does not name")
            << "s.csv" << QByteArray("mac,name,ip\n02:51:58:00:00:01,A,127.0.0.12\n")
            << "s.csv:2: field \"ip\": 127.0.0.12 is the address of module 02:51:58:00:00:03, "
               "which the file does not move away";
        // Module 2 is named in the file but its IP cell is empty, so it stays on 127.0.0.11.
        QTest::newRow("address of a module the file leaves on it")
            << "s.csv"
            << QByteArray("mac,name,ip\n02:51:58:00:00:01,A,127.0.0.11\n"
                          "02:51:58:00:00:02,B,\n")
            << "s.csv:2: field \"ip\": 127.0.0.11 is the address of module 02:51:58:00:00:02, "
               "which ";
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
        const QJsonArray before = sim.control().dump().value("modules").toArray();
        // Each file is tried both as a dry run and as a real set. Both must exit 2, print nothing
        // on standard output and say nothing was written. The message may carry the full path or
        // not.
        for (const QStringList &args : {QStringList{"set", "--file", file, "--dry-run"},
                                        QStringList{"set", "--file", file}}) {
            QxciRun r = runQxci(args);
            QVERIFY2(r.exitCode == 2, r.what());
            QVERIFY2(r.err.contains((dir.path() + "/" + message).toUtf8()) ||
                         r.err.contains(message.toUtf8()),
                     r.what());
            QVERIFY2(r.err.contains("nothing was written"), r.what());
            QVERIFY2(r.out.isEmpty(), r.what());
        }
        // Validation may read from modules, so only requests that could change a module are
        // counted. Then the listed settings are compared with the snapshot taken before.
        QCOMPARE(changeRequests(sim.control()), 0);
        // Reads count; the settings are as they were.
        const QJsonArray after = sim.control().dump().value("modules").toArray();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i)
            for (const char *key : {"name", "ip", "netmask", "gateway", "restarts"})
                QCOMPARE(after[i].toObject().value(key), before[i].toObject().value(key));
    }

    // Addresses that the file itself moves away are free for another record.
    void addressMovedAwayInTheSameFileIsAccepted()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.10"}), qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString file = writeFile(dir, "s.csv",
                                       "mac,ip\n02:51:58:00:00:01,127.0.0.11\n"
                                       "02:51:58:00:00:02,127.0.1.60\n");
        QxciRun r = runQxci({"set", "--file", file, "--dry-run", "--json"});
        QVERIFY2(r.exitCode == 0, r.what());
        QCOMPARE(r.jsonArray().size(), 2);
        QCOMPARE(changeRequests(sim.control()), 0);
    }

    // A module that refuses an operation anyway gets nothing more and no
    // save: it keeps every setting it had; the other module is written.
    void moduleRefusingAnOperationIsNotSaved()
    {
        SimProcess sim;
        // Module 0 refuses SetNetmask with -1 after passing validation.
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--restart-delay-ms", "200",
                            "--fault", "0:SetNetmask=-1"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString file = writeFile(dir, "s.csv",
                                       "mac,name,ip,netmask,port1.speed\n"
                                       "02:51:58:00:00:01,Pump-1,127.0.1.10,255.255.0.0,115200\n"
                                       "02:51:58:00:00:02,Pump-2,127.0.1.11,255.255.0.0,115200\n");
        const QString log = auditLog(dir);
        QxciRun r = runQxci({"set", "--file", file, "--log", log});
        QVERIFY2(r.exitCode == 1, r.what());
        QVERIFY2(r.out.contains("set: 2 modules: 1 ok, 1 failed"), r.what());

        // The refusing module keeps its name, IP, netmask and port speed. It is never sent
        // SetSerialIOCtl or SaveAndRestart and never restarts, but it is still logged out.
        const QJsonObject refused = sim.control().module(0);
        QCOMPARE(refused["name"].toString(), QStringLiteral("Module-1"));
        QCOMPARE(refused["ip"].toString(), QStringLiteral("127.0.0.10"));
        QCOMPARE(refused["netmask"].toString(), QStringLiteral("255.255.255.0"));
        QCOMPARE(refused["ports"].toArray()[0].toObject()["baud"].toInt(), 9600);
        QCOMPARE(refused["restarts"].toInt(), 0);
        QCOMPARE(received(sim.control(), 0, "SaveAndRestart"), 0);
        QCOMPARE(received(sim.control(), 0, "SetSerialIOCtl"), 0);
        QVERIFY(received(sim.control(), 0, "Logout") >= 1);

        // The failure of module 0 does not stop module 1 from being written.
        const QJsonObject written = sim.control().module(1);
        QCOMPARE(written["name"].toString(), QStringLiteral("Pump-2"));
        QCOMPARE(written["ip"].toString(), QStringLiteral("127.0.1.11"));

        // The log's lines are gathered into a QJsonArray so byMac can key them by MAC. The record
        // read for module 0 must be its failed one.
        const auto records = byMac([&] {
            QJsonArray a;
            for (const auto &rec : jsonLines(log))
                a.append(rec);
            return a;
        }());
        const QJsonObject failed = records.value(macOf(0));
        QCOMPARE(failed["result"].toString(), QStringLiteral("failed"));
        // The failed record has no new values. Its error names the refused step and says nothing
        // was saved.
        QVERIFY(failed["new"].toObject().isEmpty());
        QVERIFY2(failed["error"].toString().contains("set netmask"),
                 qPrintable(failed["error"].toString()));
        QVERIFY(failed["error"].toString().contains("nothing saved"));
    }

    void badImageIsRefusedBeforeAnyUpload_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("imageType"); // empty: no file
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("message");
        // Each row pairs the --kind given on the command line with the type of image built. An
        // empty type leaves the path pointing at a file that was never made.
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
            // The last byte is overwritten with 0x5A. The row relies on this changing the file, so
            // the image checks see it as damaged.
            f.seek(f.size() - 1);
            f.putChar('\x5a');
        }
        QxciRun r = runQxci({"upgrade", "--kind", kind, path, "--all"});
        // Every row is refused with exit code 2 before any module gets a login or upload.
        QVERIFY2(r.exitCode == 2, r.what());
        QVERIFY2(r.err.contains(message.toUtf8()), r.what());
        QCOMPARE(changeRequests(sim.control()), 0);
    }
};

// This runs the slots as a test program with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestQxciCli)
#include "tst_qxci_cli.moc"
