// The library on the test bed: a workstation, modules on its subnet and
// modules on another subnet behind the same bridge, and a lossy network.
#include "client_fixture.h"
#include "sim_process.h"
#include "test_bed.h"

#include <QtTest>

using namespace qxtest;

namespace {
// Modules of the second simulator need MAC addresses of their own.
const char *kRemoteMac = "02:51:58:01:00:01";
} // namespace

class TestClientTestBed : public QObject
{
    Q_OBJECT

    TestBed bed;

    const SearchReply *findByIp(const QString &ip)
    {
        for (const auto &r : searchResults())
            if (dotted(r.ip) == ip)
                return &r;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!bed.available())
            QSKIP("runs inside scripts/testbed");
        QCOMPARE(dsc_SetSearchOpt(1000, 2), QXCI_OK);
    }

    void moduleOnAnotherSubnetIsFoundReadAndConfigured()
    {
        SimProcess local, remote;
        QVERIFY2(local.startOnTestBed(bed, Subnet::Local, 2, {"--restart-delay-ms", "300"}),
                 qPrintable(local.error()));
        QVERIFY2(remote.startOnTestBed(bed, Subnet::Remote, 2,
                                       {"--restart-delay-ms", "300", "--first-mac", kRemoteMac}),
                 qPrintable(remote.error()));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        QCOMPARE(int(searchResults().size()), 4);
        const QString localIp = bed.moduleAddress(Subnet::Local).toString();
        const QString remoteIp = bed.moduleAddress(Subnet::Remote, 1).toString();
        const SearchReply *l = findByIp(localIp);
        const SearchReply *r = findByIp(remoteIp);
        QVERIFY(l && r);
        QCOMPARE(l->directFlag, uint16_t(1));
        QCOMPARE(r->directFlag, uint16_t(0));
        QCOMPARE(dotted(r->localIp), bed.workstationAddress().toString());
        SearchReply remoteReply = *r;

        uint32_t h = 0;
        QCOMPARE(dsc_Attach(&remoteReply, &h), QXCI_OK);
        char name[QXCI_NAME_SIZE];
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("Module-2"));
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "Far away"), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        dsc_Detach(h);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto m = remote.control().module(1);
                return m.value("restarts").toInt() == 1 && !m.value("restarting").toBool();
            },
            5000));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        r = findByIp(remoteIp);
        QVERIFY(r);
        remoteReply = *r;
        QCOMPARE(dsc_Attach(&remoteReply, &h), QXCI_OK);
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("Far away"));
        dsc_Detach(h);

        // Under a new address the module is found again, by broadcast.
        QCOMPARE(dsc_Attach(&remoteReply, &h), QXCI_OK);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetIP(h, QXCI_MAIN_INTERFACE, addressOf("10.78.200.1")), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        dsc_Detach(h);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto m = remote.control().module(1);
                return m.value("restarts").toInt() == 2 && !m.value("restarting").toBool();
            },
            5000));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        QVERIFY(findByIp(QStringLiteral("10.78.200.1")));
    }

    void broadcastSearchSurvivesTenPercentLossEachWay()
    {
        SimProcess local, remote;
        QVERIFY(local.startOnTestBed(bed, Subnet::Local, 50));
        QVERIFY(remote.startOnTestBed(bed, Subnet::Remote, 50, {"--first-mac", kRemoteMac}));
        QVERIFY2(bed.impair(10), qPrintable(bed.lastError()));
        const int searches = 10;
        int found = 0;
        for (int i = 0; i < searches; ++i) {
            int32_t rc = search(0xFFFFFFFFu);
            QVERIFY(rc == QXCI_OK);
            found += int(searchResults().size());
            qInfo("search %d: %zu of 100", i + 1, searchResults().size());
        }
        QVERIFY(bed.clear());
        const double average = double(found) / searches;
        QVERIFY2(average >= 99.0, qPrintable(QStringLiteral("average %1 of 100").arg(average)));
        QVERIFY(found <= 100 * searches); // each module once per search
    }
};

QTEST_GUILESS_MAIN(TestClientTestBed)
#include "tst_client_testbed.moc"
