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
        qint64 rss = -1;
        QFile status(QString("/proc/%1/status").arg(p.processId()));
        if (int(answers.size()) == count && status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    rss = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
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
};

QTEST_GUILESS_MAIN(TestSimMemory)
#include "tst_sim_memory.moc"
