// "Run Application / Debug" end to end on the test bed: the tool finds a
// module on another subnet with the real library, starts the stand-in debug
// program (Corvane.exe) for it, and the program reaches the module's debug
// console on port 8000 through the host route and static ARP entry that the
// launch added; both are gone once the program has ended.
#include "debug_launch.h"
#include "device_list_view.h"
#include "manager.h"
#include "own_netns.h"
#include "pause.h"
#include "qxci_device_sdk.h"
#include "scripted_prompts.h"
#include "sim_process.h"
#include "test_bed.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kConsoleWaitMs = 15000;

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

class TestE2eDebugWindow : public QObject
{
    Q_OBJECT

private slots:
    void remoteModuleThroughRouteAndArpEntry()
    {
        const qxtest::TestBed bed;
        QVERIFY2(bed.available(), "not inside a test bed (scripts/testbed run)");
        const QString program = qEnvironmentVariable("QX_DEBUG_WINDOW_BIN");
        QVERIFY2(QFileInfo(program).isExecutable(), "QX_DEBUG_WINDOW_BIN is not set");
        const QString remote = bed.moduleNamespace(qxtest::Subnet::Remote);
        const QString module = bed.moduleAddress(qxtest::Subnet::Remote).toString();
        QString error;

        // One module on the remote host, answering at that host's MAC, and
        // that host's way back to the workstation (on a real network the
        // module's gateway would give it).
        const QString mac = qxtest::ipJson({"-n", remote, "link", "show", "eth0"})
                                .first()
                                .toObject()
                                .value(QStringLiteral("address"))
                                .toString();
        QVERIFY(!mac.isEmpty());
        QVERIFY2(qxtest::runIp({"-n", remote, "route", "add",
                                bed.workstationAddress().toString() + "/32", "dev", "eth0"},
                               error),
                 qPrintable(error));
        qxtest::SimProcess sim;
        QVERIFY2(sim.startOnTestBed(bed, qxtest::Subnet::Remote, 1,
                                    {"--first-mac", mac, "--name", "Faraway"}),
                 qPrintable(sim.error()));

        // The workstation has no way there of its own.
        QVERIFY(!qxtest::runIp({"route", "get", module}, error));

        // The stand-in program along PATH, writing what it shows to a file.
        QTemporaryDir dir;
        const QString shown = dir.filePath(QStringLiteral("window.log"));
        qputenv("QX_DEBUG_WINDOW_LOG", QFile::encodeName(shown));
        qputenv("PATH",
                QFile::encodeName(QFileInfo(program).absolutePath()) + ':' + qgetenv("PATH"));

        QxciDeviceSdk sdk;
        ScriptedPrompts prompts;
        TFManager window(sdk, prompts, realPause());
        auto *list = window.findChild<DeviceListView *>(QStringLiteral("ManListview"));
        window.commands().menuItem(Command::Broadcast)->trigger();
        QCOMPARE(list->topLevelItemCount(), 1);
        const DeviceEntry &entry = window.deviceTable().devices[0];
        QCOMPARE(entry.reply.directFlag, uint16_t(0));
        QVERIFY(prompts.messages.empty());

        QTreeWidgetItem *row = list->topLevelItem(0);
        row->setSelected(true);
        window.commandStateUpdate();
        window.commands().toolButton(Command::Monitor)->trigger();
        QVERIFY2(prompts.messages.empty(), qPrintable(prompts.texts().join('\n')));
        QVERIFY(list->drawnRed(*row));

        const QJsonArray route = qxtest::ipJson({"route", "show", "exact", module + "/32"});
        QCOMPARE(route.size(), 1);
        QCOMPARE(route.first().toObject().value(QStringLiteral("dev")).toString(),
                 qxtest::TestBed::workstationInterface());
        QCOMPARE(route.first().toObject().value(QStringLiteral("metric")).toInt(), 1);
        const QJsonArray arp = qxtest::ipJson({"neigh", "show", module});
        QCOMPARE(arp.size(), 1);
        QCOMPARE(arp.first().toObject().value(QStringLiteral("lladdr")).toString(), mac);
        QVERIFY(arp.first()
                    .toObject()
                    .value(QStringLiteral("state"))
                    .toArray()
                    .contains(QStringLiteral("PERMANENT")));

        // The program reached the module's console through them.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(shown).contains(QStringLiteral(
                                     "\"Faraway\" debug console\r\nAP demo.exe 1.0 running\r\n> ")),
                                 kConsoleWaitMs);

        // The user closes the debug window.
        pid_t pid = 0;
        for (const DebugLaunch &r : window.debugLaunches().launches())
            if (r.waiter)
                pid = r.processId;
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QTRY_COMPARE(window.debugWindows().debugCount, uint8_t(0));
        QVERIFY(!list->drawnRed(*row));
        QVERIFY(qxtest::ipJson({"route", "show", "exact", module + "/32"}).isEmpty());
        QVERIFY(qxtest::ipJson({"neigh", "show", module}).isEmpty());
        QVERIFY(!qxtest::runIp({"route", "get", module}, error));
    }
};

QTEST_MAIN(TestE2eDebugWindow)
#include "tst_e2e_debugwindow.moc"
