// The test bed itself: from the workstation a broadcast Search reaches a
// module on its own subnet and one on another subnet, each answering the way
// a module does for its case, but not one behind the router; a unicast
// reaches the local one and, through the router, the routed one; total loss
// silences them until it is cleared, and the loss rule counts what it dropped.
#include "sim_process.h"
#include "test_bed.h"

#include "proto/frame.h"
#include "proto/ops.h"
#include "proto/payloads.h"

#include <QElapsedTimer>
#include <QMap>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

using namespace qxtest;
namespace proto = qxci::proto;

namespace {

// Sends at the protocol's retry times; answers may come until the window ends.
constexpr int kSendTimesMs[] = {0, 100, 300, 700};
// The last send goes out at 700 ms, which leaves 800 ms for answers to it before the window
// closes.
constexpr int kWindowMs = 1500;

struct Answer
{
    QHostAddress module;      // address in the Search answer
    QHostAddress destination; // where the answer was sent: us, or broadcast
};

// Builds a Search request frame with the adapter and target IPv4 addresses in network byte order.
// If the payload cannot be encoded, the size stays 0 and an empty array is returned.
QByteArray searchRequest(quint32 requestId, const QHostAddress &adapter, const QHostAddress &target)
{
    proto::FrameHeader header;
    header.kind = proto::Kind::Request;
    header.op = uint16_t(proto::Op::Search);
    header.requestId = requestId;
    header.adapter = qToBigEndian(adapter.toIPv4Address());
    proto::SearchRequest request;
    request.targetIp = qToBigEndian(target.toIPv4Address());
    uint8_t payload[16];
    const auto payloadSize = proto::encode(request, payload);
    // The frame buffer holds the header plus the whole 16-byte payload buffer, so it fits any
    // payload that encode wrote into it.
    uint8_t frame[proto::kHeaderSize + sizeof payload];
    const size_t size =
        payloadSize ? proto::encodeFrame(header, std::span(payload, *payloadSize), nullptr, frame)
                    : 0;
    return QByteArray(reinterpret_cast<const char *>(frame), qsizetype(size));
}

// The Search answer in a datagram, when it is one to our request.
std::optional<Answer> readAnswer(const QNetworkDatagram &datagram, quint32 requestId)
{
    const QByteArray data = datagram.data();
    const auto frame = proto::parseFrame(
        std::span(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())));
    // Any frame that is not a successful Search reply carrying our request id is ignored,
    // including answers to earlier searches that are still in flight.
    if (!frame || frame->header.kind != proto::Kind::Reply ||
        frame->header.op != uint16_t(proto::Op::Search) || frame->header.requestId != requestId ||
        frame->header.status != 1)
        return std::nullopt;
    const auto answer = proto::decode<proto::SearchAnswer>(frame->payload);
    if (!answer)
        return std::nullopt;
    // The datagram's destination address tells whether the module answered the workstation
    // directly or by broadcast.
    return Answer{QHostAddress(qFromBigEndian(answer->ip)), datagram.destinationAddress()};
}

struct SearchResult
{
    // Keyed by the dotted address string, so the answers to the four retries of one request
    // collapse into a single entry.
    QMap<QString, Answer> answers; // first answer of each module, by its address
    bool sendFailed = false;
    QString sendError;
};

} // namespace

// The three simulators are started once in initTestCase and stopped in cleanupTestCase, and every
// test uses them.
class TestBedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void searchReachesModules_data();
    void searchReachesModules();
    void totalLossSilencesUntilCleared();
    void cleanupTestCase();

private:
    // Searches by sending to `to`: a broadcast out of the bridge interface, or
    // a unicast. Stops early once every module in `wanted` has answered, or
    // when a send fails.
    SearchResult search(const QHostAddress &to, const QHostAddress &target,
                        const QStringList &wanted = {});
    // Any string other than "local" or "remote" maps to Subnet::Routed. Index 0 is the address of
    // the simulator that startOnTestBed started on that subnet.
    QHostAddress moduleAddress(const QString &which) const
    {
        return bed_.moduleAddress(which == QLatin1String("local")    ? Subnet::Local
                                  : which == QLatin1String("remote") ? Subnet::Remote
                                                                     : Subnet::Routed);
    }

    TestBed bed_;
    SimProcess local_;
    SimProcess remote_;
    SimProcess routed_;
};

void TestBedTest::initTestCase()
{
    // A failed QVERIFY2 in initTestCase stops the whole run, so no test runs without the bed and
    // all three simulators.
    QVERIFY2(bed_.available(), "run through scripts/testbed run (ctest does)");
    QVERIFY2(local_.startOnTestBed(bed_, Subnet::Local, 1), qPrintable(local_.error()));
    QVERIFY2(remote_.startOnTestBed(bed_, Subnet::Remote, 1), qPrintable(remote_.error()));
    QVERIFY2(routed_.startOnTestBed(bed_, Subnet::Routed, 1), qPrintable(routed_.error()));
}

void TestBedTest::searchReachesModules_data()
{
    QTest::addColumn<QString>("to");       // "broadcast", or a module: "local", "remote", "routed"
    QTest::addColumn<QString>("module");   // the module that must answer
    QTest::addColumn<QString>("answerTo"); // "unicast", "broadcast"; "silent" not heard;
                                           // "" no route, no send

    QTest::newRow("broadcast: module on the workstation's subnet answers by unicast") << "broadcast"
                                                                                      << "local"
                                                                                      << "unicast";
    QTest::newRow("broadcast: module on another subnet answers by broadcast") << "broadcast"
                                                                              << "remote"
                                                                              << "broadcast";
    QTest::newRow("unicast to a module on the workstation's subnet") << "local"
                                                                     << "local"
                                                                     << "unicast";
    // An empty answerTo means the send itself must fail, because the workstation has no route to
    // the other subnet.
    QTest::newRow("unicast to a module on another subnet: no route") << "remote"
                                                                     << "remote"
                                                                     << "";
    // The routed module shares the bridge, but its subnet lies behind the router, which does not
    // forward the broadcast.
    QTest::newRow("broadcast does not cross the router") << "broadcast"
                                                         << "routed"
                                                         << "silent";
    QTest::newRow("unicast through the router, answered the same way") << "routed"
                                                                       << "routed"
                                                                       << "unicast";
}

void TestBedTest::searchReachesModules()
{
    QFETCH(QString, to);
    QFETCH(QString, module);
    QFETCH(QString, answerTo);

    // A broadcast searches for any module by targeting AnyIPv4, while a unicast targets the very
    // module it is sent to.
    const bool broadcast = to == QLatin1String("broadcast");
    const QHostAddress destination =
        broadcast ? QHostAddress(QHostAddress::Broadcast) : moduleAddress(to);
    const QHostAddress target = broadcast ? QHostAddress(QHostAddress::AnyIPv4) : destination;
    const QString expected = moduleAddress(module).toString();

    // Passing the expected module lets the search stop as soon as it answers. For the silent row,
    // the search instead waits out the full 1500 ms window.
    const SearchResult result = search(destination, target, {expected});
    const QString heard = result.answers.keys().join(' ');
    // In the no-route row, the only outcomes checked are the failed send and the absence of any
    // answer.
    if (answerTo.isEmpty()) {
        QVERIFY2(result.sendFailed, "the workstation has a route to another subnet");
        QVERIFY2(result.answers.isEmpty(), qPrintable(heard));
        return;
    }
    QVERIFY2(!result.sendFailed, qPrintable(result.sendError));
    // Only the expected module must stay silent; the local and remote modules may still answer the
    // same broadcast.
    if (answerTo == QLatin1String("silent")) {
        QVERIFY2(!result.answers.contains(expected), qPrintable(heard));
        return;
    }
    QVERIFY2(result.answers.contains(expected), qPrintable(heard));
    // A module answers either to the broadcast address or to the workstation's own address, never
    // to another host.
    const QHostAddress answerDestination = answerTo == QLatin1String("broadcast")
                                               ? QHostAddress(QHostAddress::Broadcast)
                                               : bed_.workstationAddress();
    QCOMPARE(result.answers.value(expected).destination, answerDestination);
}

void TestBedTest::totalLossSilencesUntilCleared()
{
    const QString local = moduleAddress(QStringLiteral("local")).toString();
    const QString remote = moduleAddress(QStringLiteral("remote")).toString();
    const QHostAddress broadcast(QHostAddress::Broadcast);
    const QHostAddress any(QHostAddress::AnyIPv4);

    // With 100 % loss in each direction, no request reaches a module, so no answer can come back.
    QVERIFY2(bed_.impair(100), qPrintable(bed_.lastError()));
    // The guard clears the loss even when a QVERIFY2 returns early, so later tests do not run
    // impaired.
    auto clearLoss = qScopeGuard([this] { bed_.clear(); });
    // With no wanted list, the search runs the full window and sends all four requests.
    const SearchResult silent = search(broadcast, any);
    // Loss is on the wire: sending still succeeds, as with real loss.
    QVERIFY2(!silent.sendFailed, qPrintable(silent.sendError));
    QVERIFY2(silent.answers.isEmpty(), qPrintable(silent.answers.keys().join(' ')));
    // At least four drops are expected, one for each request sent at the kSendTimesMs times.
    QVERIFY2(bed_.droppedPackets() >= 4, "the loss rule counted fewer drops than requests sent");

    QVERIFY2(bed_.clear(), qPrintable(bed_.lastError()));
    // After clearing, both modules must answer again; the search ends as soon as both are heard.
    const SearchResult heard = search(broadcast, any, {local, remote});
    QVERIFY2(heard.answers.contains(local) && heard.answers.contains(remote),
             qPrintable(heard.answers.keys().join(' ')));
}

void TestBedTest::cleanupTestCase()
{
    local_.stop();
    remote_.stop();
    routed_.stop();
}

SearchResult TestBedTest::search(const QHostAddress &to, const QHostAddress &target,
                                 const QStringList &wanted)
{
    SearchResult result;
    // The socket binds to an ephemeral port on every IPv4 interface. A bind failure is reported as
    // a send failure with a "bind:" prefix.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) {
        result.sendFailed = true;
        result.sendError = QStringLiteral("bind: ") + socket.errorString();
        return result;
    }
    // Each search uses a fresh random request id, so readAnswer drops late answers to earlier
    // searches.
    const quint32 requestId = QRandomGenerator::global()->generate();
    QNetworkDatagram request(searchRequest(requestId, bed_.workstationAddress(), target), to,
                             proto::kDefaultPort);
    // The workstation has no default route: a broadcast names its interface.
    if (to == QHostAddress(QHostAddress::Broadcast))
        request.setInterfaceIndex(
            uint(QNetworkInterface::interfaceIndexFromName(TestBed::workstationInterface())));

    // An empty wanted list never counts as fully heard, so such a search always lasts until the
    // window ends.
    auto allHeard = [&] {
        if (wanted.isEmpty())
            return false;
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const QString &w) { return result.answers.contains(w); });
    };
    QElapsedTimer clock;
    clock.start();
    size_t sent = 0;
    // Each pass sends at most one request whose time has come, waits for data until the next send
    // time, then drains every pending datagram. For example, after the send at 0 it waits up to
    // 100 ms; after the fourth send at 700 it waits up to 800 ms, until the window ends at 1500.
    while (clock.elapsed() < kWindowMs && !allHeard()) {
        if (sent < std::size(kSendTimesMs) && clock.elapsed() >= kSendTimesMs[sent]) {
            // A failed write, such as a unicast with no route, ends the search at once with
            // whatever answers were already heard.
            if (socket.writeDatagram(request) < 0) {
                result.sendFailed = true;
                result.sendError = socket.errorString();
                break;
            }
            ++sent;
        }
        const qint64 nextSend =
            sent < std::size(kSendTimesMs) ? kSendTimesMs[sent] : qint64(kWindowMs);
        // The clamp keeps the timeout between 1 ms and the window length, so a pass that runs late
        // never hands Qt a zero or negative wait.
        socket.waitForReadyRead(int(std::clamp<qint64>(nextSend - clock.elapsed(), 1, kWindowMs)));
        while (socket.hasPendingDatagrams()) {
            const auto answer = readAnswer(socket.receiveDatagram(), requestId);
            // Only the first answer from each module is kept; later answers to the retries are
            // dropped.
            if (answer && !result.answers.contains(answer->module.toString()))
                result.answers.insert(answer->module.toString(), *answer);
        }
    }
    return result;
}

// The test runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBedTest)
#include "tst_testbed.moc"
