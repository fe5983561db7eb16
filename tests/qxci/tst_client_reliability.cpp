// The protocol on an unreliable or hostile network, over loopback: frames
// duplicated, reordered and lost by the simulator, and captured frames
// replayed by an attacker who also reads everything on the wire.
#include "client_fixture.h"
#include "image_maker.h"
#include "sim_process.h"

#include "proto/frame.h"
#include "proto/ops.h"

#include <QUdpSocket>
#include <QtTest>

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace qxtest;
using namespace qxci;

namespace {

// Everything that crosses loopback while it runs, as IPv4 packets.
class LoopbackCapture final
{
public:
    // Opens a packet socket for IPv4 and binds it to the loopback interface by index. The reader
    // thread starts only when both the socket and the bind succeed, so ok() is false exactly when
    // no thread runs. On Linux, packet sockets need the right to open raw sockets.
    LoopbackCapture()
    {
        // SOCK_DGRAM strips the link-layer header, so each stored buffer starts at the IPv4
        // header, which requests() relies on.
        fd_ = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = int(if_nametoindex("lo"));
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
        if (ok_)
            thread_ = std::thread([this] { run(); });
    }
    ~LoopbackCapture() { stop(); }
    bool ok() const { return ok_; }
    // Sets the flag the reader polls, joins the reader, then closes the descriptor. Closing after
    // the join keeps run() from reading a closed descriptor. Calling it twice, as the destructor
    // does after an explicit stop, does nothing more: the thread is no longer joinable and fd_ is
    // -1.
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // Raw bytes of every packet seen.
    QByteArray all() const
    {
        // Packets are joined with no separators, so the result is good only for searching bytes,
        // as the secret check does.
        std::lock_guard lock(mutex_);
        QByteArray out;
        for (const auto &p : packets_)
            out += p;
        return out;
    }
    // UDP payloads sent to the module port.
    QList<QByteArray> requests() const
    {
        std::lock_guard lock(mutex_);
        QList<QByteArray> out;
        // For each packet: skip it if shorter than an IPv4 header. The header length is ihl
        // counted in 32-bit words, so ihl 5 gives 20 bytes. Keep UDP packets long enough for a UDP
        // header, and return the payload after that header when the destination port is the module
        // port.
        for (const auto &p : packets_) {
            if (p.size() < int(sizeof(iphdr)))
                continue;
            auto ip = reinterpret_cast<const iphdr *>(p.constData());
            int ihl = ip->ihl * 4;
            if (ip->protocol != IPPROTO_UDP || p.size() < ihl + int(sizeof(udphdr)))
                continue;
            auto udp = reinterpret_cast<const udphdr *>(p.constData() + ihl);
            if (ntohs(udp->dest) == proto::kDefaultPort)
                out << p.mid(ihl + int(sizeof(udphdr)));
        }
        return out;
    }

private:
    void run()
    {
        // Holds any IPv4 packet, which is at most 65535 bytes, so recvfrom never truncates one.
        char buf[70000];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms timeout makes the loop re-check stop_ regularly, so stop() waits at most
            // about that long. A timeout or poll error simply loops again.
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t len = sizeof from;
            ssize_t n =
                recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) // loopback shows each packet twice
                continue;
            std::lock_guard lock(mutex_);
            packets_ << QByteArray(buf, int(n));
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    // Atomic because stop() writes it on the test thread while run() reads it on the reader
    // thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Mutable so that the const readers all() and requests() can lock it.
    mutable std::mutex mutex_;
    QList<QByteArray> packets_;
};

// Returns the bytes of the last captured request frame for op, or an empty array when none parses
// as one. Later matches overwrite earlier ones, so a retransmitted request yields its final copy.
QByteArray lastRequest(const QList<QByteArray> &requests, proto::Op op)
{
    QByteArray found;
    for (const auto &r : requests) {
        auto f =
            proto::parseFrame({reinterpret_cast<const uint8_t *>(r.constData()), size_t(r.size())});
        if (f && f->header.kind == proto::Kind::Request && f->header.op == uint16_t(op))
            found = r;
    }
    return found;
}

// Sends a captured frame again from a socket of our own; returns the status
// of the module's answer, or 0 when it stays silent.
int replay(const QByteArray &frame, const QString &moduleIp)
{
    // A socket of its own on an ephemeral port, so the replayed frame comes from a different
    // sender than the library.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        return 0;
    socket.writeDatagram(frame, QHostAddress(moduleIp), proto::kDefaultPort);
    // No answer within 500 ms counts as silence and returns 0. An answer that does not parse also
    // returns 0, so 0 covers both cases.
    if (!socket.waitForReadyRead(500))
        return 0;
    QByteArray answer(int(socket.pendingDatagramSize()), 0);
    socket.readDatagram(answer.data(), answer.size());
    auto f = proto::parseFrame(
        {reinterpret_cast<const uint8_t *>(answer.constData()), size_t(answer.size())});
    return f ? f->header.status : 0;
}

} // namespace

class TestClientReliability : public QObject
{
    Q_OBJECT

private slots:
    // Short search window for every test here: 300, with 1 as the second option.
    void initTestCase() { QCOMPARE(dsc_SetSearchOpt(300, 1), QXCI_OK); }

    // Repeated and overtaking frames must not make a change happen twice.
    void everyChangeTakesEffectOnceUnderDuplicationAndReordering()
    {
        SimProcess sim;
        const int modules = 6;
        QVERIFY(sim.start({"--count", QString::number(modules), "--first-ip", "127.0.0.40",
                           "--duplicate", "30", "--reorder", "10", "--seed", "7",
                           "--restart-delay-ms", "300"}));
        // Each module goes through two rounds. First: set name, flag and FIFO, save, then reattach
        // at the same address after the restart. Second: factory default and save. Every change
        // must be applied exactly once despite duplicated frames.
        for (int i = 0; i < modules; ++i) {
            const QString ip = QStringLiteral("127.0.0.%1").arg(40 + i);
            uint32_t h = attachAt(ip);
            QVERIFY2(h, qPrintable(ip));
            QCOMPARE(dsc_Login(h, ""), QXCI_OK);
            QCOMPARE(dsc_SetName(h, "Once"), QXCI_OK);
            QCOMPARE(dsc_SetSDKDevFlag(h, 1), QXCI_OK);
            QCOMPARE(dsc_SetSerialFIFO(h, 1, 0), QXCI_OK);
            QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
            QCOMPARE(dsc_Logout(h), QXCI_OK);
            dsc_Detach(h);
            h = reattachAfterRestart(ip);
            QVERIFY(h);
            QCOMPARE(dsc_Login(h, ""), QXCI_OK);
            QCOMPARE(dsc_SetToFactoryDefault(h), QXCI_OK);
            QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
            QCOMPARE(dsc_Logout(h), QXCI_OK);
            dsc_Detach(h);
        }
        int received = 0, applied = 0;
        for (int i = 0; i < modules; ++i) {
            QJsonObject m;
            // Waits up to 5 s until both restarts are done and none is under way, since the second
            // restart follows the last logout and the counters must be final.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    m = sim.control().module(i);
                    return m.value("restarts").toInt() == 2 && !m.value("restarting").toBool();
                },
                5000));
            for (const char *op :
                 {"SetName", "SetSDKDevFlag", "SetSerialFIFO", "SetToFactoryDefault"})
                QCOMPARE(appliedCount(m, op), 1);
            QCOMPARE(appliedCount(m, "SaveAndRestart"), 2);
            // Factory default brings back the name the simulator gave module i+1, so "Once" leaves
            // no trace.
            QCOMPARE(m.value("name").toString(), QStringLiteral("Module-%1").arg(i + 1));
            // "received" counts every copy the module got; appliedCount counts only those that
            // took effect. Summed over these four operations, received > applied proves at least
            // one duplicate arrived and was absorbed. SetToFactoryDefault is left out of the sum.
            for (const char *op : {"SetName", "SetSDKDevFlag", "SetSerialFIFO", "SaveAndRestart"}) {
                received += m.value("received").toObject().value(op).toInt();
                applied += appliedCount(m, op);
            }
        }
        QVERIFY2(received > applied,
                 "the simulator duplicated no request: the test proved nothing");
        // The simulator's own counters confirm that frames were both duplicated and delayed during
        // the run.
        const auto impairment = sim.control().impairment();
        QVERIFY2(impairment.value("duplicated").toInt() > 0 &&
                     impairment.value("delayed").toInt() > 0,
                 "frames were neither duplicated nor reordered");
    }

    // Uploads a 1.5 MB AP image to a module whose AP is stopped, with --loss 10 and --reorder 5
    // under seed 3. It checks that the new AP's name is installed and that loss and delay actually
    // happened during the transfer.
    void uploadSurvivesLoss()
    {
        QTemporaryDir dir;
        QString image = makeImage(
            dir, {"--type", "ap", "--size", "1500000", "--ap-name", "lossy.exe"}, "lossy.ap");
        QVERIFY(!image.isEmpty());
        SimProcess sim;
        QVERIFY(sim.start({"--first-ip", "127.0.0.50", "--ap-stopped", "--loss", "10", "--reorder",
                           "5", "--seed", "3"}));
        uint32_t h = attachAt(QStringLiteral("127.0.0.50"));
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_UpgradeAP(h, image.toLocal8Bit()), QXCI_OK);
        QCOMPARE(sim.control().module(0).value("ap").toObject().value("name").toString(),
                 QStringLiteral("lossy.exe"));
        const auto impairment = sim.control().impairment();
        QVERIFY2(impairment.value("lost").toInt() > 0 && impairment.value("delayed").toInt() > 0,
                 "no frame was lost or reordered: the upload met no loss");
        dsc_Detach(h);
    }

    // Logs in, changes the password and private key and sets a name while capturing loopback. It
    // then sends the captured SetName and Login frames again from another socket and checks the
    // module's answers and counters. Finally it checks that no secret appears in the captured
    // bytes, although the name does.
    void capturedFramesGiveAwayNothingAndReplaysAreRefused()
    {
        const QString ip = QStringLiteral("127.0.0.60");
        const QByteArray oldPassword = "Alpha-pass-1", newPassword = "Bravo-pass-2",
                         privateKey = "Charlie-key-3";
        SimProcess sim;
        QVERIFY(sim.start({"--first-ip", ip, "--password", QString::fromLatin1(oldPassword)}));
        LoopbackCapture capture;
        QVERIFY(capture.ok());
        uint32_t h = attachAt(ip);
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, oldPassword), QXCI_OK);
        QCOMPARE(dsc_SetPassword(h, newPassword), QXCI_OK);
        QCOMPARE(dsc_SetPrivateKey(h, privateKey), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "Captured"), QXCI_OK);
        // The capture runs on its own thread, so this waits until the SetName request has been
        // stored before reading the list.
        QTRY_VERIFY(!lastRequest(capture.requests(), proto::Op::SetName).isEmpty());
        auto requests = capture.requests();
        QByteArray login = lastRequest(requests, proto::Op::Login);
        QByteArray setName = lastRequest(requests, proto::Op::SetName);
        QVERIFY(!login.isEmpty() && !setName.isEmpty());
        auto before = sim.control().module(0);
        // Baseline taken before any replay, so later counts can be compared with it.
        QCOMPARE(appliedCount(before, "SetName"), 1);

        // The repeat of the session's last request gets the stored answer, and
        // nothing happens again.
        QCOMPARE(replay(setName, ip), QXCI_OK);
        // After a later request it is stale: dropped.
        QCOMPARE(dsc_SetSDKDevFlag(h, 1), QXCI_OK);
        // 0 means the module stayed silent and dropped the stale frame.
        QCOMPARE(replay(setName, ip), 0);
        // A login frame's challenge was used once and is gone.
        QCOMPARE(replay(login, ip), QXCI_E_NOT_LOGGED_IN);
        // After the logout the session is over: no success for the replay.
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        // Only a non-OK answer is required here; silence (0) or any error status both pass.
        QVERIFY(replay(setName, ip) != QXCI_OK);
        auto after = sim.control().module(0);
        QCOMPARE(appliedCount(after, "SetName"), 1);
        // The replayed login produced no new login on the module.
        QCOMPARE(appliedCount(after, "Login"), appliedCount(before, "Login"));
        // No session is left open on the module after the logout.
        QCOMPARE(after.value("sessions").toInt(), 0);

        // Stops the capture before reading, so the packet list stops growing and the socket is
        // closed.
        capture.stop();
        QByteArray wire = capture.all();
        // More than 1000 captured bytes shows real traffic was seen, so the absence of the secrets
        // means something.
        QVERIFY(wire.size() > 1000);
        for (const QByteArray &secret : {oldPassword, newPassword, privateKey})
            QVERIFY2(!wire.contains(secret), secret.constData());
        QVERIFY(wire.contains("Captured")); // the capture did see the traffic in clear
        dsc_Detach(h);
    }
};

QTEST_GUILESS_MAIN(TestClientReliability)
#include "tst_client_reliability.moc"
