// A broadcast search as the user runs it: the menu command, the worker, the
// search dialog and the timer, down to the rows of the main list.
#include "device_list_view.h"
#include "fake_device_sdk.h"
#include "fixed_text.h"
#include "instant_pause.h"
#include "ipv4_text.h"
#include "manager.h"
#include "scripted_prompts.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>

#include <atomic>
#include <memory>

namespace {

// The message the tool pairs with status -2. The failingStep rows expect it after every step that
// fails with -2.
const QString kMinus2Message =
    QStringLiteral("The TCP communication during configuration has problem. (code: -2)\n"
                   "The possible reasons are\n- IP conflict\n- Incorrect netmask\n"
                   "- Default gateway.");

// Each test builds its own Fixture. The window, the fake library, the scripted prompts and the
// instant pause all live exactly as long as that one test.
struct Fixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    // Stays empty until manager() first runs. A test can therefore add modules, failures and hooks
    // to sdk and prompts before the window exists.
    std::unique_ptr<TFManager> window;

    // Builds the window on first use with the fake library, the scripted prompts and the recording
    // pause. Every accessor below goes through here, so they all see one window.
    TFManager &manager()
    {
        // Lazy construction. A test that only configures the fake never pays for a window, and the
        // window is created after the fake already holds its modules.
        if (!window)
            window = std::make_unique<TFManager>(sdk, prompts, pause.fn());
        return *window;
    }

    // Runs "&Broadcast Search" from the menu; returns when its dialog closed.
    void search()
    {
        // Looks the command up by object name, as the user would reach it through the menu. It is
        // null if no action carries that name.
        auto *command = manager().findChild<QAction *>(QStringLiteral("MBroadcast"));
        // QVERIFY returns from search() only. On failure the calling test records the failure and
        // goes on with its next line.
        QVERIFY(command != nullptr);
        // Triggering runs the whole search synchronously: worker, modal dialog and list update. It
        // returns only after the dialog has closed.
        command->trigger();
    }

    // The main device list, looked up by name on each call. It is null if absent.
    QTreeWidget *list()
    {
        return manager().findChild<QTreeWidget *>(QStringLiteral("ManListview"));
    }
    // The table inside the search dialog. It keeps one row per reply accepted during the search,
    // even after the dialog is hidden.
    QTableWidget *found()
    {
        return manager().findChild<QTableWidget *>(QStringLiteral("BrdListView"));
    }
    // The dialog's Stop button, which the stop test clicks from inside a fake library hook.
    QPushButton *stopButton()
    {
        return manager().findChild<QPushButton *>(QStringLiteral("BrdStop"));
    }

    // Every column of one top-level row of the main list. The row must exist, or item is null.
    QStringList rowCells(int row)
    {
        QStringList cells;
        // Top-level items only; the main list is expected to be flat.
        QTreeWidgetItem *item = list()->topLevelItem(row);
        for (int column = 0; column < list()->columnCount(); ++column)
            cells << item->text(column);
        return cells;
    }

    QStringList listedIps()
    {
        QStringList ips;
        for (int row = 0; row < list()->topLevelItemCount(); ++row)
            ips << list()->topLevelItem(row)->text(2);
        return ips;
    }

    // Renders each recorded library call on a handle as op(arg). Calls without an index or port
    // record -1, which gives "Attach(-1)".
    QStringList callsOn(uint32_t handle)
    {
        QStringList out;
        for (const auto &call : sdk.callsOn(handle))
            out << QStringLiteral("%1(%2)").arg(QString::fromStdString(call.op)).arg(call.arg);
        return out;
    }
};

} // namespace

// Each slot drives a full search through the menu command and then checks the dialog, the main
// list, the device table and the fake's call log.
class TestBroadcastSearch : public QObject
{
    Q_OBJECT
private slots:
    void listsEveryModule();
    void ignoredReplies();
    void failingStep_data();
    void failingStep();
    void stopKeepsWhatWasStaged();
    void moreThanTableHolds_data();
    void moreThanTableHolds();
    void exceptionInTheWorker_data();
    void exceptionInTheWorker();
    void enumerationFails_data();
    void enumerationFails();
    void nextSearchStartsFresh();
    void refusedWhileDebugWindowOpen();
};

void TestBroadcastSearch::listsEveryModule()
{
    Fixture f;
    // This first module gets a name, a gateway and environment mode 1. Its row can then be told
    // apart: it shows "Pump hall" and "Developing" where the others show "Module-n" and "Running".
    FakeModule pump = FakeDeviceSdk::makeModule(0, 0xC128); // QX-7320A-P
    pump.name = "Pump hall";
    pump.mainInterface().gateway = inet_addr("10.0.0.254");
    pump.envMode = 1;
    f.sdk.addModule(pump);
    // makeModule(n) gives module n the address 10.0.0.(n+1) and a MAC ending in n, as the dialog
    // and list checks below show.
    f.sdk.addModule(FakeDeviceSdk::makeModule(1, 0xC109));   // QX-7300T-P
    FakeModule third = FakeDeviceSdk::makeModule(2, 0xC119); // QX-7310S-P
    // An AP id of 0 shows as "N/A" in the AP column, and this kernel version shows as "1.8.2", in
    // the expected row for 10.0.0.3.
    third.reply.apId = 0;
    third.kernelInfo.version = 0x01080200;
    f.sdk.addModule(third);

    // Filled in from inside the modal hook, because the dialog only exists in that state while the
    // search is still running.
    QString caption;
    QString status;
    bool stopEnabled = false;
    bool survivedEscape = false;
    // The scripted prompts hand over the search dialog while it is shown modally. The checks here
    // therefore see it mid-search.
    f.prompts.whenModal = [&](QDialog &dialog) {
        caption = dialog.windowTitle();
        status = dialog.findChild<QLabel *>(QStringLiteral("StaticText1"))->text();
        stopEnabled = dialog.findChild<QPushButton *>(QStringLiteral("BrdStop"))->isEnabled();
        // Only the end of the search closes the dialog.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // Still visible after Escape, so the key did not dismiss the dialog.
        survivedEscape = dialog.isVisible();
    };
    f.search();

    // A clean search raises no message box at all.
    QCOMPARE(f.prompts.texts(), QStringList());
    QCOMPARE(caption, QStringLiteral("Broadcast"));
    QCOMPARE(status, QStringLiteral("Search Tarvolink.\nBroadcast Searching....."));
    QVERIFY(stopEnabled);
    QVERIFY(survivedEscape);
    // After the search the dialog object remains a child of the window, hidden rather than
    // destroyed.
    QVERIFY(!f.manager().findChild<QDialog *>(QStringLiteral("TBoardInfDlg"))->isVisible());

    // The dialog lists replies in the order they came.
    QCOMPARE(f.found()->rowCount(), 3);
    QCOMPARE(f.found()->item(0, 0)->text(), QStringLiteral("QX-7320A-P"));
    QCOMPARE(f.found()->item(0, 1)->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(f.found()->item(0, 2)->text(), QStringLiteral("02:00:00:00:00:00"));
    QCOMPARE(f.found()->item(2, 1)->text(), QStringLiteral("10.0.0.3"));

    // The main list is sorted by model name; each row points at its entry.
    DeviceTable &table = f.manager().deviceTable();
    // searchDone is an atomic flag, loaded here after the worker has finished.
    QVERIFY(table.searchDone.load());
    // deviceCount and lastSearchCount agree after a complete search. enumerationFails shows that
    // both drop to 0 when the enumeration fails.
    QCOMPARE(table.deviceCount, 3);
    QCOMPARE(table.lastSearchCount, 3);
    QCOMPARE(f.list()->topLevelItemCount(), 3);
    // Sorting by model text puts QX-7300T-P (module 1) first, then QX-7310S-P, then QX-7320A-P.
    // Reply order was 7320A, 7300T, 7310S.
    QCOMPARE(f.rowCells(0),
             (QStringList{"QX-7300T-P", "Module-2", "10.0.0.2", "255.255.255.0", "demo.exe",
                          "0x1001", "1.0", "2.1", "02:00:00:00:00:01", "1002", "Running"}));
    QCOMPARE(f.rowCells(1),
             (QStringList{"QX-7310S-P", "Module-3", "10.0.0.3", "255.255.255.0", "demo.exe", "N/A",
                          "1.0", "1.8.2", "02:00:00:00:00:02", "1003", "Running"}));
    QCOMPARE(f.rowCells(2),
             (QStringList{"QX-7320A-P", "Pump hall", "10.0.0.1", "255.255.255.0", "demo.exe",
                          "0x1001", "1.0", "2.1", "02:00:00:00:00:00", "1001", "Developing"}));
    // Each list item carries the index of its table entry. The loop checks that the entry's reply
    // IP matches the IP shown in the same row.
    for (int row = 0; row < 3; ++row) {
        const int32_t index = DeviceListView::entryIndex(*f.list()->topLevelItem(row));
        QCOMPARE(ipToText(table.devices[size_t(index)].reply.ip), f.listedIps()[row]);
    }

    // The entry holds what was read, and starts without a password.
    const DeviceEntry &first = table.devices[0];
    // The entry keeps the handle Attach returned for module 0.
    QCOMPARE(first.handle, FakeDeviceSdk::handleOf(0));
    QVERIFY(!first.failed);
    // fixedText reads the entry's fixed-size character buffers; a fresh entry's password reads
    // empty.
    QCOMPARE(fixedText(first.password), QString());
    QCOMPARE(fixedText(first.addresses[0].gatewayText), QStringLiteral("10.0.0.254"));
    QCOMPARE(fixedText(table.devices[1].addresses[0].gatewayText), QString()); // 0.0.0.0
    // The model has two serial ports, and the per-port containers are sized for two ports.
    QCOMPARE(first.portCount, 2);
    QCOMPARE(first.serialIoctls[1].baud, 9600u);
    QCOMPARE(first.pppSettings.size(), size_t(2 * 168));
    QCOMPARE(first.authUsers.size(), size_t(640));

    // Every read, in order, once per module.
    QCOMPARE(f.callsOn(FakeDeviceSdk::handleOf(0)),
             (QStringList{"Attach(-1)", "GetAPInfo(-1)", "GetEnvironmentMode(-1)", "GetIfConfig(1)",
                          "GetKernelInfo(-1)", "GetName(-1)", "GetIP(255)", "GetNetmask(255)",
                          "GetIPConfig(255)", "GetGateway(255)", "GetIPLocation(255)",
                          "GetSerialIOCtl(1)", "GetSerialFIFO(1)", "GetSerialInterface(1)",
                          "GetSerialIOCtl(2)", "GetSerialFIFO(2)", "GetSerialInterface(2)"}));
    // The search options are set once per search, before the single enumeration.
    QCOMPARE(f.sdk.count("SetSearchOpt"), 1);
    // A one-second window, and two more rounds when nobody answered.
    QCOMPARE(f.sdk.lastCall("SetSearchOpt")->values, (std::vector<int64_t>{1000, 2}));
    QCOMPARE(f.sdk.count("EnumSearch"), 1);
    // No pause, because restartPending was not set; nextSearchStartsFresh covers the one-second
    // wait.
    QCOMPARE(f.pause.durations(), std::vector<int>{});
}

void TestBroadcastSearch::ignoredReplies()
{
    Fixture f;
    // Three replies are each dropped for a different reason: an unknown model, an ignored AP id,
    // and none for the third, which is listed.
    f.sdk.addModule(FakeDeviceSdk::makeModule(0, 0x1234)); // not a known model
    FakeModule ignoredAp = FakeDeviceSdk::makeModule(1, 0xC128);
    // A known model with this AP id is still left out of both the dialog and the list.
    ignoredAp.reply.apId = 0x80001000;
    f.sdk.addModule(ignoredAp);
    f.sdk.addModule(FakeDeviceSdk::makeModule(2, 0xC118));
    f.search();

    QCOMPARE(f.prompts.texts(), QStringList());
    QCOMPARE(f.found()->rowCount(), 1);
    QCOMPARE(f.found()->item(0, 1)->text(), QStringLiteral("10.0.0.3"));
    QCOMPARE(f.listedIps(), QStringList{"10.0.0.3"});
    // Only the listed module is attached. A skipped reply costs no handle.
    QCOMPARE(f.sdk.count("Attach"), 1);
}

void TestBroadcastSearch::failingStep_data()
{
    QTest::addColumn<QString>("op");
    // A fake failure bound to one argument hits only that call. With -1 it hits every call of that
    // operation.
    QTest::addColumn<int>("arg"); // interface index or port; -1: every call
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stepText");
    QTest::addColumn<QString>("message");
    // The expected calls after the failing one, on the same handle.
    QTest::addColumn<QStringList>("callsAfter"); // on the module after the failing call

    // Codes with no message of their own, such as -14 and positive 5, fall back to this text.
    const QString unknown = QStringLiteral("Unknow error!");
    const QString firmware = QStringLiteral("Tarvolink firmware error. (code: -1)");
    // Any failure after Attach ends that module's reads at once, and its handle is detached.
    const QStringList detached{"Detach(-1)"};
    // With Attach failing there is no handle, so nothing follows on the module.
    QTest::newRow("attach") << "Attach" << -1 << -11 << "Attach fail! Error code:"
                            << "Insufficient system memory. (code: -11)" << QStringList{};
    QTest::newRow("AP information")
        << "GetAPInfo" << -1 << -2 << "Get AP information fail! Error code:" << kMinus2Message
        << detached;
    QTest::newRow("environment mode")
        << "GetEnvironmentMode" << -1 << -1 << "Get environment mode fail! Error code:" << firmware
        << detached;
    QTest::newRow("interfaces") << "GetIfConfig" << 1 << -14
                                << "Get IfConfig fail! Error code:" << unknown << detached;
    QTest::newRow("kernel") << "GetKernelInfo" << -1 << -2
                            << "Get kernel information fail! Error code:" << kMinus2Message
                            << detached;
    QTest::newRow("name") << "GetName" << -1 << -2
                          << "Get server name fail! Error code:" << kMinus2Message << detached;
    QTest::newRow("IP address") << "GetIP" << 255 << -2
                                << "Get IP address fail! Error code:" << kMinus2Message << detached;
    QTest::newRow("netmask") << "GetNetmask" << 255 << -2
                             << "Get netmask fail! Error code:" << kMinus2Message << detached;
    QTest::newRow("IP config") << "GetIPConfig" << 255 << -2
                               << "Get IPConfig fail! Error code:" << kMinus2Message << detached;
    QTest::newRow("gateway") << "GetGateway" << 255 << -2
                             << "Get gateway fail! Error code:" << kMinus2Message << detached;
    QTest::newRow("IP location") << "GetIPLocation" << 255 << -2
                                 << "Get IP location fail! Error code:" << kMinus2Message
                                 << detached;
    // A failing IOCtl on port 1 skips that port's FIFO and interface reads. Port 2 is still read
    // in full before the detach.
    QTest::newRow("first port's line settings: the next port is still read")
        << "GetSerialIOCtl" << 1 << -2 << "Get serial IOCtl fail! Error code:" << kMinus2Message
        << QStringList{"GetSerialIOCtl(2)", "GetSerialFIFO(2)", "GetSerialInterface(2)",
                       "Detach(-1)"};
    // The FIFO failure skips port 1's interface read and then moves on to port 2.
    QTest::newRow("first port's FIFO: its interface is not read")
        << "GetSerialFIFO" << 1 << -2 << "Get serial FIFO fail! Error code:" << kMinus2Message
        << QStringList{"GetSerialIOCtl(2)", "GetSerialFIFO(2)", "GetSerialInterface(2)",
                       "Detach(-1)"};
    // A positive status is also a failure. Because it is the last read, only the detach follows.
    QTest::newRow("last port's interface")
        << "GetSerialInterface" << 2 << 5 << "Get serial interface fail! Error code:" << unknown
        << detached;
}

void TestBroadcastSearch::failingStep()
{
    QFETCH(QString, op);
    QFETCH(int, arg);
    QFETCH(int, status);
    QFETCH(QString, stepText);
    QFETCH(QString, message);
    QFETCH(QStringList, callsAfter);

    Fixture f;
    // addModule returns the module's index, which is used both for fail() and for handleOf().
    const int failing = f.sdk.addModule(FakeDeviceSdk::makeModule(0));
    // A second, healthy module shows that one failing module does not stop the search.
    f.sdk.addModule(FakeDeviceSdk::makeModule(1));
    // A negative arg maps to nullopt, so the failure applies to every call of op.
    f.sdk.fail(failing, op.toStdString(), status, arg < 0 ? std::nullopt : std::optional(arg));
    f.search();

    // One report, naming the module, the step, the code and its message.
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    const auto &report = f.prompts.messages[0];
    QCOMPARE(report.text,
             QStringLiteral("IP: 10.0.0.1\n%1%2\n%3").arg(stepText).arg(status).arg(message));
    QCOMPARE(report.title, QStringLiteral("Error"));
    QCOMPARE(report.icon, PromptIcon::Warning);
    // The report is shown on the UI thread with no owner window, even though the failure happened
    // in the worker.
    QVERIFY(!report.hadOwner);
    QVERIFY(report.onUiThread);

    // The module is left out and its handle given back; the other is listed.
    QCOMPARE(f.listedIps(), QStringList{"10.0.0.2"});
    QCOMPARE(f.manager().deviceTable().deviceCount, 1);
    // The dialog still shows both replies. Only the main list and the table leave the failing
    // module out.
    QCOMPARE(f.found()->rowCount(), 2);
    const QStringList calls = f.callsOn(FakeDeviceSdk::handleOf(failing));
    // Built the same way as callsOn, so the failing call can be found in the log.
    const QString failedCall = QStringLiteral("%1(%2)").arg(op).arg(arg);
    const qsizetype at = calls.indexOf(failedCall);
    QVERIFY2(at >= 0, qPrintable(calls.join(' ')));
    // Everything on the handle after the failing call: the rest of the reads, then the detach.
    QCOMPARE(calls.mid(at + 1), callsAfter);
}

void TestBroadcastSearch::stopKeepsWhatWasStaged()
{
    Fixture f;
    for (int n = 0; n < 5; ++n)
        f.sdk.addModule(FakeDeviceSdk::makeModule(n));
    QPushButton *stop = f.stopButton();
    std::atomic<int> delivered{0};
    // The fake calls this after each reply it hands over, with the running count. It runs on the
    // worker thread.
    f.sdk.afterReply = [&](int count) {
        delivered = count;
        // At the second reply, Stop is clicked on the UI thread. BlockingQueuedConnection holds
        // the worker until the click is handled, so the stop lands between replies 2 and 3.
        if (count == 2)
            QMetaObject::invokeMethod(
                stop, [stop] { QTest::mouseClick(stop, Qt::LeftButton); },
                Qt::BlockingQueuedConnection);
    };
    f.search();

    QVERIFY(!stop->isEnabled());
    // The fake still offered a third reply, but the stopped search did not keep it.
    QCOMPARE(delivered.load(), 3); // the third reply was refused
    QCOMPARE(f.found()->rowCount(), 2);
    QCOMPARE(f.listedIps(), (QStringList{"10.0.0.1", "10.0.0.2"}));
    // Only the two staged replies were attached and listed.
    QCOMPARE(f.sdk.count("Attach"), 2);
    QCOMPARE(f.prompts.texts(), QStringList());

    // The next search starts with Stop enabled again and takes every reply.
    f.sdk.afterReply = nullptr;
    f.search();
    // A new search re-enables Stop, which the previous search left disabled.
    QVERIFY(stop->isEnabled());
    QCOMPARE(f.list()->topLevelItemCount(), 5);
}

void TestBroadcastSearch::moreThanTableHolds_data()
{
    QTest::addColumn<int>("replies");
    // A nonzero value replaces the enumeration result the fake would report.
    QTest::addColumn<int>("enumResult"); // 0: the fake's own
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("reported");
    // The library answers -10 above 255 modules on one adapter; the table
    // holds 256, so the tool itself reports only what it had to leave out.
    QTest::newRow("255 on one adapter: all listed, nothing to report") << 255 << 1 << 255 << false;
    QTest::newRow("256 on one adapter: the library counted more than 255")
        << 256 << -10 << 256 << true;
    // The result 1 stands for replies spread over two adapters. No -10 is reported, and the table
    // takes all 256.
    QTest::newRow("256 over two adapters fill the table exactly") << 256 << 1 << 256 << false;
    // With 300 replies and the fake's own result, the table keeps the first 256 and the overflow
    // is reported.
    QTest::newRow("more replies than the table holds") << 300 << 0 << 256 << true;
    // A -10 from the library is reported even when the table has room for every reply.
    QTest::newRow("the library counted more than 255, few listed") << 3 << -10 << 3 << true;
}

void TestBroadcastSearch::moreThanTableHolds()
{
    QFETCH(int, replies);
    QFETCH(int, enumResult);
    QFETCH(int, listed);
    QFETCH(bool, reported);

    Fixture f;
    for (int n = 0; n < replies; ++n)
        f.sdk.addModule(FakeDeviceSdk::makeModule(n));
    if (enumResult != 0)
        f.sdk.setEnumResult(enumResult);
    int delivered = 0;
    // Counts every reply the fake delivered, to show that the search read them all even beyond the
    // table.
    f.sdk.afterReply = [&](int count) { delivered = count; };
    int rowsWhenReported = -1;
    // Records the list size at the moment the message appears, proving the list was filled before
    // the report.
    f.prompts.whenMessage = [&] { rowsWhenReported = f.list()->topLevelItemCount(); };
    f.search();

    QCOMPARE(delivered, replies);
    if (reported) {
        // Said once, after the list is shown; the search carries on.
        QCOMPARE(f.prompts.texts(),
                 QStringList{"Over 255 Tarvolinks in the same network. (code: -10)"});
        QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
        // The report came only after all listed rows were in the main list.
        QCOMPARE(rowsWhenReported, listed);
    } else {
        QCOMPARE(f.prompts.texts(), QStringList());
    }
    QCOMPARE(f.sdk.count("Attach"), listed);
    QCOMPARE(f.found()->rowCount(), listed);
    QCOMPARE(f.list()->topLevelItemCount(), listed);
    const DeviceTable &table = f.manager().deviceTable();
    QCOMPARE(table.deviceCount, listed);
    QCOMPARE(table.lastSearchCount, listed);
    // The first replies, in order; the rest were dropped.
    const int last = listed - 1;
    // This relies on makeModule(n) putting n's high byte in mac[4] and its low byte in mac[5].
    // With listed 256, last is 255, giving mac[4] 0 and mac[5] 255.
    QCOMPARE(table.devices[size_t(last)].reply.mac[4], uint8_t(last >> 8));
    QCOMPARE(table.devices[size_t(last)].reply.mac[5], uint8_t(last));
}

void TestBroadcastSearch::exceptionInTheWorker_data()
{
    QTest::addColumn<QString>("throwingOp");
    QTest::newRow("during the enumeration") << "afterReply";
    QTest::newRow("in the detail pass") << "GetName";
}

void TestBroadcastSearch::exceptionInTheWorker()
{
    // An allocation failure in the worker is shown, and the search still
    // finishes: the dialog closes and the next search runs.
    QFETCH(QString, throwingOp);
    Fixture f;
    f.sdk.addModule(FakeDeviceSdk::makeModule(0));
    f.sdk.addModule(FakeDeviceSdk::makeModule(1));
    // Throws either from the reply hook during enumeration, or from before the named call in the
    // detail pass.
    if (throwingOp == QLatin1String("afterReply"))
        f.sdk.afterReply = [](int) { throw std::bad_alloc(); };
    else
        f.sdk.beforeCall = [op = throwingOp.toStdString()](const std::string &called) {
            if (called == op)
                throw std::bad_alloc();
        };
    f.search();

    QCOMPARE(f.prompts.messages.size(), size_t(1));
    // The message is the exception's what() text, decoded as local 8-bit, with nothing added.
    QCOMPARE(f.prompts.messages[0].text, QString::fromLocal8Bit(std::bad_alloc().what()));
    // Unlike step failures, which are Warnings, an exception is shown as Critical.
    QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Critical);
    QVERIFY(f.prompts.messages[0].onUiThread);
    QVERIFY(f.manager().deviceTable().searchDone.load());
    QVERIFY(!f.manager().findChild<QDialog *>(QStringLiteral("TBoardInfDlg"))->isVisible());

    // The hooks are cleared so the next search runs normally and proves the tool recovered.
    f.sdk.afterReply = nullptr;
    f.sdk.beforeCall = nullptr;
    f.search();
    QCOMPARE(f.list()->topLevelItemCount(), 2);
}

void TestBroadcastSearch::enumerationFails_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("no network") << -3 << "Network connection fail.";
    QTest::newRow("nobody answered") << -2 << "Specified device not found.";
}

void TestBroadcastSearch::enumerationFails()
{
    QFETCH(int, result);
    QFETCH(QString, text);

    Fixture f;
    f.sdk.addModule(FakeDeviceSdk::makeModule(0));
    // A first successful search leaves one row, so the failed one must be seen to clear it.
    f.search();
    QCOMPARE(f.list()->topLevelItemCount(), 1);

    // The replies of a failed enumeration are not read.
    f.sdk.setEnumResult(result);
    f.search();

    QCOMPARE(f.prompts.texts(), QStringList{text});
    QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Warning);
    QVERIFY(!f.prompts.messages[0].hadOwner);
    // Still the single Attach from the first search.
    QCOMPARE(f.sdk.count("Attach"), 1);
    // The old row is removed even though the new search found nothing.
    QCOMPARE(f.list()->topLevelItemCount(), 0);
    const DeviceTable &table = f.manager().deviceTable();
    QVERIFY(table.searchDone.load());
    QCOMPARE(table.deviceCount, 0);
    // Whoever copies the last search's entries finds none.
    QCOMPARE(table.lastSearchCount, 0);
}

void TestBroadcastSearch::nextSearchStartsFresh()
{
    Fixture f;
    f.sdk.addModule(FakeDeviceSdk::makeModule(0));
    f.sdk.addModule(FakeDeviceSdk::makeModule(1));
    f.search();
    QCOMPARE(f.list()->topLevelItemCount(), 2);

    // Modules were told to restart: the next search waits a second, once.
    f.manager().deviceTable().restartPending = true;
    f.search();
    // That flag costs exactly one 1000 ms pause, taken through the recording pause.
    QCOMPARE(f.pause.durations(), std::vector<int>{1000});
    QVERIFY(!f.manager().deviceTable().restartPending);

    // The first search's handles were given back before the second began.
    QStringList order;
    for (const auto &call : f.sdk.calls())
        if (call.op == "Detach" || call.op == "EnumSearch")
            order << QStringLiteral("%1(%2)").arg(QString::fromStdString(call.op)).arg(call.handle);
    // Both detaches of the first search come before the second enumeration.
    QCOMPARE(order, (QStringList{"EnumSearch(0)", "Detach(1)", "Detach(2)", "EnumSearch(0)"}));
    QCOMPARE(f.list()->topLevelItemCount(), 2);
    QCOMPARE(f.found()->rowCount(), 2);

    f.search();
    // The flag was cleared, so the third search adds no pause.
    QCOMPARE(f.pause.durations(), std::vector<int>{1000});
}

void TestBroadcastSearch::refusedWhileDebugWindowOpen()
{
    Fixture f;
    f.sdk.addModule(FakeDeviceSdk::makeModule(0));
    f.search();
    // Marks a debug window open for table entry 0.
    f.manager().debugWindows().add(0);
    f.search();

    QCOMPARE(f.prompts.texts(), QStringList{"Please close debug windows!"});
    // This refusal is owned by the main window, unlike the search reports, which have no owner.
    QCOMPARE(f.prompts.messages[0].owner.data(), &f.manager());
    // The refused search never enumerates.
    QCOMPARE(f.sdk.count("EnumSearch"), 1);
    // The handles from the first search are kept, and the list still shows its row.
    QCOMPARE(f.sdk.count("Detach"), 0);
    QCOMPARE(f.list()->topLevelItemCount(), 1);
}

QTEST_MAIN(TestBroadcastSearch)
#include "tst_broadcastsearch.moc"
