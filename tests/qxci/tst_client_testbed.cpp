// The library on the test bed: a workstation, modules on its subnet, on
// another subnet behind the same bridge and behind a router, a second
// adapter on the same bridge, and a lossy network.
#include "client_fixture.h"
#include "sim_process.h"
#include "test_bed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace qxtest;

namespace {
// Modules of the second simulator need MAC addresses of their own.
const char *kRemoteMac = "02:51:58:01:00:01";

// Attaches the module at ip found by a search of this thread's own; 0 when
// it did not answer within timeoutMs (it may be restarting).
uint32_t attachWhenBack(uint32_t ip, int timeoutMs)
{
    // The loop repeats whole searches rather than sleeping, so a module that comes back part way
    // through a restart is picked up by the next pass; a module that stays silent costs the full
    // timeoutMs.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        SearchReply found{};
        // Copies each non-null reply into found, so after the search found holds the last reply
        // heard; with no reply it stays zeroed.
        auto keep = [](const SearchReply *r, void *user) -> int32_t {
            if (r)
                *static_cast<SearchReply *>(user) = *r;
            return 1;
        };
        uint32_t h = 0;
        // Checking found.ip against ip rejects a search that returned QXCI_OK without this module
        // answering, since found then still has ip 0 (or another address), and only then is an
        // attach tried.
        if (dsc_EnumSearchEx(ip, 300, 0, keep, &found) == QXCI_OK && found.ip == ip &&
            dsc_Attach(&found, &h) == QXCI_OK)
            return h;
    }
    // Zero means the caller records the attach step as failed for this round.
    return 0;
}

// The distinct MAC addresses of the last search.
QSet<QString> macsFound()
{
    // A QSet keeps each MAC once, so its size falls below searchResults().size() whenever a module
    // is listed twice.
    QSet<QString> macs;
    for (const auto &r : searchResults())
        macs.insert(macText(r.mac));
    return macs;
}
} // namespace

// Every test starts its own simulators as locals and shares the one TestBed; tests that impair the
// network or add an adapter undo that through a scope guard, so the next test starts on a plain
// bed even after a failed check returns early.
class TestClientTestBed : public QObject
{
    Q_OBJECT

    TestBed bed;

    // Returns a pointer into the current search results, matched on dotted text; callers look it
    // up again after each new search and copy the reply before attaching.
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
        // Without the bed every test would fail on networking, so the whole run stops here with a
        // hint on how to start it.
        QVERIFY2(bed.available(), "run through scripts/testbed run (ctest does)");
        // Search options are set once here and hold for every test below.
        QCOMPARE(dsc_SetSearchOpt(1000, 2), QXCI_OK);
    }

    void moduleOnAnotherSubnetIsFoundReadAndConfigured()
    {
        SimProcess local, remote;
        // The restart delay keeps each restart short enough for the 5000 ms waits below.
        QVERIFY2(local.startOnTestBed(bed, Subnet::Local, 2, {"--restart-delay-ms", "300"}),
                 qPrintable(local.error()));
        // The remote simulator gets its own first MAC so that its modules do not share addresses
        // with the local ones, which the distinct-MAC count depends on.
        QVERIFY2(remote.startOnTestBed(bed, Subnet::Remote, 2,
                                       {"--restart-delay-ms", "300", "--first-mac", kRemoteMac}),
                 qPrintable(remote.error()));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        // Two local plus two remote modules give 4 rows, and 4 distinct MACs mean none was listed
        // twice.
        QCOMPARE(int(searchResults().size()), 4);
        QCOMPARE(macsFound().size(), 4);
        const QString localIp = bed.moduleAddress(Subnet::Local).toString();
        const QString remoteIp = bed.moduleAddress(Subnet::Remote, 1).toString();
        const SearchReply *l = findByIp(localIp);
        const SearchReply *r = findByIp(remoteIp);
        QVERIFY(l && r);
        // directFlag is 1 for the module on the workstation's subnet and 0 for the one reached
        // across the bridge from another subnet.
        QCOMPARE(l->directFlag, uint16_t(1));
        QCOMPARE(r->directFlag, uint16_t(0));
        // For the remote module, localIp names the workstation address the reply came in on.
        QCOMPARE(dotted(r->localIp), bed.workstationAddress().toString());
        SearchReply remoteReply = *r;

        uint32_t h = 0;
        QCOMPARE(dsc_Attach(&remoteReply, &h), QXCI_OK);
        char name[QXCI_NAME_SIZE];
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        // The module at index 1 still carries its default name, Module-2, before the rename.
        QCOMPARE(QByteArray(name), QByteArray("Module-2"));
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "Far away"), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
        // The save restarts the module; the wait lasts until the simulator counts one finished
        // restart, so the next search sees it running again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto m = remote.control().module(1);
                return m.value("restarts").toInt() == 1 && !m.value("restarting").toBool();
            },
            5000));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        // r is looked up again because the new search replaced the results it pointed into.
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
        // The module's main interface moves to an address outside its former one, and the
        // broadcast search at the end must still list it there.
        QCOMPARE(dsc_SetIP(h, QXCI_MAIN_INTERFACE, addressOf("10.78.200.1")), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto m = remote.control().module(1);
                // Restarts are counted since the simulator started, so the second save shows as 2.
                return m.value("restarts").toInt() == 2 && !m.value("restarting").toBool();
            },
            5000));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        QVERIFY(findByIp(QStringLiteral("10.78.200.1")));
    }

    // A broadcast does not cross the router, but a search by IP reaches a
    // module behind it, and its handle then reads, logs in, sets and saves
    // over unicast through the router.
    void moduleBehindARouter()
    {
        SimProcess local, routed;
        QVERIFY2(local.startOnTestBed(bed, Subnet::Local, 1), qPrintable(local.error()));
        QVERIFY2(routed.startOnTestBed(bed, Subnet::Routed, 2, {"--restart-delay-ms", "300"}),
                 qPrintable(routed.error()));
        const QString routedIp = bed.moduleAddress(Subnet::Routed, 1).toString();

        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        // Only the single local module answers the broadcast; the two routed ones never see it.
        QCOMPARE(int(searchResults().size()), 1);
        QVERIFY(!findByIp(routedIp));
        const auto received = routed.control().module(1).value("received").toObject();
        QCOMPARE(received.value("Search").toInt(), 0); // the broadcast never got there

        SearchReply reply{};
        // attachAt fills reply with the answer to the search by IP and returns the handle, or 0.
        uint32_t h = attachAt(routedIp, &reply);
        QVERIFY(h);
        QCOMPARE(reply.directFlag, uint16_t(1)); // reached by unicast
        QCOMPARE(dotted(reply.localIp), bed.workstationAddress().toString());
        char name[QXCI_NAME_SIZE];
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("Module-2"));
        uint32_t gateway = 0;
        QCOMPARE(dsc_GetGateway(h, QXCI_MAIN_INTERFACE, &gateway), QXCI_OK);
        // The gateway read back is the bed's routed gateway, showing the read reached the routed
        // module.
        QCOMPARE(dotted(gateway), bed.routedGateway().toString());
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "Behind a router"), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
        // Restarts must reach 1 before reattaching, or the attach could land while the module is
        // still down.
        QTRY_COMPARE_WITH_TIMEOUT(routed.control().module(1).value("restarts").toInt(), 1, 5000);

        h = reattachAfterRestart(routedIp);
        QVERIFY(h);
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("Behind a router"));
        dsc_Detach(h);
    }

    // A second adapter on the same wire hears every module too; each is
    // still listed once, from the adapter on its subnet when there is one.
    void oneRowPerModuleWithTwoAdapters()
    {
        SimProcess local, remote;
        QVERIFY2(local.startOnTestBed(bed, Subnet::Local, 3), qPrintable(local.error()));
        QVERIFY2(remote.startOnTestBed(bed, Subnet::Remote, 2), qPrintable(remote.error()));
        // The scope guard on the next line turns the second adapter off again even if a later
        // check fails.
        QVERIFY2(bed.secondAdapter(true), qPrintable(bed.lastError()));
        auto off = qScopeGuard([this] { bed.secondAdapter(false); });
        // Counters are reset so that searchedFrom, read at the end, holds only this test's search.
        QVERIFY(local.control().resetCounters());

        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        // Three local plus two remote modules give 5 rows, and 5 distinct MACs rule out a module
        // heard through both adapters being listed twice.
        QCOMPARE(int(searchResults().size()), 5);
        QCOMPARE(macsFound().size(), 5);
        for (const auto &r : searchResults()) {
            // A row counts as local when its address shares the first two octets with local module
            // 0; ntohl puts r.ip in host order so the shift keeps those octets.
            const bool isLocal =
                bed.moduleAddress(Subnet::Local, 0).toIPv4Address() >> 16 == ntohl(r.ip) >> 16;
            if (isLocal) {
                QCOMPARE(dotted(r.localIp), bed.workstationAddress().toString());
                QCOMPARE(r.directFlag, uint16_t(1));
            } else {
                QCOMPARE(r.directFlag, uint16_t(0));
            }
        }
        // The modules did hear the search from both adapters.
        const QJsonArray from = local.control().module(0).value("searchedFrom").toArray();
        // On failure the message prints the whole list as compact JSON.
        QVERIFY2(from.contains(bed.workstationAddress().toString()) &&
                     from.contains(bed.secondWorkstationAddress().toString()),
                 QJsonDocument(from).toJson(QJsonDocument::Compact).constData());
    }

    void broadcastSearchSurvivesTenPercentLossEachWay()
    {
        SimProcess local, remote;
        // 50 local and 50 remote modules make the 100 the messages count against.
        QVERIFY(local.startOnTestBed(bed, Subnet::Local, 50));
        QVERIFY(remote.startOnTestBed(bed, Subnet::Remote, 50, {"--first-mac", kRemoteMac}));
        QVERIFY2(bed.impair(10), qPrintable(bed.lastError()));
        auto clearLoss = qScopeGuard([this] { bed.clear(); });
        const int searches = 10;
        int found = 0;
        for (int i = 0; i < searches; ++i) {
            int32_t rc = search(0xFFFFFFFFu);
            QVERIFY(rc == QXCI_OK);
            const int heard = int(searchResults().size());
            // Loss may drop whole modules from a search, but it must never list one twice.
            QCOMPARE(macsFound().size(), heard); // each module once per search
            found += heard;
            qInfo("search %d: %d of 100", i + 1, heard);
        }
        // Without any dropped packet the test would prove nothing about loss.
        QVERIFY2(bed.droppedPackets() > 0, "the loss rule dropped nothing");
        const double average = double(found) / searches;
        // Over 10 searches of 100 modules, 995 heard in all gives 99.5 and passes, while 989 gives
        // 98.9 and fails.
        QVERIFY2(average >= 99.0, qPrintable(QStringLiteral("average %1 of 100").arg(average)));
    }

    // A module that accepted a save answers every repeat of it until it
    // restarts, so a lost answer never turns a done save into a failure.
    void saveRoundsUnderLossGiveNoFalseFailure()
    {
        const int modules = 100, rounds = 10, workers = 20;
        SimProcess sim;
        QVERIFY2(sim.startOnTestBed(bed, Subnet::Local, modules, {"--restart-delay-ms", "200"}),
                 qPrintable(sim.error()));
        QVERIFY2(bed.impair(20), qPrintable(bed.lastError()));
        auto clearLoss = qScopeGuard([this] { bed.clear(); });
        std::mutex mutex;
        QStringList failures;
        std::atomic<int> calls{0};
        auto work = [&](int first) {
            // Worker i takes modules i, i+20, i+40, i+60 and i+80, so each of the 100 modules
            // belongs to exactly one of the 20 workers.
            for (int m = first; m < modules; m += workers) {
                const uint32_t ip = addressOf(bed.moduleAddress(Subnet::Local, m).toString());
                for (int round = 1; round <= rounds; ++round) {
                    // After the previous round's save the module may still be restarting, so the
                    // attach waits up to 15 s for it.
                    uint32_t h = attachWhenBack(ip, 15000);
                    const QByteArray name = "Round " + QByteArray::number(round);
                    // Attach is recorded as 1 on success; each later step runs only when the one
                    // before returned 1, and steps that never ran keep 0.
                    std::pair<const char *, int32_t> steps[] = {{"attach", h ? 1 : 0},
                                                                {"Login", 0},
                                                                {"SetName", 0},
                                                                {"SaveAndRestart", 0},
                                                                {"Logout", 0}};
                    if (h) {
                        steps[1].second = dsc_Login(h, "");
                        steps[2].second = steps[1].second == 1 ? dsc_SetName(h, name) : 0;
                        steps[3].second = steps[2].second == 1 ? dsc_SaveAndRestart(h) : 0;
                        steps[4].second = steps[3].second == 1 ? dsc_Logout(h) : 0;
                        dsc_Detach(h);
                    }
                    // calls grows by 5 per round, whether or not every step ran.
                    calls += 5;
                    for (const auto &[step, rc] : steps) {
                        // Only the first step that did not return QXCI_OK is reported, so each
                        // failed round adds one line.
                        if (rc != QXCI_OK) {
                            // failures is shared by all 20 threads, hence the lock.
                            std::lock_guard lock(mutex);
                            failures << QStringLiteral("module %1 round %2: %3 gave %4")
                                            .arg(m)
                                            .arg(round)
                                            .arg(step)
                                            .arg(rc);
                            break;
                        }
                    }
                }
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back(work, i);
        for (auto &t : threads)
            t.join();
        QVERIFY2(bed.droppedPackets() > 0, "the loss rule dropped nothing");
        // The message gives the failed count against all 1000 rounds and lists at most the first
        // 10.
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds failed:\n")
                                                    .arg(failures.size())
                                                    .arg(modules * rounds) +
                                                failures.mid(0, 10).join('\n')));
        // Loss is lifted before the simulator state is read, even though the guard would also
        // clear it later.
        bed.clear();
        const QJsonObject all = sim.control().dump();
        for (const auto &v : all.value("modules").toArray()) {
            const QJsonObject m = v.toObject();
            // Every module must have applied exactly 10 saves: repeats of a save sent again after
            // a lost answer must not count as extra ones.
            QCOMPARE(appliedCount(m, "SaveAndRestart"), rounds);
            // The last round leaves each module named Round 10.
            QCOMPARE(m.value("name").toString(), QStringLiteral("Round %1").arg(rounds));
        }
        qInfo("%d calls, no false failure", calls.load());
    }
};

// The tests need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestClientTestBed)
#include "tst_client_testbed.moc"
