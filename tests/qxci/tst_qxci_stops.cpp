// qxci stopped in the middle: SIGINT during a parallel upgrade and during a
// set, once and twice; a failed upload. Every module touched is in the audit
// log with a start and an end, --retry-failed takes up exactly the others,
// and every module is left running its old or its new image.
#include "image_maker.h"
#include "qxci_files.h"
#include "qxci_runner.h"
#include "sim_process.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

using namespace qxtest;

namespace {

// A module reports kOldKernel until an upload succeeds and kNewKernel after it, as the checks
// below expect.
constexpr int kOldKernel = 0x02010000;
constexpr int kNewKernel = 0x02050000;

// Waits (bounded) until the log holds at least `count` "started" records.
bool waitForStarts(const QString &log, int count, int timeoutMs = 30000)
{
    // Rereads the whole log every 50 ms. It returns false on timeout, so the caller's QVERIFY
    // fails instead of hanging.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        int started = 0;
        for (const auto &r : jsonLines(log))
            started += r["result"].toString() == QLatin1String("started");
        if (started >= count)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Per MAC address: the results of its records in the log, in order.
QMap<QString, QStringList> logResults(const QString &log)
{
    // Records keep their order in the file. For example, a module that finished holds {"started",
    // "ok"}.
    QMap<QString, QStringList> out;
    for (const auto &r : jsonLines(log))
        out[r["mac"].toString()] << r["result"].toString();
    return out;
}

// Waits (bounded) until no module of the simulator is restarting.
bool settled(SimControl &control, int timeoutMs = 15000)
{
    // Polls the simulator every 100 ms. Module state read after this is no longer changing because
    // of a restart.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        bool any = false;
        for (const auto &m : control.dump().value("modules").toArray())
            any = any || m.toObject()["restarting"].toBool();
        if (!any)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Counts the requests of one kind that a module received. An operation the module never saw gives
// 0.
int received(const QJsonObject &module, const char *op)
{
    return module["received"].toObject()[QLatin1String(op)].toInt();
}

} // namespace

class TestQxciStops : public QObject
{
    Q_OBJECT

private slots:
    // One interrupt: the uploads in flight end (each module's flash write
    // takes 2 s), no new one starts, every record and the report are
    // written, and the retry uploads exactly the modules left over.
    void interruptedUpgradeEndsItsModulesAndIsRetried()
    {
        SimProcess sim;
        // With 24 modules and 8 uploads at a time, some modules have not started when the
        // interrupt comes.
        QVERIFY2(sim.start({"--count", "24", "--first-ip", "127.0.0.10", "--restart-delay-ms",
                            "300", "--flash-rate", "32768"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString image = newKernelImage(dir);
        QVERIFY(!image.isEmpty());
        const QString log = auditLog(dir);

        QxciProcess q;
        QVERIFY(q.start({"upgrade", "--kind", "kernel", image, "--all", "--parallel", "8", "--json",
                         "--log", log}));
        // The interrupt is sent only after 8 start records are in the log, so at least 8 modules
        // are touched.
        QVERIFY(waitForStarts(log, 8));
        QVERIFY(q.signal(SIGINT));
        const QxciRun r = q.finish(60000);
        // 130 is 128 plus the number of SIGINT, the usual exit code of a process ended by that
        // signal.
        QVERIFY2(r.exitCode == 130, r.what());
        QJsonParseError parse;
        const QJsonArray report = QJsonDocument::fromJson(r.out, &parse).array();
        QVERIFY2(parse.error == QJsonParseError::NoError, r.what());
        const auto results = byMac(report);
        // The report on stdout has one entry per module, including those never started.
        QCOMPARE(results.size(), 24);
        QVERIFY(settled(sim.control()));

        const auto records = jsonLines(log);
        const auto perMac = logResults(log);
        // Hex SHA-256 of the image, which every record must name. It is empty if the file cannot
        // be read.
        const QByteArray digest = [&] {
            QFile f(image);
            return f.open(QIODevice::ReadOnly)
                       ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                       : QByteArray();
        }();
        // All records must carry the run id of the first record, 16 characters long.
        const QString runId = records.value(0)["runId"].toString();
        QCOMPARE(runId.size(), 16);
        for (const auto &rec : records) {
            QCOMPARE(rec["runId"].toString(), runId);
            QVERIFY(!rec["user"].toString().isEmpty());
            QVERIFY(rec["version"].toString().startsWith("qxci "));
            QCOMPARE(rec["image"].toObject()["file"].toString(), QFileInfo(image).fileName());
            QCOMPARE(rec["image"].toObject()["sha256"].toString().toLatin1(), digest);
        }

        int touched = 0;
        for (int i = 0; i < 24; ++i) {
            const QJsonObject m = sim.control().module(i);
            const QString mac = macOf(i);
            const QString result = results[mac]["result"].toString();
            QVERIFY2(m["ap"].toObject()["running"].toBool(), qPrintable(mac));
            QVERIFY(m["kernel"].toInt() == kOldKernel || m["kernel"].toInt() == kNewKernel);
            // A module has the new kernel exactly when the report says "ok".
            QCOMPARE(m["kernel"].toInt() == kNewKernel, result == QLatin1String("ok"));
            // A Login marks a touched module. It has two records, "started" then its final result,
            // and that result matches the report.
            if (received(m, "Login") > 0) {
                ++touched;
                QCOMPARE(perMac[mac].size(), 2);
                QCOMPARE(perMac[mac][0], QStringLiteral("started"));
                QCOMPARE(perMac[mac][1], result);
                QVERIFY2(result == "ok" || result == "interrupted", qPrintable(result));
            } else {
                QCOMPARE(result, QStringLiteral("not-started"));
                QCOMPARE(perMac[mac], QStringList{"not-started"});
            }
        }
        // At least the 8 modules waited for and fewer than all 24.
        QVERIFY2(touched >= 8 && touched < 24, qPrintable(QString::number(touched)));

        // Counters are reset so that the applied counts below count only the retry.
        QVERIFY(sim.control().resetCounters());
        const QxciRun retry = runQxci({"upgrade", "--kind", "kernel", image, "--retry-failed", log,
                                       "--parallel", "16", "--json"});
        QVERIFY2(retry.exitCode == 0, retry.what());
        for (int i = 0; i < 24; ++i) {
            const QJsonObject m = sim.control().module(i);
            QCOMPARE(m["kernel"].toInt(), kNewKernel);
            const bool wasDone = results[macOf(i)]["result"].toString() == QLatin1String("ok");
            // Modules already done get no UploadBegin in the retry. Every other module gets
            // exactly one.
            QCOMPARE(m["applied"].toObject()["UploadBegin"].toInt(), wasDone ? 0 : 1);
        }
        QCOMPARE(
            retry.jsonArray().size(), 24 - touched + [&] {
                int interrupted = 0;
                for (const auto &res : report)
                    interrupted +=
                        res.toObject()["result"].toString() == QLatin1String("interrupted");
                return interrupted;
            }());
    }

    // One interrupt while the blocks still go out (every frame delayed):
    // each upload is abandoned, the module keeps its old AP, running again.
    void interruptAbandonsUploadsStillSending()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "4", "--first-ip", "127.0.0.10", "--reorder", "100"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        // A large AP image keeps the blocks going out long enough for the signal to arrive during
        // sending.
        const QString image = newApImage(dir, 16000000);
        QVERIFY(!image.isEmpty());
        const QString log = auditLog(dir);
        QxciProcess q;
        QVERIFY(q.start({"upgrade", "--kind", "ap", image, "--all", "--parallel", "4", "--json",
                         "--log", log}));
        // Every upload has begun: the signal comes while blocks go out.
        QElapsedTimer t;
        t.start();
        // Counts the modules that have received UploadBegin. It is polled for up to 30 s before
        // the signal.
        auto begun = [&] {
            int n = 0;
            for (const auto &m : sim.control().dump().value("modules").toArray())
                n += received(m.toObject(), "UploadBegin") > 0;
            return n;
        };
        while (begun() < 4 && t.elapsed() < 30000)
            QThread::msleep(20);
        QCOMPARE(begun(), 4);
        QVERIFY(q.signal(SIGINT));
        const QxciRun r = q.finish(60000);
        QVERIFY2(r.exitCode == 130, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results.size(), 4);
        int abandoned = 0;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject res = results[macOf(i)];
            const QJsonObject ap = sim.control().module(i)["ap"].toObject();
            QVERIFY(ap["running"].toBool());
            // An abandoned module keeps its old AP version. One that finished runs the new
            // version.
            if (res["result"].toString() == QLatin1String("interrupted")) {
                ++abandoned;
                QVERIFY2(res["error"].toString().contains("its AP runs again"), r.what());
                QCOMPARE(ap["version"].toInt(), 0x01000000);
            } else {
                QCOMPARE(res["result"].toString(), QStringLiteral("ok"));
                QCOMPARE(ap["version"].toInt(), 0x01050000);
            }
        }
        QVERIFY2(abandoned > 0, r.what());
        // Each of the 4 modules has exactly a start and an end record.
        QCOMPARE(jsonLines(log).size(), 8);
    }

    // A second interrupt ends at once; the log still closes every module
    // that was in flight and names every other one, so the retry finds all.
    void secondInterruptEndsAtOnceAndTheLogStaysWhole()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "8", "--first-ip", "127.0.0.10", "--restart-delay-ms", "300",
                            "--flash-rate", "8192"}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString image = newApImage(dir, 65536);
        const QString log = auditLog(dir);
        QxciProcess q;
        QVERIFY(q.start({"upgrade", "--kind", "ap", image, "--all", "--parallel", "4", "--json",
                         "--log", log}));
        QVERIFY(waitForStarts(log, 4));
        QVERIFY(q.signal(SIGINT));
        // The pause lets qxci start handling the first signal before the second one arrives.
        QThread::msleep(200);
        QVERIFY(q.signal(SIGINT));
        QElapsedTimer t;
        t.start();
        const QxciRun r = q.finish(10000);
        QVERIFY2(r.exitCode == 130, r.what());
        // The timer starts after the second signal. qxci must end within 3 s, well under the 10 s
        // that finish allows.
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(byMac(r.jsonArray()).size(), 8);

        const auto perMac = logResults(log);
        QCOMPARE(perMac.size(), 8);
        // Every module's last record closes it and none ends "ok", so no module is left open and
        // each one is retried.
        for (const auto &results : perMac) {
            QVERIFY(results.last() != QLatin1String("started"));
            QVERIFY(results.last() != QLatin1String("ok"));
        }
        // The modules cut off keep their session until it times out; the
        // retry starts each of them again.
        const QxciRun retry = runQxci(
            {"upgrade", "--kind", "ap", image, "--retry-failed", log, "--parallel", "8", "--json"},
            {}, 120000);
        QVERIFY2(retry.exitCode == 0, retry.what());
        QCOMPARE(retry.jsonArray().size(), 8);
        for (int i = 0; i < 8; ++i) {
            const QJsonObject ap = sim.control().module(i)["ap"].toObject();
            QCOMPARE(ap["version"].toInt(), 0x01050000);
            QVERIFY(ap["running"].toBool());
        }
    }

    // An interrupted set: the modules in flight are written, saved and read
    // back; the others are untouched; the retry writes exactly those.
    void interruptedSetIsRecordedAndRetried()
    {
        SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "16", "--first-ip", "127.0.0.10", "--restart-delay-ms", "1500"}),
            qPrintable(sim.error()));
        QTemporaryDir dir;
        // One CSV row per module, giving module i the name Line-(i+1).
        QByteArray csv = "mac,name\n";
        for (int i = 0; i < 16; ++i)
            csv += (macOf(i) + QString(",Line-%1\n").arg(i + 1)).toUtf8();
        const QString file = writeFile(dir, "names.csv", csv);
        const QString log = auditLog(dir);
        QxciProcess q;
        QVERIFY(q.start({"set", "--file", file, "--parallel", "4", "--json", "--log", log}));
        QVERIFY(waitForStarts(log, 4));
        // SIGTERM is expected to end qxci with the same code 130 as SIGINT.
        QVERIFY(q.signal(SIGTERM));
        const QxciRun r = q.finish(60000);
        QVERIFY2(r.exitCode == 130, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results.size(), 16);
        const auto perMac = logResults(log);
        int written = 0;
        for (int i = 0; i < 16; ++i) {
            const QJsonObject m = sim.control().module(i);
            const QString mac = macOf(i);
            const bool renamed = m["name"].toString() == QString("Line-%1").arg(i + 1);
            // A module was renamed exactly when it received a Login, so no module is left
            // half-written.
            QCOMPARE(received(m, "Login") > 0, renamed);
            if (renamed) {
                ++written;
                QCOMPARE(perMac[mac], (QStringList{"started", "ok"}));
            } else {
                QCOMPARE(perMac[mac], QStringList{"not-started"});
                QCOMPARE(results[mac]["result"].toString(), QStringLiteral("not-started"));
            }
        }
        QVERIFY2(written >= 4 && written < 16, qPrintable(QString::number(written)));

        QVERIFY(sim.control().resetCounters());
        const QxciRun retry =
            runQxci({"set", "--file", file, "--retry-failed", log, "--parallel", "16", "--json"});
        QVERIFY2(retry.exitCode == 0, retry.what());
        // The retry reports only the modules that the first run did not write.
        QCOMPARE(retry.jsonArray().size(), 16 - written);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(sim.control().module(i)["name"].toString(), QString("Line-%1").arg(i + 1));
        // Logins accepted (a request may come twice when an answer is late).
        int logins = 0;
        // The written modules' counters were reset, so they add nothing. Each retried module adds
        // one accepted Login, even if a request came twice.
        for (int i = 0; i < 16; ++i)
            logins += sim.control().module(i)["applied"].toObject()["Login"].toInt();
        QCOMPARE(logins, 16 - written);
    }

    // A download that fails after the AP was stopped starts it again.
    void failedUploadLeavesTheApRunning_data()
    {
        // A fault is an operation and the code it returns. The "1:" prefix below puts it on module
        // 1 only, leaving module 0 as the control.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::newRow("AP image refused at its end") << "ap"
                                                     << "UploadEnd=-9";
        QTest::newRow("kernel refused at its start") << "kernel"
                                                     << "UploadBegin=-1";
    }

    void failedUploadLeavesTheApRunning()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--fault", "1:" + fault}),
                 qPrintable(sim.error()));
        QTemporaryDir dir;
        ImageOptions o;
        o.type = kind;
        o.kernel = "2.5";
        o.apVersion = "1.5";
        const QString image = makeImage(dir, o);
        QVERIFY(!image.isEmpty());
        const QxciRun r = runQxci({"upgrade", "--kind", kind, image, "--all", "--json"});
        // Exit code 1 when a module failed without an interrupt.
        QVERIFY2(r.exitCode == 1, r.what());
        const auto results = byMac(r.jsonArray());
        QCOMPARE(results[macOf(1)]["result"].toString(), QStringLiteral("failed"));
        QVERIFY2(results[macOf(1)]["error"].toString().contains("its AP runs again"), r.what());
        const QJsonObject failed = sim.control().module(1);
        QVERIFY(failed["ap"].toObject()["running"].toBool());
        // The failed module keeps its old AP version.
        QCOMPARE(failed["ap"].toObject()["version"].toInt(), 0x01000000);
        // Two RunOrStopUserAp requests: one that stops the AP before the upload and one that runs
        // it again after the failure.
        QCOMPARE(received(failed, "RunOrStopUserAp"), 2);
        // The module without a fault upgrades normally, and its AP runs.
        QCOMPARE(results[macOf(0)]["result"].toString(), QStringLiteral("ok"));
        QVERIFY(sim.control().module(0)["ap"].toObject()["running"].toBool());
    }
};

QTEST_GUILESS_MAIN(TestQxciStops)
#include "tst_qxci_stops.moc"
