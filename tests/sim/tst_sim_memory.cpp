// Idle memory per module: many modules must fit in one simulator process.
#include "raw_client.h"
#include "sim_process.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace simtest;
using namespace qxci::proto;

namespace {
constexpr int kMaxBytesPerModule = 64 * 1024;

qint64 rssOf(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
} // namespace

class TestSimMemory : public QObject
{
    Q_OBJECT

private:
    // Resident bytes of a simulator with `count` modules once all answered a search.
    qint64 idleRss(int count)
    {
        const uint16_t port = freeUdpPort();
        QProcess p;
        p.start(qxtest::SimProcess::binary(),
                {"--count", QString::number(count), "--port", QString::number(port)});
        if (!p.waitForReadyRead(10000) || p.readLine().trimmed() != "ready")
            return -1;
        RawClient client(port);
        FrameHeader h = client.request(Op::Search, 77, {});
        client.sendRaw(RawClient::encode(h, bytesOf(SearchRequest{0, 100})), kBroadcast);
        auto answers = client.collect([](const Reply &r) { return r.header.requestId == 77; }, 500);
        qint64 rss = int(answers.size()) == count ? rssOf(p.processId()) : -1;
        p.terminate();
        p.waitForFinished(5000);
        return rss;
    }

private slots:
    void idleModulesAreSmall()
    {
        const qint64 one = idleRss(1);
        const qint64 many = idleRss(257);
        QVERIFY(one > 0 && many > 0);
        const qint64 perModule = (many - one) / 256;
        qInfo("idle RSS: %lld bytes with 1 module, %lld with 257: %lld bytes per module", one, many,
              perModule);
        QVERIFY2(perModule <= kMaxBytesPerModule, qPrintable(QString::number(perModule)));
    }

    // Searches that ask for the longest answer spread, each a new search,
    // faster than the modules answer them: the answers they hold back are
    // bounded, so memory stays where it was.
    void searchFloodCostsNoMemory()
    {
        const uint16_t port = freeUdpPort();
        QProcess p;
        p.start(qxtest::SimProcess::binary(), {"--count", "256", "--port", QString::number(port)});
        QVERIFY(p.waitForReadyRead(10000) && p.readLine().trimmed() == "ready");
        RawClient client(port);
        const auto search = bytesOf(SearchRequest{0, 65535});
        // Warm: every module answers once and its state is in place.
        client.sendRaw(
            RawClient::encode(client.request(Op::Search, 1, {}), bytesOf(SearchRequest{0, 50})),
            kBroadcast);
        QCOMPARE(
            int(client.collect([](const Reply &r) { return r.header.requestId == 1; }, 500).size()),
            256);
        const qint64 before = rssOf(p.processId());
        for (uint32_t id = 2; id < 5002; ++id) {
            client.sendRaw(RawClient::encode(client.request(Op::Search, id, {}), search),
                           kBroadcast);
            if (id % 500 == 0)
                QTest::qWait(5); // let the simulator keep up; the socket drops nothing then
        }
        QTest::qWait(1500); // every held answer has gone out
        const qint64 after = rssOf(p.processId());
        p.terminate();
        p.waitForFinished(5000);
        QVERIFY(before > 0 && after > 0);
        qInfo("simulator RSS: %lld KiB before 5000 searches, %lld KiB after", before / 1024,
              after / 1024);
        QVERIFY2(after - before <= 4 * 1024 * 1024, qPrintable(QString::number(after - before)));
    }
};

QTEST_GUILESS_MAIN(TestSimMemory)
#include "tst_sim_memory.moc"
