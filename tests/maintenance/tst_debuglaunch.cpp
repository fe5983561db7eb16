// "Run Application / Debug" from the main window, with a stand-in debug
// program: a script named Corvane.exe beside the test binary that records
// its arguments and waits. Routes and ARP entries are real, in a network
// namespace of the test's own with one adapter, qxa 10.66.0.1/16.
#include "debug_launch.h"
#include "debug_window_list.h"
#include "device_list_view.h"
#include "fake_device_sdk.h"
#include "fixed_text.h"
#include "instant_pause.h"
#include "manager.h"
#include "own_netns.h"
#include "scripted_prompts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>

#include <memory>

namespace {

// The program the manager starts; writeScript puts a script of this name beside the test binary,
// and some tests move it onto PATH or remove it.
const QString kProgram = QStringLiteral("Corvane.exe");
// The address initTestCase gives qxa; each fixture entry reports it as its localIp.
const QString kAdapterIp = QStringLiteral("10.66.0.1");
// The script writes its lines to $$.tmp and renames the file to $$.args, so started() never reads
// a half-written record; exec keeps the same process id, so the id in the file name is the process
// the tests signal.
const char kScript[] = "#!/bin/sh\n"
                       "# Stand-in debug program: records how it was started, then waits.\n"
                       "printf '%s\\n' \"$0\" \"$@\" >\"$QX_TEST_RECORDS/$$.tmp\"\n"
                       "mv \"$QX_TEST_RECORDS/$$.tmp\" \"$QX_TEST_RECORDS/$$.args\" 2>/dev/null\n"
                       "exec sleep 30\n";
// Message texts, compared exactly with what the prompts recorded.
const QString kTooMany = QStringLiteral("Cann't select more than 10 devices.");
const QString kSameAddress =
    QStringLiteral("Please make sure only one unique IP address Tarvolink SDK device with TCP.");

// One device table entry for Fixture: address, module name and whether the reply says it is on the
// adapter's subnet.
struct Module
{
    QString ip;
    QString name;
    bool direct = true; // reply.directFlag: on the adapter's subnet
};

// The script's path, the directory of the running test binary; commandLineAndRedRow expects it as
// the program's $0.
QString besideTool()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(kProgram);
}

// Returns false if opening, writing or setting owner rwx and group rx fails; the file is closed
// before it is made executable.
bool writeScript(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(kScript) < 0)
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                            QFile::ReadGroup | QFile::ExeGroup);
}

// Host routes of the main table and static ARP entries on the adapter.
QJsonArray routeTo(const QString &ip)
{
    // With `exact` and a /32 prefix only a host route for that address is listed, not a wider
    // route covering it, so an empty array means no host route.
    return qxtest::ipJson({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
                           QStringLiteral("main"), QStringLiteral("exact"),
                           ip + QStringLiteral("/32")});
}

// A process that runs (not ended, not a zombie).
bool running(pid_t pid)
{
    // The state letter follows the ')' that ends the command name, plus a space: in "1234 (sleep)
    // S ..." the ')' is at 11 and the state 'S' at 13; lastIndexOf copes with a name that itself
    // holds ')', and a missing stat file means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close > 0 && fields.size() > close + 2 && fields.at(close + 2) != 'Z';
}

QJsonArray arpEntryOf(const QString &ip)
{
    // Neighbour entries for this address on qxa only; empty means none.
    return qxtest::ipJson({QStringLiteral("neigh"), QStringLiteral("show"), ip,
                           QStringLiteral("dev"), QStringLiteral("qxa")});
}

// A shown manager window over the scripted SDK, with one table entry and list row per module.
class Fixture
{
public:
    explicit Fixture(const std::vector<Module> &modules)
    {
        DeviceTable &table = window->deviceTable();
        for (size_t n = 0; n < modules.size(); ++n) {
            DeviceEntry e;
            e.reply.ip = inet_addr(qPrintable(modules[n].ip));
            e.reply.localIp = inet_addr(qPrintable(kAdapterIp));
            e.reply.directFlag = modules[n].direct ? 1 : 0;
            // Entry n gets the MAC 02:51:58:01:00:(n+1); routeAndArpEntryWhileOpen expects
            // 02:51:58:01:00:01 for entry 0 in the ARP entry.
            const uint8_t mac[6] = {0x02, 0x51, 0x58, 0x01, 0x00, uint8_t(n + 1)};
            std::memcpy(e.reply.mac, mac, sizeof mac);
            e.programmable = true;
            // Sorted by model name: row n is entry n.
            setFixedText(e.modelName, QStringLiteral("QX-%1")
                                          .arg(int(n), 2, 10, QLatin1Char('0'))
                                          .toLatin1()
                                          .constData());
            setFixedText(e.moduleName, modules[n].name.toLatin1().constData());
            table.append(e);
        }
        // Rows are added once the table holds every entry, so row n matches entry n.
        list()->addRows(table);
        window->show();
    }

    // Programs still running end with the test.
    ~Fixture()
    {
        // Null after shutdownLeavesProgramsRunning reset the window on purpose; cleanup still
        // kills its program through started().
        if (!window)
            return;
        // Only launches whose waiter is set are signalled.
        for (const DebugLaunch &r : window->debugLaunches().launches())
            if (r.waiter)
                ::kill(r.processId, SIGKILL);
    }

    DeviceListView *list()
    {
        return window->findChild<DeviceListView *>(QStringLiteral("ManListview"));
    }

    // Selects the rows of these entries and runs the command.
    void launch(const QList<int> &entries)
    {
        // Rows are picked by entry index, which works because row n is entry n.
        list()->clearSelection();
        for (int e : entries)
            list()->topLevelItem(e)->setSelected(true);
        // What the next timer tick would do: enable the command.
        window->commandStateUpdate();
        window->commands().menuItem(Command::Monitor)->trigger();
    }

    // Entries of the first debugCount slots, in slot order, so tests compare order as well as
    // membership.
    QList<int> open()
    {
        const DebugWindowList &l = window->debugWindows();
        QList<int> entries;
        for (int slot = 0; slot < l.debugCount; ++slot)
            entries << l.debugEntries[size_t(slot)];
        return entries;
    }

    // The list draws a row red while its program runs; commandLineAndRedRow checks both states.
    bool red(int entry) { return list()->drawnRed(*list()->topLevelItem(entry)); }

    // Declared before window, which is given them; members are built in declaration order and
    // destroyed in reverse, so the window goes first.
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    std::unique_ptr<TFManager> window = std::make_unique<TFManager>(sdk, prompts, pause.fn());
};

std::vector<Module> modules(int count, bool direct = true)
{
    std::vector<Module> m;
    for (int n = 0; n < count; ++n)
        m.push_back(
            {QStringLiteral("10.67.128.%1").arg(n + 1), QStringLiteral("M%1").arg(n), direct});
    return m;
}

} // namespace

class TestDebugLaunch : public QObject
{
    Q_OBJECT

private:
    // Where the scripts write their records; initTestCase passes its path in QX_TEST_RECORDS.
    QTemporaryDir records;
    // Restored by cleanup after a test points PATH elsewhere.
    QByteArray originalPath = qgetenv("PATH");

    // Programs started so far: process id -> $0 and the arguments.
    QMap<pid_t, QStringList> started()
    {
        QMap<pid_t, QStringList> map;
        const QDir dir(records.path());
        // A record named "12345.args" belongs to process 12345; its lines are $0 then each
        // argument, and SkipEmptyParts drops the empty part after the last newline.
        for (const QString &name : dir.entryList({QStringLiteral("*.args")})) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            map.insert(
                pid_t(name.section(QLatin1Char('.'), 0, 0).toInt()),
                QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        }
        return map;
    }

    // Ends the program started for `ip` as a user closing its window would.
    // The program writes down its arguments once it runs, which may be a
    // little after the launch returned: wait for them first.
    void endProgramOf(const QString &ip)
    {
        // A program is matched by its "-I" argument; QTRY_VERIFY retries find until the record
        // exists or the wait times out, then every match gets SIGTERM.
        QList<pid_t> pids;
        const auto find = [&] {
            pids.clear();
            const auto programs = started();
            for (auto it = programs.begin(); it != programs.end(); ++it)
                if (it.value().contains(QStringLiteral("-I") + ip))
                    pids << it.key();
            return !pids.isEmpty();
        };
        QTRY_VERIFY(find());
        for (pid_t pid : pids)
            QCOMPARE(::kill(pid, SIGTERM), 0);
    }

    // The command is split on single spaces, so arguments cannot hold spaces.
    static void ip(const QString &command)
    {
        QString error;
        QVERIFY2(qxtest::runIp(command.split(QLatin1Char(' ')), error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The namespace comes first, so the links, routes and neighbour entries below stay out of
        // the host's own tables.
        QVERIFY2(qxtest::enterOwnNetworkNamespace(error), qPrintable(error));
        ip(QStringLiteral("link add qxa type veth peer name qxb"));
        ip(QStringLiteral("addr add 10.66.0.1/16 dev qxa"));
        ip(QStringLiteral("link set qxa up"));
        ip(QStringLiteral("link set qxb up"));
        QVERIFY(records.isValid());
        // Set before any program starts, since the script reads it.
        qputenv("QX_TEST_RECORDS", QFile::encodeName(records.path()));
        QVERIFY(writeScript(besideTool()));
    }

    // Kills every recorded program, empties the records so the next test's started() begins at
    // zero, restores PATH and the script, and flushes static routes and all neighbours on qxa;
    // flush errors are ignored.
    void cleanup()
    {
        for (pid_t pid : started().keys())
            ::kill(pid, SIGKILL);
        for (const QString &name : QDir(records.path()).entryList(QDir::Files))
            QFile::remove(QDir(records.path()).filePath(name));
        qputenv("PATH", originalPath);
        QVERIFY(writeScript(besideTool()));
        QString error;
        qxtest::runIp({QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("table"),
                       QStringLiteral("main"), QStringLiteral("proto"), QStringLiteral("static")},
                      error);
        qxtest::runIp({QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("dev"),
                       QStringLiteral("qxa"), QStringLiteral("nud"), QStringLiteral("all")},
                      error);
    }

    void cleanupTestCase() { QFile::remove(besideTool()); }

    void commandLineAndRedRow()
    {
        Fixture f({{QStringLiteral("10.0.0.5"), QStringLiteral("Alpha")}});
        f.launch({0});
        QVERIFY(f.prompts.messages.empty());
        QCOMPARE(f.open(), QList<int>{0});
        QTRY_COMPARE(started().size(), 1);
        // Arguments: -I with the module address, -P8000 and -F1.
        QCOMPARE(started().first(), (QStringList{besideTool(), "-I10.0.0.5", "-P8000", "-F1"}));
        QTRY_VERIFY(f.red(0));

        endProgramOf(QStringLiteral("10.0.0.5"));
        QTRY_VERIFY(f.open().isEmpty());
        QVERIFY(!f.red(0));
        const DebugWindowList &l = f.window->debugWindows();
        // Each slot reads -1 once the only program has ended.
        QVERIFY(std::all_of(l.debugEntries.begin(), l.debugEntries.end(),
                            [](int32_t slot) { return slot == -1; }));
        // A module with its program ended may be opened again.
        f.launch({0});
        QCOMPARE(f.open(), QList<int>{0});
    }

    void tenAtMost()
    {
        Fixture f(modules(12));
        f.launch({0, 1, 2, 3, 4, 5, 6, 7});
        QCOMPARE(f.open().size(), 8);

        // Eight open plus three would make eleven, above ten: the whole selection is refused, not
        // opened in part.
        f.launch({8, 9, 10});
        QCOMPARE(f.prompts.texts(), QStringList{kTooMany});
        QCOMPARE(f.prompts.messages.front().title, QStringLiteral("Error"));
        QCOMPARE(f.prompts.messages.front().icon, PromptIcon::Warning);
        QCOMPARE(f.prompts.messages.front().owner.data(), f.window.get());
        QCOMPARE(f.open().size(), 8);

        // Eight plus two makes ten, which is allowed.
        f.launch({8, 9});
        QCOMPARE(f.open(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QTRY_COMPARE(started().size(), 10);

        // One ends: its launch record serves the next.
        endProgramOf(QStringLiteral("10.67.128.3"));
        QTRY_COMPARE(f.open().size(), 9);
        f.launch({11});
        QCOMPARE(f.open(), (QList<int>{0, 1, 3, 4, 5, 6, 7, 8, 9, 11}));
        // The launch after one ended adds no message.
        QCOMPARE(f.prompts.messages.size(), size_t(1));
    }

    void refusedModules_data()
    {
        QTest::addColumn<QList<int>>("openFirst");
        QTest::addColumn<QList<int>>("select");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("openAfter");
        // Entries 0 and 1 are one module found twice (same address).
        QTest::newRow("two selected share an address")
            << QList<int>{} << QList<int>{0, 1, 2} << kSameAddress << QList<int>{};
        // With entry 0 open, entry 1 shares its address and is refused while entry 2 still opens.
        QTest::newRow("an open module has the address")
            << QList<int>{0} << QList<int>{1, 2} << kSameAddress << QList<int>{0, 2};
        // Entry 2 is already open: it is named in the message and entry 0 still opens, after it.
        QTest::newRow("already open")
            << QList<int>{2} << QList<int>{0, 2}
            << QStringLiteral("The device monitor has opened. Server Name: Gamma")
            << QList<int>{2, 0};
    }

    void refusedModules()
    {
        QFETCH(QList<int>, openFirst);
        QFETCH(QList<int>, select);
        QFETCH(QString, message);
        QFETCH(QList<int>, openAfter);
        Fixture f({{QStringLiteral("10.0.0.5"), QStringLiteral("Alpha")},
                   {QStringLiteral("10.0.0.5"), QStringLiteral("Alpha again")},
                   {QStringLiteral("10.0.0.7"), QStringLiteral("Gamma")}});
        if (!openFirst.isEmpty())
            f.launch(openFirst);
        f.launch(select);
        QCOMPARE(f.prompts.texts(), QStringList{message});
        QCOMPARE(f.prompts.messages.front().title, QStringLiteral("Warning"));
        QCOMPARE(f.prompts.messages.front().icon, PromptIcon::Warning);
        QCOMPARE(f.open(), openAfter);
        // Exactly one program per module that opened.
        QTRY_COMPARE(started().size(), int(openAfter.size()));
    }

    // A module on another subnet gets a host route and a static ARP entry
    // while its program runs; one on the adapter's subnet gets neither.
    void routeAndArpEntryWhileOpen()
    {
        // Far is off the adapter's subnet and reported not direct; Near is on it and direct.
        Fixture f({{QStringLiteral("10.67.128.1"), QStringLiteral("Far"), false},
                   {QStringLiteral("10.66.0.9"), QStringLiteral("Near"), true}});
        f.launch({0, 1});
        QCOMPARE(f.open(), (QList<int>{0, 1}));
        const QJsonArray route = routeTo(QStringLiteral("10.67.128.1"));
        QCOMPARE(route.size(), 1);
        QCOMPARE(route.first().toObject().value(QStringLiteral("dev")).toString(),
                 QStringLiteral("qxa"));
        QCOMPARE(route.first().toObject().value(QStringLiteral("metric")).toInt(), 1);
        const QJsonArray arp = arpEntryOf(QStringLiteral("10.67.128.1"));
        QCOMPARE(arp.size(), 1);
        QCOMPARE(arp.first().toObject().value(QStringLiteral("lladdr")).toString(),
                 QStringLiteral("02:51:58:01:00:01"));
        QVERIFY(routeTo(QStringLiteral("10.66.0.9")).isEmpty());
        QVERIFY(arpEntryOf(QStringLiteral("10.66.0.9")).isEmpty());

        endProgramOf(QStringLiteral("10.67.128.1"));
        // Ending Far's program leaves Near open and removes only Far's entries.
        QTRY_COMPARE(f.open(), QList<int>{1});
        QVERIFY(routeTo(QStringLiteral("10.67.128.1")).isEmpty());
        QVERIFY(arpEntryOf(QStringLiteral("10.67.128.1")).isEmpty());
    }

    // Entries the user made before are the user's: they stay after the end.
    void entriesThatWereThereStay()
    {
        // Made as the user's own, with metric 5; cleanup's flush of static routes removes it after
        // the test.
        ip(QStringLiteral("route add 10.67.128.1/32 dev qxa metric 5 proto static"));
        ip(QStringLiteral("neigh add 10.67.128.1 lladdr 02:00:00:00:00:aa dev qxa nud permanent"));
        Fixture f({{QStringLiteral("10.67.128.1"), QStringLiteral("Far"), false}});
        f.launch({0});
        QCOMPARE(f.open(), QList<int>{0});
        QTRY_COMPARE(started().size(), 1);
        endProgramOf(QStringLiteral("10.67.128.1"));
        QTRY_VERIFY(f.open().isEmpty());
        QCOMPARE(routeTo(QStringLiteral("10.67.128.1"))
                     .first()
                     .toObject()
                     .value(QStringLiteral("metric")),
                 5);
        QCOMPARE(arpEntryOf(QStringLiteral("10.67.128.1"))
                     .first()
                     .toObject()
                     .value(QStringLiteral("lladdr"))
                     .toString(),
                 QStringLiteral("02:00:00:00:00:aa"));
    }

    void programMissing()
    {
        // With no script beside the binary and an empty PATH the program cannot be found anywhere.
        QVERIFY(QFile::remove(besideTool()));
        QTemporaryDir emptyPath;
        qputenv("PATH", QFile::encodeName(emptyPath.path()));
        Fixture f({{QStringLiteral("10.67.128.1"), QStringLiteral("Far"), false},
                   {QStringLiteral("10.0.0.5"), QStringLiteral("Near")}});
        f.launch({0, 1});
        // One critical message per selected module, in selection order, naming its address.
        QCOMPARE(f.prompts.texts(), (QStringList{"Create debug window fail! IP: 10.67.128.1",
                                                 "Create debug window fail! IP: 10.0.0.5"}));
        QCOMPARE(f.prompts.messages.front().title, QStringLiteral("Error"));
        QCOMPARE(f.prompts.messages.front().icon, PromptIcon::Critical);
        QCOMPARE(f.prompts.messages.front().buttons, PromptButtons(PromptButton::Ok));
        QVERIFY(f.open().isEmpty());
        QVERIFY(!f.red(0));
        // Nothing is left in the tables for a program that never ran.
        QVERIFY(routeTo(QStringLiteral("10.67.128.1")).isEmpty());
        QVERIFY(arpEntryOf(QStringLiteral("10.67.128.1")).isEmpty());
    }

    void foundAlongPath()
    {
        QVERIFY(QFile::remove(besideTool()));
        QTemporaryDir bin;
        const QString onPath = QDir(bin.path()).filePath(kProgram);
        QVERIFY(writeScript(onPath));
        // The script's directory comes first on PATH, and its full path is expected as $0.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + originalPath);
        Fixture f({{QStringLiteral("10.0.0.5"), QStringLiteral("Alpha")}});
        f.launch({0});
        QTRY_COMPARE(started().size(), 1);
        QCOMPARE(started().first().first(), onPath);
    }

    // Without the right to change the tables the programs start all the
    // same, and the user is told why the module may be unreachable, once.
    void withoutNetAdmin()
    {
        // Three modules off the subnet, so each launch would need a route.
        Fixture f(modules(3, false));
        {
            // The capability is dropped for both launches; across them the user is warned once,
            // naming the first address.
            const qxtest::WithoutNetAdmin dropped;
            QVERIFY(dropped.ok());
            f.launch({0, 1});
            f.launch({2});
        }
        QCOMPARE(f.open(), (QList<int>{0, 1, 2}));
        QCOMPARE(f.prompts.messages.size(), size_t(1));
        const auto &told = f.prompts.messages.front();
        QCOMPARE(told.title, QStringLiteral("Warning"));
        QVERIFY(told.text.contains(QStringLiteral("10.67.128.1")));
        QVERIFY(told.text.contains(QStringLiteral("CAP_NET_ADMIN")));
        QVERIFY(routeTo(QStringLiteral("10.67.128.1")).isEmpty());
        QTRY_COMPARE(started().size(), 3);
    }

    // Closing the tool leaves the programs running, with the routes they
    // need.
    void shutdownLeavesProgramsRunning()
    {
        Fixture f({{QStringLiteral("10.67.128.1"), QStringLiteral("Far"), false}});
        f.launch({0});
        QTRY_COMPARE(started().size(), 1);
        // Destroying the window is the shutdown; the fixture destructor then skips killing.
        f.window.reset();
        const pid_t pid = started().firstKey();
        QVERIFY(running(pid));
        // The host route made for the running program is still there.
        QCOMPARE(routeTo(QStringLiteral("10.67.128.1")).size(), 1);
    }
};

QTEST_MAIN(TestDebugLaunch)
#include "tst_debuglaunch.moc"
