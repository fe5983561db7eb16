// The library against the simulator over loopback: every operation, its
// success and its failure.
#include "client_fixture.h"
#include "image_maker.h"
#include "sim_process.h"

#include <QtTest>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace qxtest;

namespace {

// Address of the single module started by freshModule; reads are compared against it.
const QString kIp = QStringLiteral("127.0.0.10");

using Operation = std::function<int32_t(uint32_t handle)>;

// What the progress callback saw of one upload.
struct Uploads
{
    // Number of progress callback calls.
    int windows = 0;
    // When true, countWindows returns 0, which asks the upload to stop.
    bool cancel = false;
    uint32_t handle = 0;   // the handle it must be called with
    uint32_t user = 0;     // the user value it must be given
    uint32_t total = 0;    // the image's size
    uint32_t lastDone = 0; // the last byte count, never falling
    QStringList faults;    // what was wrong with its arguments
};
// Global because the progress callback receives only four integers. Each upload test resets it
// with g_upload = {} before setting the expected values.
Uploads g_upload;

// Progress callback. It counts each call and records it as a fault when handle, user or total
// differ from what is expected, or when done passes total or falls below the previous done. It
// returns 0 to cancel or 1 to go on. With total 300000, calls with done 0, 150000, 300000 pass;
// 150000 after 300000 would be a fault.
int32_t countWindows(uint32_t handle, uint32_t done, uint32_t total, uint32_t user)
{
    ++g_upload.windows;
    if (handle != g_upload.handle || user != g_upload.user || total != g_upload.total ||
        done > total || done < g_upload.lastDone)
        g_upload.faults
            << QStringLiteral("(%1, %2, %3, %4)").arg(handle).arg(done).arg(total).arg(user);
    // Updated even after a fault, so each call is compared with the one just before it.
    g_upload.lastDone = done;
    return g_upload.cancel ? 0 : 1;
}

// Every call of a search callback, and when it came.
struct CallbackLog
{
    // Times of the calls made with a null reply, in order.
    std::vector<std::chrono::steady_clock::time_point> nulls;
    int replies = 0;
    // When non-zero, the null call that brings the count to this value returns 0; with 8, the
    // eighth null call stops the search.
    int stopAfterNulls = 0; // 0: never stop
    std::chrono::steady_clock::time_point stoppedAt{};
};
// Global because logCall receives only the reply pointer. Tests reset it with g_calls = {} before
// each search.
CallbackLog g_calls;

// Search callback. Replies are counted and answered with 1. Each null call is timed, and once
// stopAfterNulls is reached it notes the time and returns 0 to stop.
int32_t logCall(const SearchReply *reply)
{
    if (reply) {
        ++g_calls.replies;
        return 1;
    }
    g_calls.nulls.push_back(std::chrono::steady_clock::now());
    if (g_calls.stopAfterNulls != 0 && int(g_calls.nulls.size()) >= g_calls.stopAfterNulls) {
        g_calls.stoppedAt = std::chrono::steady_clock::now();
        return 0;
    }
    return 1;
}

} // namespace

// Registers Operation with Qt's metatype system so it can be used as a QTest data column.
Q_DECLARE_METATYPE(Operation)

class TestClientSim : public QObject
{
    Q_OBJECT

    SimProcess sim;
    // Image files made by the tests live here and are removed with the object.
    QTemporaryDir images;

    // Starts a fresh simulator with one module at kIp and attaches it.
    uint32_t freshModule(const QStringList &extra = {})
    {
        // Stops any earlier simulator first, so each test starts from one module at kIp that
        // restarts 300 ms after a save; extra arguments follow these. On a failed start it logs
        // the error and returns 0; otherwise it returns what attachAt gives.
        sim.stop();
        if (!sim.start(QStringList{"--count", "1", "--first-ip", kIp, "--restart-delay-ms", "300"} +
                       extra)) {
            qWarning() << sim.error();
            return 0;
        }
        return attachAt(kIp);
    }

    // Reads module 0's state from the simulator's control channel on every call, so each value is
    // current.
    QJsonObject state() { return sim.control().module(0); }

private slots:
    void initTestCase()
    {
        QVERIFY(images.isValid());
        QCOMPARE(dsc_SetSearchOpt(300, 1), QXCI_OK); // a silent module costs 600 ms, not 3 s
    }

    void searchFindsEveryModuleOnce()
    {
        QVERIFY(sim.start({"--count", "20", "--first-ip", "127.0.0.100"}));
        QCOMPARE(search(0xFFFFFFFFu), QXCI_OK);
        // Twenty results with twenty distinct MACs means each module was reported once.
        QCOMPARE(int(searchResults().size()), 20);
        QSet<QString> macs;
        for (const auto &r : searchResults()) {
            macs.insert(macText(r.mac));
            QCOMPARE(r.directFlag, uint16_t(1));
            QCOMPARE(dotted(r.localIp), QStringLiteral("127.0.0.1"));
            QCOMPARE(r.ifAddress, r.ip);
            QCOMPARE(r.apId, 0x1001u);
        }
        QCOMPARE(macs.size(), 20);

        // A callback that says stop gets no second module.
        searchResults().clear();
        // The callback keeps the first module and returns 0. Null calls get 1, so only a reply can
        // end the search. The search still reports OK, and exactly one result is kept.
        QCOMPARE(dsc_EnumSearch(0xFFFFFFFFu,
                                [](const SearchReply *r) -> int32_t {
                                    if (!r)
                                        return 1;
                                    searchResults().push_back(*r);
                                    return 0;
                                }),
                 QXCI_OK);
        QCOMPARE(int(searchResults().size()), 1);

        // By address: one module, at once.
        QElapsedTimer t;
        t.start();
        QCOMPARE(search(addressOf("127.0.0.105")), QXCI_OK);
        // Under 250 ms shows a search by address ends as soon as its module answers, without
        // waiting out the 300 ms window.
        QVERIFY(t.elapsed() < 250);
        QCOMPARE(int(searchResults().size()), 1);
        QCOMPARE(dotted(searchResults()[0].ip), QStringLiteral("127.0.0.105"));

        // Nobody there: -2, for both kinds, after every round.
        QCOMPARE(search(addressOf("127.0.0.99")), QXCI_E_NETWORK);
        QCOMPARE(search(addressOf("10.99.99.99")), QXCI_E_NETWORK); // no route
        // With the simulator stopped, a broadcast meets silence. The 600 ms minimum matches the
        // cost that initTestCase's setting gives a silent search.
        sim.stop();
        t.restart();
        QCOMPARE(search(0xFFFFFFFFu), QXCI_E_NETWORK);
        QVERIFY(t.elapsed() >= 600);
    }

    // While nothing answers the callback still hears from the search, with a
    // null reply at least every 100 ms, and a stop ends the search at once.
    void silentSearchCallsBackUntilStopped()
    {
        using namespace std::chrono_literals;
        // No simulator runs, so nothing answers and every callback call has a null reply.
        sim.stop();
        g_calls = {};
        // Stops at the eighth null call. The search still returns E_NETWORK, because nothing
        // answered before the stop.
        g_calls.stopAfterNulls = 8;
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(dsc_EnumSearch(addressOf("127.0.0.99"), logCall), QXCI_E_NETWORK);
        const auto end = std::chrono::steady_clock::now();
        QCOMPARE(g_calls.replies, 0);
        QCOMPARE(int(g_calls.nulls.size()), 8);
        // The first gap is measured from just before the call, so even the first null must come
        // within 100 ms.
        auto previous = start;
        for (auto at : g_calls.nulls) {
            QVERIFY2(at - previous <= 100ms,
                     qPrintable(QStringLiteral("%1 ms without a call").arg((at - previous) / 1ms)));
            previous = at;
        }
        // The call returned less than 200 ms after the callback's 0, so the stop took effect
        // promptly.
        QVERIFY2(end - g_calls.stoppedAt < 200ms, "the search went on after the stop");

        // A broadcast search that nobody answers calls back through its rounds.
        g_calls = {};
        QCOMPARE(dsc_EnumSearch(0xFFFFFFFFu, logCall), QXCI_E_NETWORK);
        // A silent broadcast lasts at least 600 ms, and a null call comes at least every 100 ms,
        // which gives at least six calls.
        QVERIFY2(g_calls.nulls.size() >= 6, qPrintable(QString::number(g_calls.nulls.size())));
    }

    // 255 modules are accepted; 256 and 300 give E_TOO_MANY.
    void moreThan255ModulesOnOneAdapter_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("result");
        QTest::newRow("255: not too many") << 255 << int(QXCI_OK);
        QTest::newRow("256: one too many") << 256 << int(QXCI_E_TOO_MANY);
        QTest::newRow("300") << 300 << int(QXCI_E_TOO_MANY);
    }

    void moreThan255ModulesOnOneAdapter()
    {
        QFETCH(int, count);
        QFETCH(int, result);
        QVERIFY2(sim.start({"--count", QString::number(count), "--first-ip", "127.0.1.1",
                            "--netmask", "255.0.0.0"}),
                 qPrintable(sim.error()));
        // A 1000 ms window while hundreds of modules answer. It is restored to 300 before any
        // comparison, so a failing QCOMPARE cannot leave the long window set for later tests.
        QCOMPARE(dsc_SetSearchOpt(1000, 1), QXCI_OK);
        const int32_t rc = search(0xFFFFFFFFu);
        QCOMPARE(dsc_SetSearchOpt(300, 1), QXCI_OK);
        QCOMPARE(rc, result);
        QSet<QString> macs;
        for (const auto &r : searchResults())
            macs.insert(macText(r.mac));
        QCOMPARE(int(searchResults().size()), count); // every one is still reported, once
        QCOMPARE(macs.size(), count);
        // Stopped here because the next tests start their own simulators.
        sim.stop();
    }

    void noUsableAdapter()
    {
        int32_t broadcast = 0, byAddress = 0;
        bool isolated = false;
        // A thread in a network namespace of its own, where even loopback is down.
        std::thread([&] {
            // unshare(CLONE_NEWNET) moves only this thread into a new network namespace, where
            // loopback is down. It can fail without the needed privileges, and isolated records
            // whether it worked. The thread is joined at once and the test thread keeps its own
            // namespace.
            isolated = unshare(CLONE_NEWNET) == 0;
            if (isolated) {
                broadcast = dsc_EnumSearch(0xFFFFFFFFu, collectReply);
                byAddress = dsc_EnumSearch(addressOf(kIp), collectReply);
            }
        }).join();
        QVERIFY2(isolated, "no network namespace for the thread");
        // With no usable adapter, the broadcast cannot get a socket at all, while the search by
        // address fails as unroutable.
        QCOMPARE(broadcast, QXCI_E_SOCKET);
        QCOMPARE(byAddress, QXCI_E_NETWORK); // no route
    }

    // Starts a module with known kernel, name, AP, gateway and model, then checks that each read
    // returns those settings.
    void readsReturnTheModulesSettings()
    {
        uint32_t h = freshModule({"--kernel", "1.8.2", "--name", "Alpha", "--ap-name", "app.exe",
                                  "--ap-id", "0x2002", "--ap-version", "2.3", "--gateway",
                                  "127.0.0.1", "--model", "0xC109"});
        QVERIFY(h);
        ApInfo ap{};
        QCOMPARE(dsc_GetAPInfo(h, &ap), QXCI_OK);
        QCOMPARE(QByteArray(ap.name), QByteArray("app.exe"));
        // "2.3" reads back as 0x02030000 and "1.8.2" as 0x01080200, one byte per part from the
        // top.
        QCOMPARE(ap.version, 0x02030000u);
        KernelInfo k{};
        QCOMPARE(dsc_GetKernelInfo(h, &k), QXCI_OK);
        QCOMPARE(k.version, 0x01080200u);
        QCOMPARE(k.serialNo, 1001u);
        // No password was set, so the password flag bit is clear.
        QCOMPARE(k.flags & QXCI_KERNEL_FLAG_PASSWORD, 0u);
        int32_t mode = -1;
        QCOMPARE(dsc_GetEnvironmentMode(h, &mode), QXCI_OK);
        QCOMPARE(mode, 0);
        char name[QXCI_NAME_SIZE];
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("Alpha"));
        IfConfigRecord ifc[2]{};
        int32_t count = 0;
        // Room for two records is given, and one interface is reported.
        QCOMPARE(dsc_GetIfConfig(h, 2, &count, ifc), QXCI_OK);
        QCOMPARE(count, 1);
        QVERIFY(ifc[0].flag != 0);
        QCOMPARE(dotted(ifc[0].ip), kIp);
        // config starts at 9, like mode at -1 and iface at 9, so an output the call left unwritten
        // would fail its check.
        uint32_t ip = 0, mask = 0, gw = 0, config = 9;
        // The same values come back whether the interface is named by QXCI_MAIN_INTERFACE or by
        // the number GetIfConfig reported for it.
        for (int32_t index : {QXCI_MAIN_INTERFACE, int32_t(ifc[0].ifNumber)}) {
            QCOMPARE(dsc_GetIP(h, index, &ip), QXCI_OK);
            QCOMPARE(dsc_GetNetmask(h, index, &mask), QXCI_OK);
            QCOMPARE(dsc_GetGateway(h, index, &gw), QXCI_OK);
            QCOMPARE(dsc_GetIPConfig(h, index, &config), QXCI_OK);
            QCOMPARE(dotted(ip), kIp);
            QCOMPARE(dotted(mask), QStringLiteral("255.255.255.0"));
            QCOMPARE(dotted(gw), QStringLiteral("127.0.0.1"));
            QCOMPARE(config, 0u);
        }
        QCOMPARE(dsc_GetIP(h, 7, &ip), QXCI_E_FIRMWARE); // no such interface
        IpLocation loc{};
        QCOMPARE(dsc_GetIPLocation(h, QXCI_MAIN_INTERFACE, &loc), QXCI_OK);
        QCOMPARE(loc.port, uint16_t(0));
        SerialIoctl io[2]{};
        uint8_t fifo[2]{}, iface[2]{9, 9};
        // Reads two ports starting at port 1, so io[1] holds port 2. The call starting at port 2
        // for two ports fails below because there are only two.
        QCOMPARE(dsc_GetSerialIOCtl(h, 1, 2, io), QXCI_OK);
        QCOMPARE(io[1].baud, 9600u);
        QCOMPARE(io[1].lineFormat, uint8_t(0x03));
        QCOMPARE(dsc_GetSerialFIFO(h, 1, 2, fifo), QXCI_OK);
        QCOMPARE(fifo[0], uint8_t(1));
        QCOMPARE(dsc_GetSerialInterface(h, 2, 1, iface), QXCI_OK);
        QCOMPARE(iface[0], uint8_t(0));
        QCOMPARE(dsc_GetSerialIOCtl(h, 2, 2, io), QXCI_E_FIRMWARE); // past the last port
        FsInfo fs{};
        QCOMPARE(dsc_GetFsInfo(h, &fs), QXCI_OK);
        // The first four bytes of the filesystem record spell the tag the simulator writes.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(fs.bytes), 4), QByteArray("QXFS"));
        dsc_Detach(h);
    }

    // The reads of a module's settings share one GetSettings; a login, a set
    // or a logout makes the next read ask again, and so does age.
    void readsShareOneSettingsRecord()
    {
        uint32_t h = freshModule();
        QVERIFY(h);
        char name[QXCI_NAME_SIZE];
        uint32_t ip = 0;
        uint8_t fifo = 0;
        KernelInfo k{};
        // Four reads that are all served from the one settings record.
        auto readAll = [&] {
            return dsc_GetName(h, name) == QXCI_OK &&
                   dsc_GetIP(h, QXCI_MAIN_INTERFACE, &ip) == QXCI_OK &&
                   dsc_GetSerialFIFO(h, 2, 1, &fifo) == QXCI_OK &&
                   dsc_GetKernelInfo(h, &k) == QXCI_OK;
        };
        // How many requests of op the module has received, taken from the simulator's counters.
        auto asked = [&](const char *op) {
            return state().value("received").toObject().value(op).toInt();
        };
        QVERIFY(readAll());
        // The four reads cost one GetSettings and none of their own operations.
        QCOMPARE(asked("GetSettings"), 1);
        for (const char *op : {"GetName", "GetIP", "GetSerialFIFO", "GetKernelInfo"})
            QCOMPARE(asked(op), 0);
        QCOMPARE(dotted(ip), kIp);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QVERIFY(readAll());
        // Each login, set and logout makes the next readAll ask again, so the count rises 2, 3, 4.
        // After the record's lifetime passes it reaches 5.
        QCOMPARE(asked("GetSettings"), 2);
        QCOMPARE(dsc_SetName(h, "Renamed"), QXCI_OK);
        QVERIFY(readAll());
        QCOMPARE(asked("GetSettings"), 3);
        QCOMPARE(QByteArray(name), QByteArray("Module-1")); // running settings until a save
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        QVERIFY(readAll());
        QCOMPARE(asked("GetSettings"), 4);
        QTest::qWait(2100); // the record's lifetime
        QVERIFY(readAll());
        QCOMPARE(asked("GetSettings"), 5);
        dsc_Detach(h);
    }

    void everyOperationPassesOnTheModulesFailure_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("login");
        QTest::addColumn<Operation>("call");
        auto row = [](const char *op, bool login, Operation call) {
            QTest::newRow(op) << QString::fromLatin1(op) << login << call;
        };
        // Static so the lambdas can use them without capturing; the lambdas are stored as
        // Operation and run after this function has returned.
        static ApInfo ap;
        static KernelInfo k;
        static int32_t i32;
        static uint32_t u32;
        static char name[QXCI_NAME_SIZE];
        static IfConfigRecord ifc[1];
        static IpLocation loc;
        static SerialIoctl io;
        static uint8_t byte;
        static FsInfo fs;
        // Captured by value in the lambdas that take an interface.
        const int32_t m = QXCI_MAIN_INTERFACE;
        row("GetAPInfo", false, [](uint32_t h) { return dsc_GetAPInfo(h, &ap); });
        row("GetKernelInfo", false, [](uint32_t h) { return dsc_GetKernelInfo(h, &k); });
        row("GetEnvironmentMode", false,
            [](uint32_t h) { return dsc_GetEnvironmentMode(h, &i32); });
        row("GetName", false, [](uint32_t h) { return dsc_GetName(h, name); });
        row("GetIfConfig", false, [](uint32_t h) { return dsc_GetIfConfig(h, 1, &i32, ifc); });
        row("GetIP", false, [m](uint32_t h) { return dsc_GetIP(h, m, &u32); });
        row("GetNetmask", false, [m](uint32_t h) { return dsc_GetNetmask(h, m, &u32); });
        row("GetGateway", false, [m](uint32_t h) { return dsc_GetGateway(h, m, &u32); });
        row("GetIPConfig", false, [m](uint32_t h) { return dsc_GetIPConfig(h, m, &u32); });
        row("GetIPLocation", false, [m](uint32_t h) { return dsc_GetIPLocation(h, m, &loc); });
        row("GetSerialIOCtl", false, [](uint32_t h) { return dsc_GetSerialIOCtl(h, 1, 1, &io); });
        row("GetSerialFIFO", false, [](uint32_t h) { return dsc_GetSerialFIFO(h, 1, 1, &byte); });
        row("GetSerialInterface", false,
            [](uint32_t h) { return dsc_GetSerialInterface(h, 2, 1, &byte); });
        row("GetFsInfo", false, [](uint32_t h) { return dsc_GetFsInfo(h, &fs); });
        row("Locate", false, [](uint32_t h) { return dsc_Locate(h, 1); });
        // Both rows call dsc_Login. The row name is used as the wire operation, so a fault on
        // either step of the login must come back from the same call.
        row("LoginBegin", false, [](uint32_t h) { return dsc_Login(h, ""); });
        row("Login", false, [](uint32_t h) { return dsc_Login(h, ""); });
        row("Logout", true, [](uint32_t h) { return dsc_Logout(h); });
        row("SetName", true, [](uint32_t h) { return dsc_SetName(h, "Beta"); });
        row("SetPassword", true, [](uint32_t h) { return dsc_SetPassword(h, "pw"); });
        row("SetPrivateKey", true, [](uint32_t h) { return dsc_SetPrivateKey(h, "pk"); });
        row("SetSDKDevFlag", true, [](uint32_t h) { return dsc_SetSDKDevFlag(h, 1); });
        row("SetIP", true, [m](uint32_t h) { return dsc_SetIP(h, m, addressOf("127.0.0.11")); });
        row("SetNetmask", true,
            [m](uint32_t h) { return dsc_SetNetmask(h, m, addressOf("255.255.0.0")); });
        row("SetGateway", true,
            [m](uint32_t h) { return dsc_SetGateway(h, m, addressOf("127.0.0.1")); });
        row("SetIPConfig", true, [m](uint32_t h) { return dsc_SetIPConfig(h, m, 1); });
        row("SetIPLocation", true, [m](uint32_t h) {
            IpLocation l{"127.0.0.1", 4000, 60};
            return dsc_SetIPLocation(h, m, &l);
        });
        row("SetSerialIOCtl", true,
            [](uint32_t h) { return dsc_SetSerialIOCtl(h, 1, 16, 0x03, 1); });
        row("SetSerialFIFO", true, [](uint32_t h) { return dsc_SetSerialFIFO(h, 1, 0); });
        row("SetSerialInterface", true, [](uint32_t h) { return dsc_SetSerialInterface(h, 1, 2); });
        row("SaveAndRestart", true, [](uint32_t h) { return dsc_SaveAndRestart(h); });
        row("SetToFactoryDefault", true, [](uint32_t h) { return dsc_SetToFactoryDefault(h); });
        row("ClearUserAP", true, [](uint32_t h) { return dsc_ClearUserAP(h); });
        row("RunOrStopUserAp", true, [](uint32_t h) { return dsc_RunOrStopUserAp(h, 0); });
    }
    // For each status in the list, makes the simulator answer wireOp with it and checks the call's
    // result. It then clears the fault and checks that the module's settings and the op's applied
    // count did not change.
    void everyOperationPassesOnTheModulesFailure()
    {
        QFETCH(QString, op);
        QFETCH(bool, login);
        QFETCH(Operation, call);
        uint32_t h = freshModule();
        QVERIFY(h);
        if (login)
            QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        auto before = state();
        // Reads of the settings record ask the module for the record.
        const bool fromRecord = !login && op.startsWith("Get") && op != "GetFsInfo";
        const QString wireOp = fromRecord ? QStringLiteral("GetSettings") : op;
        // Statuses the library defines come back unchanged, any other as -1;
        // a login reports only the statuses it documents.
        const bool isLogin = op.startsWith("Login");
        for (int code : {-1, -7, 7, 0, 2, -32768}) {
            QVERIFY(sim.control().fault(0, wireOp, code));
            if (op == "Logout") // a logout ends the handle's session whatever the answer
                QCOMPARE(dsc_Login(h, ""), QXCI_OK);
            // -1 passes as -1. -7 passes as -7, except for the login steps, where it becomes -1.
            // 7, 0, 2 and -32768 all become -1, so even 0 and 2 are not taken as success.
            const int expected = code == -1 || (code == -7 && !isLogin) ? code : -1;
            QCOMPARE(call(h), expected);
        }
        QVERIFY(sim.control().clearFault(0, wireOp));
        auto after = state();
        for (const char *field : {"name", "ip", "envMode", "ports", "ap", "locating", "restarts"})
            QCOMPARE(after.value(field), before.value(field));
        // A failed answer means the operation was never applied on the module.
        QCOMPARE(appliedCount(after, op), appliedCount(before, op));
        dsc_Detach(h);
    }

    // The module stays silent on GetSettings. GetName ends with E_NETWORK within the request
    // ceiling, and GetFsInfo, which does not use the settings record, still works on the same
    // handle.
    void silentModuleGivesNetworkErrorWithinTheCeiling()
    {
        uint32_t h = freshModule({"--fault", "GetSettings=silent"});
        QVERIFY(h);
        char name[QXCI_NAME_SIZE];
        QElapsedTimer t;
        t.start();
        QCOMPARE(dsc_GetName(h, name), QXCI_E_NETWORK);
        QVERIFY(t.elapsed() <= QXCI_REQUEST_CEILING_MS);
        FsInfo fs;
        QCOMPARE(dsc_GetFsInfo(h, &fs), QXCI_OK); // the handle still works
        dsc_Detach(h);
    }

    void loginAndSession()
    {
        uint32_t h = freshModule({"--password", "s3cret"});
        QVERIFY(h);
        KernelInfo k{};
        QCOMPARE(dsc_GetKernelInfo(h, &k), QXCI_OK);
        QCOMPARE(k.flags & QXCI_KERNEL_FLAG_PASSWORD, QXCI_KERNEL_FLAG_PASSWORD);
        // Sets need a session.
        QCOMPARE(dsc_SetName(h, "x"), QXCI_E_NOT_LOGGED_IN);
        QCOMPARE(dsc_Login(h, "wrong"), QXCI_E_KEY_MISMATCH);
        // Once a password is set, an empty one is refused like a wrong one.
        QCOMPARE(dsc_Login(h, ""), QXCI_E_KEY_MISMATCH);
        QCOMPARE(dsc_SetName(h, "x"), QXCI_E_NOT_LOGGED_IN);
        QCOMPARE(dsc_Login(h, "s3cret"), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "x"), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        // The first logout ended the session, so a second one finds none.
        QCOMPARE(dsc_Logout(h), QXCI_E_NOT_LOGGED_IN);
        QCOMPARE(dsc_SetName(h, "x"), QXCI_E_NOT_LOGGED_IN);

        // A session the module has lost (it restarted) is refused by the module.
        QCOMPARE(dsc_Login(h, "s3cret"), QXCI_OK);
        // A second handle to the same module logs in, saves and restarts it. This ends the first
        // handle's session on the module while the library still holds it.
        uint32_t other = attachAt(kIp);
        QCOMPARE(dsc_Login(other, "s3cret"), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(other), QXCI_OK);
        QCOMPARE(dsc_Logout(other), QXCI_OK);
        dsc_Detach(other);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return state().value("restarts").toInt() == 1 &&
                       !state().value("restarting").toBool();
            },
            5000));
        // The module refuses the first handle's lost session.
        QCOMPARE(dsc_SetName(h, "x"), QXCI_E_NOT_LOGGED_IN);
        QCOMPARE(state().value("name").toString(), QStringLiteral("Module-1")); // never saved
        dsc_Detach(h);
    }

    void setsTakeEffectAtSaveAndRestart()
    {
        uint32_t h = freshModule();
        QVERIFY(h);
        const int32_t m = QXCI_MAIN_INTERFACE;
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SetName(h, "Renamed"), QXCI_OK);
        QCOMPARE(dsc_SetSDKDevFlag(h, 1), QXCI_OK);
        QCOMPARE(dsc_SetIP(h, m, addressOf("127.0.0.20")), QXCI_OK);
        QCOMPARE(dsc_SetNetmask(h, m, addressOf("255.255.0.0")), QXCI_OK);
        QCOMPARE(dsc_SetGateway(h, m, addressOf("127.0.0.1")), QXCI_OK);
        QCOMPARE(dsc_SetIPConfig(h, m, QXCI_IPCONFIG_DHCP), QXCI_OK);
        IpLocation l{"127.0.0.1", 4000, 60};
        QCOMPARE(dsc_SetIPLocation(h, m, &l), QXCI_OK);
        QCOMPARE(dsc_SetSerialIOCtl(h, 2, 16, 0x3B, 2), QXCI_OK);
        QCOMPARE(dsc_SetSerialFIFO(h, 2, 0), QXCI_OK);
        QCOMPARE(dsc_SetSerialInterface(h, 2, 3), QXCI_OK);
        QCOMPARE(dsc_SetPassword(h, "new-pass"), QXCI_OK);
        QCOMPARE(dsc_SetPrivateKey(h, "sixteen-char-key"), QXCI_OK);
        // Bad values are refused by the module and change nothing.
        QCOMPARE(dsc_SetSerialIOCtl(h, 1, 18, 0x03, 0), QXCI_E_FIRMWARE);
        // Port 3 is past the last of the two ports.
        QCOMPARE(dsc_SetSerialIOCtl(h, 3, 1, 0x03, 0), QXCI_E_FIRMWARE);
        QCOMPARE(dsc_SetNetmask(h, m, addressOf("255.0.255.0")), QXCI_E_FIRMWARE);
        QCOMPARE(dsc_SetIP(h, m, addressOf("0.0.0.0")), QXCI_E_FIRMWARE);
        QCOMPARE(dsc_SetSDKDevFlag(h, 2), QXCI_E_FIRMWARE);
        QCOMPARE(dsc_SetName(h, "tab\there"), QXCI_E_FIRMWARE);

        // Until the save, reads give the running settings.
        char name[QXCI_NAME_SIZE];
        QCOMPARE(dsc_GetName(h, name), QXCI_OK);
        QCOMPARE(QByteArray(name), QByteArray("Module-1"));
        // Save, then logout. The module restarts with the new address, so it is reattached at
        // 127.0.0.20.
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);

        h = reattachAfterRestart(QStringLiteral("127.0.0.20"));
        QVERIFY(h);
        auto s = state();
        QCOMPARE(s.value("name").toString(), QStringLiteral("Renamed"));
        QCOMPARE(s.value("envMode").toInt(), 1);
        QCOMPARE(s.value("netmask").toString(), QStringLiteral("255.255.0.0"));
        QCOMPARE(s.value("ipConfig").toInt(), 1);
        QCOMPARE(s.value("ipLocation").toObject().value("port").toInt(), 4000);
        auto port2 = s.value("ports").toArray().at(1).toObject();
        QCOMPARE(port2.value("baud").toInt(), 115200);
        QCOMPARE(port2.value("lineFormat").toInt(), 0x3B);
        QCOMPARE(port2.value("flowControl").toInt(), 2);
        QCOMPARE(port2.value("fifo").toInt(), 0);
        QCOMPARE(port2.value("interface").toInt(), 3);
        QVERIFY(s.value("hasPassword").toBool());
        QVERIFY(s.value("hasPrivateKey").toBool());
        QCOMPARE(s.value("restarts").toInt(), 1);
        // The new password is in force, so an empty login is now refused.
        QCOMPARE(dsc_Login(h, ""), QXCI_E_KEY_MISMATCH);
        QCOMPARE(dsc_Login(h, "new-pass"), QXCI_OK);

        // Logout without a save discards what was set.
        QCOMPARE(dsc_SetName(h, "Discarded"), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        // The name set in the discarded session never reached the saved settings.
        QCOMPARE(state().value("name").toString(), QStringLiteral("Renamed"));

        // Factory default: the settings the module was made with, no password.
        QCOMPARE(dsc_Login(h, "new-pass"), QXCI_OK);
        QCOMPARE(dsc_SetToFactoryDefault(h), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        dsc_Detach(h);
        h = reattachAfterRestart(kIp);
        QVERIFY(h);
        s = state();
        // After factory default and save, the name, mode, password and private key are back to how
        // the module started, and the AP read back is still demo.exe.
        QCOMPARE(s.value("name").toString(), QStringLiteral("Module-1"));
        QCOMPARE(s.value("envMode").toInt(), 0);
        QVERIFY(!s.value("hasPassword").toBool());
        QVERIFY(!s.value("hasPrivateKey").toBool());
        QCOMPARE(s.value("ap").toObject().value("name").toString(), QStringLiteral("demo.exe"));
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        dsc_Detach(h);
    }

    // After a save, or an upload that needs a restart, the module restarts
    // as the session ends: the logout returns 1 at once instead of waiting on
    // a module that is already restarting.
    void logoutAfterAChangeReturnsAtOnce_data()
    {
        QTest::addColumn<Operation>("change");
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<bool>("saved"); // nothing but the logout goes after it
        ImageOptions kernelImage;
        kernelImage.type = QStringLiteral("kernel");
        kernelImage.size = 20000;
        kernelImage.kernel = QStringLiteral("2.7");
        ImageOptions apImage;
        apImage.size = 20000;
        // The images are built once here. Each row's lambda captures its path as bytes by value,
        // so the path outlives these QStrings.
        const QString kernel = makeImage(images, kernelImage);
        const QString ap = makeImage(images, apImage);
        QTest::newRow("save") << Operation([](uint32_t h) {
            int32_t rc = dsc_SetName(h, "Saved");
            return rc == QXCI_OK ? dsc_SaveAndRestart(h) : rc;
        }) << true << true;
        QTest::newRow("factory default and save") << Operation([](uint32_t h) {
            int32_t rc = dsc_SetToFactoryDefault(h);
            return rc == QXCI_OK ? dsc_SaveAndRestart(h) : rc;
        }) << true << true;
        // Factory default without a save neither restarts the module nor ends the session.
        QTest::newRow("factory default alone")
            << Operation([](uint32_t h) { return dsc_SetToFactoryDefault(h); }) << false << false;
        // The kernel upload restarts the module and the AP upload does not; neither ends the
        // session before the logout.
        QTest::newRow("kernel upload") << Operation([path = kernel.toLocal8Bit()](uint32_t h) {
            return dsc_UpgradeKernel(h, path);
        }) << true << false;
        QTest::newRow("AP upload")
            << Operation([path = ap.toLocal8Bit()](uint32_t h) { return dsc_UpgradeAP(h, path); })
            << false << false;
    }
    void logoutAfterAChangeReturnsAtOnce()
    {
        QFETCH(Operation, change);
        QFETCH(bool, restarts);
        QFETCH(bool, saved);
        // The AP is stopped so that the AP upload row is accepted.
        uint32_t h = freshModule({"--ap-stopped"});
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(change(h), QXCI_OK);
        // After a save the session is already over on the module, so a later set is refused; only
        // the logout follows.
        if (saved)
            QCOMPARE(dsc_SetName(h, "Late"), QXCI_E_NOT_LOGGED_IN);
        QElapsedTimer t;
        t.start();
        QCOMPARE(dsc_Logout(h), QXCI_OK);
        // The logout must return within a second, even when the module is restarting.
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        if (restarts) // at the logout, well before the grace time would restart it
            QTRY_COMPARE_WITH_TIMEOUT(state().value("restarts").toInt(), 1, 2500);
        else // a logout of a running module is answered before it returns
            QCOMPARE(state().value("restarts").toInt(), 0);
        // Exactly one logout was applied, whether or not the module was restarting.
        QCOMPARE(appliedCount(state(), "Logout"), 1);
        dsc_Detach(h);
    }

    // Save, then detach without a logout. The module still restarts on its own within 8 s, and no
    // logout is ever applied.
    void saveWithoutLogoutRestartsAfterAGraceTime()
    {
        uint32_t h = freshModule();
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_SaveAndRestart(h), QXCI_OK);
        dsc_Detach(h); // no logout
        QTRY_COMPARE_WITH_TIMEOUT(state().value("restarts").toInt(), 1, 8000);
        QCOMPARE(appliedCount(state(), "Logout"), 0);
    }

    void applicationAndLocate()
    {
        uint32_t h = freshModule();
        QVERIFY(h);
        QCOMPARE(dsc_Locate(h, 1), QXCI_OK); // no login needed
        QVERIFY(state().value("locating").toBool());
        QCOMPARE(dsc_Locate(h, 0), QXCI_OK);
        QVERIFY(!state().value("locating").toBool());

        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_ClearUserAP(h), QXCI_E_FIRMWARE); // still running
        QCOMPARE(dsc_RunOrStopUserAp(h, 0), QXCI_OK);
        QCOMPARE(dsc_ClearUserAP(h), QXCI_OK);
        ApInfo ap{};
        QCOMPARE(dsc_GetAPInfo(h, &ap), QXCI_OK);
        // After ClearUserAP the AP name reads back empty.
        QCOMPARE(QByteArray(ap.name), QByteArray());
        SearchReply r{};
        dsc_Detach(h);
        // Reattaching fills r with a fresh search reply, which shows AP id 0 once no AP is
        // installed.
        h = attachAt(kIp, &r);
        QCOMPARE(r.apId, 0u);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QCOMPARE(dsc_RunOrStopUserAp(h, 1), QXCI_E_FIRMWARE); // nothing to run
        dsc_Detach(h);
    }

    void uploads_data()
    {
        QTest::addColumn<QString>("kind");      // ap, kernel, web, firmware
        QTest::addColumn<QStringList>("image"); // tarvolink-mkimage arguments
        QTest::addColumn<QStringList>("module");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("apName"); // afterwards
        QTest::addColumn<int>("kernel");     // afterwards
        // Shared image arguments for the AP rows, and the module arguments: AP stopped, kernel
        // 2.1.
        const QStringList ap{"--type", "ap", "--ap-name", "new.exe", "--size", "300000"};
        const QStringList stopped{"--ap-stopped", "--kernel", "2.1"};
        // Expected results: 1 for accepted uploads, -1 for an AP upload while the AP runs, -7 for
        // an image of the wrong type, and -5 when the image's key does not fit the module's.
        // apName and kernel give the state afterwards, which is unchanged on every refusal.
        QTest::newRow("AP") << "ap" << ap << stopped << 1 << "new.exe" << 0x02010000;
        QTest::newRow("AP, lower-case magic") << "ap" << (ap + QStringList{"--lower-case"})
                                              << stopped << 1 << "new.exe" << 0x02010000;
        QTest::newRow("AP while it runs")
            << "ap" << ap << QStringList{} << -1 << "demo.exe" << 0x02010000;
        QTest::newRow("kernel") << "kernel" << QStringList{"--type", "kernel", "--kernel", "2.5.1"}
                                << stopped << 1 << "demo.exe" << 0x02050100;
        QTest::newRow("web kernel") << "web" << QStringList{"--type", "firmware", "--kernel", "3.0"}
                                    << stopped << 1 << "demo.exe" << 0x03000000;
        QTest::newRow("firmware with an AP")
            << "firmware" << QStringList{"--type",    "firmware",  "--kernel", "3.1",
                                         "--with-ap", "--ap-name", "fw.exe"}
            << stopped << 1 << "fw.exe" << 0x03010000;
        QTest::newRow("kernel image to the AP")
            << "ap" << QStringList{"--type", "kernel"} << stopped << -7 << "demo.exe" << 0x02010000;
        QTest::newRow("firmware image as a kernel") << "kernel" << QStringList{"--type", "firmware"}
                                                    << stopped << -7 << "demo.exe" << 0x02010000;
        QTest::newRow("key: bound to it")
            << "ap" << (ap + QStringList{"--key", "pk1"})
            << (stopped + QStringList{"--private-key", "pk1"}) << 1 << "new.exe" << 0x02010000;
        QTest::newRow("key: bound to another")
            << "ap" << (ap + QStringList{"--key", "pk2"})
            << (stopped + QStringList{"--private-key", "pk1"}) << -5 << "demo.exe" << 0x02010000;
        QTest::newRow("key: not bound")
            << "ap" << ap << (stopped + QStringList{"--private-key", "pk1"}) << -5 << "demo.exe"
            << 0x02010000;
        // A module without a private key accepts an image bound to a key.
        QTest::newRow("module without key takes a bound image")
            << "ap" << (ap + QStringList{"--key", "pk2"}) << stopped << 1 << "new.exe"
            << 0x02010000;
    }
    void uploads()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, image);
        QFETCH(QStringList, module);
        QFETCH(int, expected);
        QFETCH(QString, apName);
        QFETCH(int, kernel);
        // The file name comes from the data tag, so each row writes its own file in the shared
        // directory.
        QString path =
            makeImage(images, image, QString::fromLatin1(QTest::currentDataTag()) + ".img");
        QVERIFY(!path.isEmpty());
        uint32_t h = freshModule(module);
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        // The expectations are reset and set before LibSetProc, so the callback is checked from
        // its very first call.
        g_upload = {};
        g_upload.handle = h;
        g_upload.user = 7;
        g_upload.total = uint32_t(QFileInfo(path).size());
        // The user value 7 must come back unchanged in every progress call.
        QCOMPARE(dsc_LibSetProc(h, countWindows, 7), QXCI_OK);
        QByteArray p = path.toLocal8Bit();
        int32_t rc;
        if (kind == "ap") {
            rc = dsc_UpgradeAP(h, p);
        } else if (kind == "kernel") {
            rc = dsc_UpgradeKernel(h, p);
        } else if (kind == "web") {
            // A web kernel upload needs the module's filesystem record, read first.
            FsInfo fs{};
            QCOMPARE(dsc_GetFsInfo(h, &fs), QXCI_OK);
            rc = dsc_Upgrade_WebKernel(h, p, &fs);
        } else {
            rc = dsc_UpgradeAPKernel(h, p);
        }
        QCOMPARE(rc, expected);
        QVERIFY2(g_upload.faults.isEmpty(), qPrintable(g_upload.faults.join(' ')));
        if (rc == QXCI_OK) {
            // On success, at least one progress call came and the last one reported the whole
            // file.
            QVERIFY(g_upload.windows >= 1);
            QCOMPARE(g_upload.lastDone, g_upload.total);
        }
        auto s = state();
        QCOMPARE(s.value("ap").toObject().value("name").toString(), apName);
        QCOMPARE(s.value("kernel").toInt(), kernel);
        dsc_Detach(h);
    }

    // A module that is gone while it writes its flash (here: restarted, so
    // it no longer knows the session) leaves the upload's outcome unknown.
    void moduleGoneDuringTheFlashWrite()
    {
        // The slow flash rate makes the write long; the same arguments are reused for the
        // restarted simulator.
        const QStringList args{"--ap-stopped", "--flash-rate", "200000"};
        uint32_t h = freshModule(args);
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        QString path = makeImage(images, {"--type", "ap", "--size", "600000"}, "slow.ap");
        int32_t rc = 0;
        // The upload runs on another thread so the test can restart the simulator while the call
        // blocks.
        std::thread upload([&] { rc = dsc_UpgradeAP(h, path.toLocal8Bit()); });
        // The blocks go in a few milliseconds; the write takes 3 s.
        QTRY_VERIFY_WITH_TIMEOUT(appliedCount(state(), "UploadBegin") == 1, 2000);
        // Half a second into the flash write, the simulator is replaced by a new one at the same
        // address, which knows no session.
        QTest::qWait(500);
        sim.stop();
        QVERIFY(sim.start(QStringList{"--count", "1", "--first-ip", kIp} + args));
        upload.join();
        QCOMPARE(rc, QXCI_E_NETWORK);
        dsc_Detach(h);
    }

    void uploadRefusals()
    {
        uint32_t h = freshModule({"--ap-stopped"});
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        // Files that are missing, empty or damaged never reach the module.
        QCOMPARE(dsc_UpgradeAP(h, "/nonexistent/image.ap"), QXCI_E_FILE_NOT_FOUND);
        // A directory path is treated as a missing file.
        QCOMPARE(dsc_UpgradeAP(h, images.path().toLocal8Bit()), QXCI_E_FILE_NOT_FOUND);
        QFile empty(images.filePath("empty.ap"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // An empty file is a format error, while the short text file below is reported as corrupt.
        QCOMPARE(dsc_UpgradeAP(h, empty.fileName().toLocal8Bit()), QXCI_E_FILE_FORMAT);
        QFile text(images.filePath("text.ap"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("AP01, but not an image at all");
        text.close();
        QCOMPARE(dsc_UpgradeAP(h, text.fileName().toLocal8Bit()), QXCI_E_FILE_CORRUPT);
        QString good = makeImage(images, {"--type", "ap", "--size", "5000"}, "good.ap");
        QFile cut(good);
        // Cuts one byte off a valid image.
        QVERIFY(cut.resize(cut.size() - 1));
        QCOMPARE(dsc_UpgradeAP(h, good.toLocal8Bit()), QXCI_E_FILE_CORRUPT);
        // None of the bad files started an upload on the module.
        QCOMPARE(appliedCount(state(), "UploadBegin"), 0);

        // A body that does not match its CRC is caught by the module.
        QString damaged = makeImage(images, {"--type", "ap", "--size", "5000"}, "damaged.ap");
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites the byte at offset 2000 in place, keeping the length.
        f.seek(2000);
        f.write("X");
        f.close();
        QCOMPARE(dsc_UpgradeAP(h, damaged.toLocal8Bit()), QXCI_E_FILE_CORRUPT);
        QCOMPARE(state().value("ap").toObject().value("name").toString(),
                 QStringLiteral("demo.exe"));

        // Cancelled from the progress callback: -4, old AP kept.
        QString big = makeImage(images, {"--type", "ap", "--size", "2000000"}, "big.ap");
        g_upload = {};
        g_upload.cancel = true;
        g_upload.handle = h;
        g_upload.total = uint32_t(QFileInfo(big).size());
        // The user value is 0 this time, matching g_upload.user after the reset.
        QCOMPARE(dsc_LibSetProc(h, countWindows, 0), QXCI_OK);
        QCOMPARE(dsc_UpgradeAP(h, big.toLocal8Bit()), QXCI_E_USER_BREAK);
        // Cancelling at the first progress call means exactly one call was made.
        QCOMPARE(g_upload.windows, 1);
        QVERIFY2(g_upload.faults.isEmpty(), qPrintable(g_upload.faults.join(' ')));
        QCOMPARE(state().value("ap").toObject().value("name").toString(),
                 QStringLiteral("demo.exe"));
        dsc_Detach(h);
    }

    void uploadTimeOutKeepsTheOldImage()
    {
        uint32_t h = freshModule({"--ap-stopped", "--flash-rate", "200000"});
        QVERIFY(h);
        QCOMPARE(dsc_Login(h, ""), QXCI_OK);
        // No progress callback for this upload.
        QCOMPARE(dsc_LibSetProc(h, nullptr, 0), QXCI_OK);
        QString slow = makeImage(images, {"--type", "ap", "--size", "1000000"}, "slow.ap");
        // A 1000 ms limit is too short for 1 MB at this flash rate.
        QCOMPARE(dsc_LibSetUpgTimeout(h, 1000), QXCI_OK);
        QElapsedTimer t;
        t.start();
        QCOMPARE(dsc_UpgradeAP(h, slow.toLocal8Bit()), QXCI_E_NETWORK);
        // The call is bounded by the upload timeout plus one request ceiling.
        QVERIFY(t.elapsed() < 1000 + QXCI_REQUEST_CEILING_MS);
        // The library gave the transfer up; once the module has dropped it, the
        // flash write that was under way can never install it.
        QTRY_COMPARE(appliedCount(state(), "UploadAbort"), 1);
        QCOMPARE(appliedCount(state(), "UploadEnd"), 0);
        QCOMPARE(state().value("ap").toObject().value("name").toString(),
                 QStringLiteral("demo.exe"));
        // With time enough the same upload goes through.
        QCOMPARE(dsc_LibSetUpgTimeout(h, 20000), QXCI_OK);
        // The same file now installs; the first attempt left nothing behind that blocks it.
        QCOMPARE(dsc_UpgradeAP(h, slow.toLocal8Bit()), QXCI_OK);
        dsc_Detach(h);
    }

    void handlesWorkFromSeveralThreadsAtOnce()
    {
        sim.stop();
        QVERIFY(sim.start({"--count", "4", "--first-ip", "127.0.0.30"}));
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // Attached on the test thread. Each handle then belongs to one thread, which detaches
            // it when done.
            uint32_t h = attachAt(QStringLiteral("127.0.0.%1").arg(30 + i));
            QVERIFY(h);
            threads.emplace_back([h, &failures] {
                KernelInfo k;
                char name[QXCI_NAME_SIZE];
                // Four threads each do 100 rounds of two reads on their own handle. Any result
                // other than 1 is counted in the atomic.
                for (int n = 0; n < 100; ++n)
                    if (dsc_GetKernelInfo(h, &k) != 1 || dsc_GetName(h, name) != 1)
                        ++failures;
                dsc_Detach(h);
            });
        }
        for (auto &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }

    // Stops whatever simulator the last test left running.
    void cleanupTestCase() { sim.stop(); }
};

QTEST_GUILESS_MAIN(TestClientSim)
#include "tst_client_sim.moc"
