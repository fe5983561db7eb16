// Uploads that do not run to their end: a stop from the progress callback in
// every phase ends the call at once and leaves the module's old image, and an
// upload that broke goes on where it stopped the next time.
#include "client_fixture.h"
#include "image_maker.h"
#include "sim_process.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qxtest;
using Clock = std::chrono::steady_clock;

namespace {

const QString kIp = QStringLiteral("127.0.0.10");
constexpr int kImageBody = 16 * 1024 * 1024 - 128;

// What the progress callback does: stop once `stopAtBytes` are acknowledged
// (0: never by itself), or as soon as `stop` is set from outside. It notes
// when it first answered 0 and the longest time between two calls.
struct Progress
{
    std::atomic<bool> stop{false};
    uint32_t stopAtBytes = 0;
    QString silenceAt; // control socket: at stopAtBytes, the module falls silent instead
    Clock::time_point stoppedAt{};
    Clock::time_point lastCall{};
    Clock::duration longestGap{};
    uint32_t firstDone = UINT32_MAX;
};
Progress g_progress;

int32_t onProgress(uint32_t, uint32_t done, uint32_t, uint32_t)
{
    auto now = Clock::now();
    auto &p = g_progress;
    if (p.lastCall != Clock::time_point{})
        p.longestGap = std::max(p.longestGap, now - p.lastCall);
    p.lastCall = now;
    p.firstDone = std::min(p.firstDone, done);
    if (p.stopAtBytes && done >= p.stopAtBytes && !p.stop) {
        if (!p.silenceAt.isEmpty()) {
            SimControl control(p.silenceAt);
            control.silent(0, QStringLiteral("UploadData"));
            control.silent(0, QStringLiteral("UploadEnd"));
            p.stopAtBytes = 0;
            return 1;
        }
        p.stoppedAt = now;
        p.stop = true;
    }
    return p.stop ? 0 : 1;
}

void resetProgress()
{
    g_progress.stop = false;
    g_progress.stopAtBytes = 0;
    g_progress.silenceAt.clear();
    g_progress.stoppedAt = {};
    g_progress.lastCall = {};
    g_progress.longestGap = {};
    g_progress.firstDone = UINT32_MAX;
}

} // namespace

class TestClientBrokenUploads : public QObject
{
    Q_OBJECT

    SimProcess sim;
    QTemporaryDir images;

    uint32_t freshModule(const QStringList &extra = {})
    {
        sim.stop();
        if (!sim.start(QStringList{"--count", "1", "--first-ip", kIp, "--ap-stopped"} + extra)) {
            qWarning() << sim.error();
            return 0;
        }
        uint32_t h = attachAt(kIp);
        if (h && (dsc_Login(h, "") != QXCI_OK || dsc_LibSetProc(h, onProgress, 0) != QXCI_OK ||
                  dsc_LibSetUpgTimeout(h, 60000) != QXCI_OK))
            return 0;
        return h;
    }

    QJsonObject state() { return sim.control().module(0); }
    QString uploadState() { return state().value("upload").toObject().value("state").toString(); }
    int dataFrames()
    {
        return state().value("received").toObject().value("UploadData").toInt();
    }

    QString image(const QString &name, quint32 seed)
    {
        ImageOptions o;
        o.size = kImageBody;
        o.apName = name;
        o.seed = seed;
        return makeImage(images, o);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(images.isValid());
        QCOMPARE(dsc_SetSearchOpt(300, 1), QXCI_OK);
    }

    void stopEndsTheUploadAtOnce_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("silentOp"); // the module ignores this op
        QTest::addColumn<double>("stopAtShare"); // the callback stops there...
        QTest::addColumn<QString>("stopInState"); // ...or the test, once the dump shows this
        QTest::addColumn<bool>("began");

        QTest::newRow("while the begin waits for its answer")
            << QStringList{} << "UploadBegin" << 0.0 << "" << false;
        QTest::newRow("while blocks flow") << QStringList{} << "" << 0.4 << "" << true;
        QTest::newRow("while acknowledgements do not come")
            << QStringList{} << "UploadData" << 0.0 << "receiving" << true;
        QTest::newRow("while the module writes its flash")
            << QStringList{"--flash-rate", "2000000"} << "" << 0.0 << "writing" << true;
    }

    void stopEndsTheUploadAtOnce()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, silentOp);
        QFETCH(double, stopAtShare);
        QFETCH(QString, stopInState);
        QFETCH(bool, began);

        uint32_t h = freshModule(simArgs);
        QVERIFY(h);
        if (!silentOp.isEmpty())
            QVERIFY(sim.control().silent(0, silentOp));
        QString path = image("new.exe", 1);
        resetProgress();
        g_progress.stopAtBytes = uint32_t(stopAtShare * (kImageBody + 128));

        std::atomic<int32_t> rc{0};
        std::atomic<bool> ended{false};
        Clock::time_point endedAt{};
        std::thread upload([&] {
            rc = dsc_UpgradeAP(h, path.toLocal8Bit());
            endedAt = Clock::now();
            ended = true;
        });
        if (stopAtShare == 0) {
            // The test stops it: once the module is in the phase, or after
            // a while in the begin.
            QElapsedTimer wait;
            wait.start();
            while (!ended && wait.elapsed() < 20000 &&
                   (stopInState.isEmpty() ? wait.elapsed() < 500 : uploadState() != stopInState))
                QThread::msleep(20);
            QThread::msleep(200);
            g_progress.stoppedAt = Clock::now();
            g_progress.stop = true;
        }
        upload.join();
        QCOMPARE(rc.load(), QXCI_E_USER_BREAK);
        QVERIFY(g_progress.stoppedAt != Clock::time_point{});
        auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - g_progress.stoppedAt)
                .count();
        const auto gapMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(g_progress.longestGap).count();
        qInfo("stop to return: %lld ms; longest time between callbacks: %lld ms",
              qlonglong(tookMs), qlonglong(gapMs));
        // 200 ms on an idle machine; slack for one loaded by other work.
        QVERIFY2(tookMs < 500, qPrintable(QString::number(tookMs)));
        QVERIFY2(gapMs < 300, qPrintable(QString::number(gapMs)));

        // Nothing was installed, not even once the write would have ended;
        // what came is kept for a retry of the same image.
        QThread::msleep(began ? 1000 : 100);
        auto s = state();
        QCOMPARE(s.value("ap").toObject().value("name").toString(), QStringLiteral("demo.exe"));
        QCOMPARE(appliedCount(s, "UploadAbort"), began ? 1 : 0);
        if (began)
            QCOMPARE(uploadState(), QStringLiteral("kept"));
        // The session goes on: the caller starts the old AP again.
        if (!silentOp.isEmpty())
            QVERIFY(sim.control().clearFault(0, silentOp));
        QCOMPARE(dsc_RunOrStopUserAp(h, 1), QXCI_OK);
        QVERIFY(state().value("ap").toObject().value("running").toBool());
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
    }

    void brokenUploadGoesOnWhereItStopped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("share"); // acknowledged when it breaks
        QTest::newRow("stopped") << "stop" << 0.8;
        QTest::newRow("stopped early") << "stop" << 0.4;
        QTest::newRow("stopped, and the client logged out and came back") << "again" << 0.8;
        QTest::newRow("link lost") << "silent" << 0.8;
    }

    void brokenUploadGoesOnWhereItStopped()
    {
        QFETCH(QString, how);
        QFETCH(double, share);
        uint32_t h = freshModule();
        QVERIFY(h);
        QString path = image("new.exe", 2);
        resetProgress();
        g_progress.stopAtBytes = uint32_t(share * (kImageBody + 128));
        if (how == "silent") {
            g_progress.silenceAt = sim.controlPath();
            QCOMPARE(dsc_LibSetUpgTimeout(h, 3000), QXCI_OK);
        }
        int32_t first = dsc_UpgradeAP(h, path.toLocal8Bit());
        QCOMPARE(first, how == "silent" ? QXCI_E_NETWORK : QXCI_E_USER_BREAK);
        const int blocks = state().value("upload").toObject().value("blocks").toInt();
        QVERIFY(blocks > 0);
        if (how == "again") {
            QCOMPARE(dsc_Logout(h), QXCI_OK);
            dsc_Detach(h);
            h = attachAt(kIp);
            QVERIFY(h);
            QCOMPARE(dsc_Login(h, ""), QXCI_OK);
            QCOMPARE(dsc_LibSetProc(h, onProgress, 0), QXCI_OK);
        }
        if (how == "silent") {
            QVERIFY(sim.control().clearFault(0, "UploadData"));
            QVERIFY(sim.control().clearFault(0, "UploadEnd"));
            QCOMPARE(dsc_LibSetUpgTimeout(h, 60000), QXCI_OK);
        }

        QVERIFY(sim.control().resetCounters());
        resetProgress();
        QCOMPARE(dsc_UpgradeAP(h, path.toLocal8Bit()), QXCI_OK);
        const int sent = dataFrames();
        qInfo("second attempt: %d of %d blocks sent", sent, blocks);
        // At 80 %: at most a quarter of the image again.
        QVERIFY2(sent <= int((1.05 - share) * blocks),
                 qPrintable(QStringLiteral("%1 of %2").arg(sent).arg(blocks)));
        // The progress goes on from what the module held.
        QVERIFY(g_progress.firstDone >= uint32_t((share - 0.1) * (kImageBody + 128)));
        QCOMPARE(state().value("ap").toObject().value("name").toString(), QStringLiteral("new.exe"));
        dsc_Detach(h);
    }

    // Another image starts from zero; a file that only looks like the held
    // image (its header, but another end) is refused, and nothing installed.
    void onlyTheSameImageGoesOn()
    {
        uint32_t h = freshModule();
        QVERIFY(h);
        QString a = image("first.exe", 3);
        QString b = image("second.exe", 4);
        resetProgress();
        g_progress.stopAtBytes = uint32_t(0.8 * (kImageBody + 128));
        QCOMPARE(dsc_UpgradeAP(h, a.toLocal8Bit()), QXCI_E_USER_BREAK);
        const int blocks = state().value("upload").toObject().value("blocks").toInt();

        QVERIFY(sim.control().resetCounters());
        resetProgress();
        QCOMPARE(dsc_UpgradeAP(h, b.toLocal8Bit()), QXCI_OK);
        QVERIFY(dataFrames() >= blocks);
        QCOMPARE(state().value("ap").toObject().value("name").toString(),
                 QStringLiteral("second.exe"));

        // Broken again, then the same header with a changed end.
        QCOMPARE(dsc_RunOrStopUserAp(h, 0), QXCI_OK);
        resetProgress();
        g_progress.stopAtBytes = uint32_t(0.8 * (kImageBody + 128));
        QCOMPARE(dsc_UpgradeAP(h, a.toLocal8Bit()), QXCI_E_USER_BREAK);
        QFile f(a);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() - 1000));
        QByteArray tail = f.read(1);
        QVERIFY(f.seek(f.size() - 1000));
        f.write(QByteArray(1, char(tail[0] ^ 0x5a)));
        f.close();
        QVERIFY(sim.control().resetCounters());
        resetProgress();
        QCOMPARE(dsc_UpgradeAP(h, a.toLocal8Bit()), QXCI_E_FILE_CORRUPT);
        QCOMPARE(state().value("ap").toObject().value("name").toString(),
                 QStringLiteral("second.exe"));
        dsc_Detach(h);
    }

    void cleanupTestCase() { sim.stop(); }
};

QTEST_GUILESS_MAIN(TestClientBrokenUploads)
#include "tst_client_broken_uploads.moc"
