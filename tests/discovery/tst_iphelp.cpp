// The workstation's ARP and route tables, changed for real in a network
// namespace of the test's own and read back with `ip`: static ARP entries,
// host routes, what was there before, and every argument that must change
// nothing.
#include "iphelp.h"
#include "own_netns.h"

#include <QJsonObject>
#include <QTest>

#include <arpa/inet.h>
#include <net/if.h>

namespace {

// The adapter: a veth pair, "qxa" with 10.66.0.1/16, its peer up.
const QString kAdapter = QStringLiteral("qxa");
// Addresses are kept in network byte order, as inet_addr returns them.
const uint32_t kLocal = inet_addr("10.66.0.1");
// On the adapter's /16 but not an address of any adapter.
const uint32_t kNeighbourOnSubnet = inet_addr("10.66.0.2");
const uint32_t kModule = inet_addr("10.67.128.1"); // another subnet
// All ones. It serves as the /32 host mask and, in nothingChanges, as the broadcast address.
const uint32_t kHostMask = 0xFFFFFFFFu;
// An adapter that was there and is gone.
const uint32_t kGoneLocal = inet_addr("10.68.0.1");
// The first byte 0x02 has the group bit clear, so this is a unicast MAC.
const MacAddress kMac{0x02, 0x51, 0x58, 0x01, 0x00, 0x01};
const QString kMacText = QStringLiteral("02:51:58:01:00:01");

// Turns a network-order address into dotted text for ip arguments and comparisons.
QString text(uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    return QString::fromLatin1(inet_ntoa(a));
}

// The neighbour entry for `address` on the adapter, empty when none.
QJsonObject neighbour(uint32_t address)
{
    // Asks ip for the neighbour entry on the adapter and gets the rows back as a JSON array.
    const QJsonArray rows = qxtest::ipJson({QStringLiteral("neigh"), QStringLiteral("show"),
                                            text(address), QStringLiteral("dev"), kAdapter});
    // The first row, or an empty object, which the tests read as no entry.
    return rows.isEmpty() ? QJsonObject{} : rows.first().toObject();
}

// Routes of the main table to address/32.
QJsonArray hostRoutes(uint32_t address)
{
    // "exact" limits the output to routes whose prefix is address/32, leaving out covering network
    // routes.
    return qxtest::ipJson({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
                           QStringLiteral("main"), QStringLiteral("exact"),
                           text(address) + QStringLiteral("/32")});
}

// Every routing table, which deleteHostRoutesTakesEveryOne compares before and after.
const QStringList kAllRoutes = {QStringLiteral("route"), QStringLiteral("show"),
                                QStringLiteral("table"), QStringLiteral("all")};

// Every table there is, to show that a call changed nothing.
QByteArray snapshot()
{
    // The errors are ignored. A failed read gives empty bytes on both sides, so compare with care.
    QString error;
    QByteArray routes, neighbours;
    qxtest::runIp({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
                   QStringLiteral("all")},
                  error, &routes);
    qxtest::runIp({QStringLiteral("neigh"), QStringLiteral("show")}, error, &neighbours);
    // Routes and neighbours are joined in one buffer, so a single comparison covers both.
    return routes + "--\n" + neighbours;
}

void ip(const QString &command)
{
    QString error;
    // The command is split on spaces, so arguments cannot contain spaces.
    QVERIFY2(qxtest::runIp(command.split(QLatin1Char(' ')), error), qPrintable(error));
}

enum class Op { AddArp, DeleteArp, AddRoute, DeleteRoutes };

// Every field after op has a default. Aggregate initialisation fills them in order (address, mask,
// nextHop, local, mac), so a fifth value sets local.
struct Call
{
    Op op;
    uint32_t address; // module address or route destination
    uint32_t mask = kHostMask;
    uint32_t nextHop = kLocal;
    uint32_t local = kLocal;
    MacAddress mac = kMac;
};

// Dispatches one Call to the matching Iphelp method. The argument orders differ: deleteArpEntry
// takes local before mac, addArpEntry takes it after.
TableResult run(Iphelp &tables, const Call &c)
{
    switch (c.op) {
    case Op::AddArp:
        return tables.addArpEntry(c.address, c.mac, c.local);
    case Op::DeleteArp:
        return tables.deleteArpEntry(c.address, c.local, c.mac);
    case Op::AddRoute:
        return tables.addHostRoute(c.address, c.mask, c.nextHop, c.local, 1);
    case Op::DeleteRoutes:
        return tables.deleteHostRoutes(c.address);
    }
    // Reached only with an Op outside the enumerators.
    return TableResult::Failed;
}

} // namespace

// Lets QFETCH and addColumn carry Call and TableResult.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(TableResult)

class TestIphelp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        // Every change below happens in the test's own network namespace.
        QVERIFY2(qxtest::enterOwnNetworkNamespace(error), qPrintable(error));
        ip(QStringLiteral("link add qxa type veth peer name qxb"));
        ip(QStringLiteral("addr add 10.66.0.1/16 dev qxa"));
        ip(QStringLiteral("link set qxa up"));
        ip(QStringLiteral("link set qxb up"));
        ip(QStringLiteral("link add qxc type veth peer name qxd"));
        ip(QStringLiteral("addr add 10.68.0.1/16 dev qxc"));
        ip(QStringLiteral("link del qxc"));
        // Routes that nothing here may touch.
        ip(QStringLiteral("route add default via 10.66.0.2"));
        ip(QStringLiteral("route add 10.67.128.0/24 via 10.66.0.2"));
    }

    void cleanup()
    {
        // Each test starts from the tables initTestCase made.
        Iphelp tables;
        // Removes any host routes a test left for kModule, using the code under test itself.
        tables.deleteHostRoutes(kModule);
        QString error;
        // This route is added by deleteHostRoutesTakesEveryOne. Errors are ignored because it is
        // usually absent.
        qxtest::runIp(
            {QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("10.67.128.2/32")},
            error);
        // Flushes every neighbour state on the adapter, static ones included.
        qxtest::runIp({QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("dev"),
                       kAdapter, QStringLiteral("nud"), QStringLiteral("all")},
                      error);
    }

    void findLocalInterface_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("interface"); // empty: none
        QTest::addColumn<QString>("netmask");
        // Only an address assigned to an adapter is found. Each hit carries that adapter's
        // netmask.
        QTest::newRow("adapter") << "10.66.0.1" << kAdapter << "255.255.0.0";
        QTest::newRow("loopback") << "127.0.0.1"
                                  << "lo"
                                  << "255.0.0.0";
        // On the adapter's subnet but not its own address, so nothing is found.
        QTest::newRow("on the subnet, not the adapter's") << "10.66.0.2"
                                                          << ""
                                                          << "";
        QTest::newRow("adapter gone") << "10.68.0.1"
                                      << ""
                                      << "";
        QTest::newRow("broadcast") << "255.255.255.255"
                                   << ""
                                   << "";
        QTest::newRow("zero") << "0.0.0.0"
                              << ""
                              << "";
    }

    void findLocalInterface()
    {
        QFETCH(QString, address);
        QFETCH(QString, interface);
        QFETCH(QString, netmask);
        // Returns an optional with the interface index and netmask.
        const auto found = Iphelp::findLocalInterface(inet_addr(qPrintable(address)));
        if (interface.isEmpty()) {
            QVERIFY(!found);
            return;
        }
        QVERIFY(found);
        // Matches the kernel's index for the expected interface name.
        QCOMPARE(found->index, int(if_nametoindex(qPrintable(interface))));
        QCOMPARE(text(found->netmask), netmask);
    }

    void arpEntry()
    {
        Iphelp tables;
        // A new entry is added as PERMANENT and reports Changed. Repeating the same add reports
        // Unchanged.
        QCOMPARE(tables.addArpEntry(kModule, kMac, kLocal), TableResult::Changed);
        QJsonObject row = neighbour(kModule);
        QCOMPARE(row.value(QStringLiteral("lladdr")).toString(), kMacText);
        QCOMPARE(row.value(QStringLiteral("state")).toArray().first().toString(),
                 QStringLiteral("PERMANENT"));
        QCOMPARE(tables.addArpEntry(kModule, kMac, kLocal), TableResult::Unchanged);

        // An entry that names another MAC is not this module's: it stays.
        MacAddress other = kMac;
        other[5] = 0x99;
        // A delete whose MAC does not match the entry leaves it in place and reports Unchanged.
        QCOMPARE(tables.deleteArpEntry(kModule, kLocal, other), TableResult::Unchanged);
        QVERIFY(!neighbour(kModule).isEmpty());

        QCOMPARE(tables.deleteArpEntry(kModule, kLocal, kMac), TableResult::Changed);
        QVERIFY(neighbour(kModule).isEmpty());
        // Deleting an entry that is already gone is Unchanged, not an error.
        QCOMPARE(tables.deleteArpEntry(kModule, kLocal, kMac), TableResult::Unchanged);
    }

    void arpEntryAlreadyThere_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<TableResult>("result");
        QTest::addColumn<QString>("macAfter");
        // A static entry someone made is theirs; a learnt one gives way.
        QTest::newRow("static") << "permanent" << TableResult::Unchanged << "02:00:00:00:00:aa";
        QTest::newRow("learnt") << "stale" << TableResult::Changed << kMacText;
    }

    void arpEntryAlreadyThere()
    {
        QFETCH(QString, state);
        QFETCH(TableResult, result);
        QFETCH(QString, macAfter);
        // The entry exists before Iphelp is asked to add its own, in the state this row gives.
        ip(QStringLiteral("neigh add 10.67.128.1 lladdr 02:00:00:00:00:aa dev qxa nud ") + state);
        Iphelp tables;
        QCOMPARE(tables.addArpEntry(kModule, kMac, kLocal), result);
        QCOMPARE(neighbour(kModule).value(QStringLiteral("lladdr")).toString(), macAfter);
    }

    void hostRoute_data()
    {
        QTest::addColumn<uint32_t>("nextHop");
        QTest::addColumn<QString>("gateway"); // empty: direct
        // When the next hop equals the adapter's own address, the route is direct: no gateway and
        // link scope.
        QTest::newRow("direct, next hop the adapter's address") << kLocal << "";
        QTest::newRow("through a next hop on the subnet") << kNeighbourOnSubnet << "10.66.0.2";
    }

    void hostRoute()
    {
        QFETCH(uint32_t, nextHop);
        QFETCH(QString, gateway);
        Iphelp tables;
        // The last argument is the metric, read back below as 1.
        QCOMPARE(tables.addHostRoute(kModule, kHostMask, nextHop, kLocal, 1), TableResult::Changed);
        const QJsonArray routes = hostRoutes(kModule);
        QCOMPARE(routes.size(), 1);
        const QJsonObject route = routes.first().toObject();
        QCOMPARE(route.value(QStringLiteral("dev")).toString(), kAdapter);
        QCOMPARE(route.value(QStringLiteral("metric")).toInt(), 1);
        QCOMPARE(route.value(QStringLiteral("gateway")).toString(), gateway);
        // ip leaves out the scope when it is global.
        QCOMPARE(route.value(QStringLiteral("scope")).toString(),
                 gateway.isEmpty() ? QStringLiteral("link") : QString());

        // Adding the same route again reports Unchanged and adds no second route.
        QCOMPARE(tables.addHostRoute(kModule, kHostMask, nextHop, kLocal, 1),
                 TableResult::Unchanged);
        QCOMPARE(hostRoutes(kModule).size(), 1);

        QCOMPARE(tables.deleteHostRoutes(kModule), TableResult::Changed);
        QVERIFY(hostRoutes(kModule).isEmpty());
        // A second delete finds nothing and reports Unchanged.
        QCOMPARE(tables.deleteHostRoutes(kModule), TableResult::Unchanged);
    }

    void hostRouteAlreadyThere()
    {
        // An existing host route with another gateway and metric 7.
        ip(QStringLiteral("route add 10.67.128.1/32 via 10.66.0.2 metric 7"));
        Iphelp tables;
        const QByteArray before = snapshot();
        // The add does not replace or duplicate that route, and no table changes at all.
        QCOMPARE(tables.addHostRoute(kModule, kHostMask, kLocal, kLocal, 1),
                 TableResult::Unchanged);
        QCOMPARE(snapshot(), before);
    }

    // Every host route to the address goes, and nothing else: not the
    // network route that covers it, nor another host's route, nor the
    // default route.
    void deleteHostRoutesTakesEveryOne()
    {
        // Another host's route, recorded in others before the module's routes exist.
        ip(QStringLiteral("route add 10.67.128.2/32 dev qxa"));
        const QJsonArray others = qxtest::ipJson(kAllRoutes);
        // Two routes to the same /32 with different metrics and next hops. One delete call must
        // remove both.
        ip(QStringLiteral("route add 10.67.128.1/32 dev qxa metric 3"));
        ip(QStringLiteral("route add 10.67.128.1/32 via 10.66.0.2 metric 9"));
        Iphelp tables;
        QCOMPARE(tables.deleteHostRoutes(kModule), TableResult::Changed);
        // After the delete, every table matches the snapshot taken before the module's routes were
        // added.
        QCOMPARE(qxtest::ipJson(kAllRoutes), others);
    }

    void nothingChanges_data()
    {
        QTest::addColumn<Call>("call");
        // The same all-ones value, named for its use as an address.
        const uint32_t bcast = kHostMask;
        MacAddress zero{};
        MacAddress group = kMac;
        // Setting the group bit in the first byte turns the MAC into a group address.
        group[0] = 0x01;
        QTest::newRow("ARP: module address 0") << Call{Op::AddArp, 0};
        QTest::newRow("ARP: module address 255.255.255.255") << Call{Op::AddArp, bcast};
        // The fifth value is local, so the local address becomes broadcast.
        QTest::newRow("ARP: local address 255.255.255.255")
            << Call{Op::AddArp, kModule, kHostMask, kLocal, bcast};
        QTest::newRow("ARP: adapter gone")
            << Call{Op::AddArp, kModule, kHostMask, kLocal, kGoneLocal};
        // The fifth value is an on-subnet address that no adapter owns.
        QTest::newRow("ARP: local address not an adapter's")
            << Call{Op::AddArp, kModule, kHostMask, kLocal, kNeighbourOnSubnet};
        QTest::newRow("ARP: MAC all zeros")
            << Call{Op::AddArp, kModule, kHostMask, kLocal, kLocal, zero};
        QTest::newRow("ARP: group MAC")
            << Call{Op::AddArp, kModule, kHostMask, kLocal, kLocal, group};
        QTest::newRow("ARP delete: module address 0") << Call{Op::DeleteArp, 0};
        QTest::newRow("ARP delete: adapter gone")
            << Call{Op::DeleteArp, kModule, kHostMask, kLocal, kGoneLocal};
        QTest::newRow("route: destination 255.255.255.255") << Call{Op::AddRoute, bcast};
        QTest::newRow("route: destination 0") << Call{Op::AddRoute, 0};
        // The fourth value is the next hop, here 0.
        QTest::newRow("route: next hop 0") << Call{Op::AddRoute, kModule, kHostMask, 0};
        QTest::newRow("route: next hop 255.255.255.255")
            << Call{Op::AddRoute, kModule, kHostMask, bcast};
        QTest::newRow("route: next hop off the adapter's subnet")
            << Call{Op::AddRoute, kModule, kHostMask, inet_addr("10.99.0.1")};
        QTest::newRow("route: destination bits outside the mask")
            << Call{Op::AddRoute, kModule, inet_addr("255.255.255.0")};
        // The mask's set bits are not contiguous.
        QTest::newRow("route: mask with a gap")
            << Call{Op::AddRoute, kModule, inet_addr("255.0.255.255")};
        QTest::newRow("route: mask 0 (a default route)") << Call{Op::AddRoute, 0, 0};
        QTest::newRow("route: local address 255.255.255.255")
            << Call{Op::AddRoute, kModule, kHostMask, kLocal, bcast};
        // Both the next hop and the local address are the deleted adapter's address.
        QTest::newRow("route: adapter gone")
            << Call{Op::AddRoute, kModule, kHostMask, kGoneLocal, kGoneLocal};
        QTest::newRow("route delete: 255.255.255.255") << Call{Op::DeleteRoutes, bcast};
        QTest::newRow("route delete: 0 (the default route)") << Call{Op::DeleteRoutes, 0};
    }

    void nothingChanges()
    {
        QFETCH(Call, call);
        Iphelp tables;
        const QByteArray before = snapshot();
        // The default route must be present beforehand, so the snapshot would show if it were
        // lost.
        QVERIFY(before.contains("default via 10.66.0.2"));
        // Every bad argument gives Refused and leaves every table as it was.
        QCOMPARE(run(tables, call), TableResult::Refused);
        QCOMPARE(snapshot(), before);
    }

    void withoutNetAdmin_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("ARP entry") << Call{Op::AddArp, kModule};
        QTest::newRow("host route") << Call{Op::AddRoute, kModule};
    }

    void withoutNetAdmin()
    {
        QFETCH(Call, call);
        Iphelp tables;
        const QByteArray before = snapshot();
        {
            // Dropping the capability is limited to this block, around the single call.
            const qxtest::WithoutNetAdmin dropped;
            QVERIFY(dropped.ok());
            // Without the capability the call reports NotPermitted, not Refused or Failed.
            QCOMPARE(run(tables, call), TableResult::NotPermitted);
        }
        QCOMPARE(snapshot(), before);
    }
};

QTEST_GUILESS_MAIN(TestIphelp)
#include "tst_iphelp.moc"
