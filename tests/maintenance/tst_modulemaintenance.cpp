// Factory default, clear AP and locate against the scripted SDK: their
// calls in order, the dialogs and reports, every report text, and when
// they search again.
#include "maintenance_dialogs.h"
#include "maintenance_fixture.h"
#include "upg_rep_dlg.h"

#include <QCloseEvent>
#include <QTest>

// Each case builds its own fixture; the maintenance commands share the report dialog with the
// downloads, and several cases check that it is handed back.
class TestModuleMaintenance : public QObject
{
    Q_OBJECT
private slots:
    void factoryDefaultReportsEveryModule();
    void factoryDefaultFailures();
    void factoryDefaultCancelled_data();
    void factoryDefaultCancelled();
    void clearApClearsInOrder();
    void clearApRefusalTexts_data();
    void clearApRefusalTexts();
    void clearApStopsAtTheFirstFailure();
    void clearApWaitsForAnyModuleThatRestarts();
    void clearApCloseBoxWaitsForAnswer();
    void locateFlashesWhileTheReportIsOpen();
    void nothingSelected();
};

namespace {

// Looks the button up by its object name and clicks it, as a user would.
void pressButton(QDialog &dialog, const char *name)
{
    dialog.findChild<QPushButton *>(QString::fromLatin1(name))->click();
}

} // namespace

// Module 1's login is refused, so it fails. Module 2 is reset, and the report lists both.
void TestModuleMaintenance::factoryDefaultReportsEveryModule()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    f.sdk.fail(0, "Login", -3);
    QString title;
    bool closesProgress = true;
    f.prompts.whenModalNamed[QStringLiteral("TFactDefDlg")] = [](QDialog &d) {
        pressButton(d, "OKBtn");
    };
    f.prompts.whenModalNamed[QStringLiteral("TUpgRepDlg")] = [&](QDialog &d) {
        title = f.downloads.reportDialog().titleText();
        // For this report, closesProgress is off, so its OK does not close a progress dialog.
        closesProgress = f.downloads.reportDialog().closesProgress;
        f.reportRows << MaintenanceFixture::rowsOf(d, "RepListView");
        pressButton(d, "OKBtn");
    };
    f.maintenance.factoryDefault(selected);

    QCOMPARE(title, QStringLiteral("Set to Factory Default Report"));
    QVERIFY(!closesProgress);
    // Factory-default rows end with a period ("Fail." and "OK."), unlike the download rows.
    QCOMPARE(f.reportRows, (QStringList{"Module-1|10.0.0.1|Fail.", "Module-2|10.0.0.2|OK."}));
    QCOMPARE(f.messageHeads(), QStringList{"IP: 10.0.0.1/Login fail! Error code:-3"});
    // The login-failure message is raised without an owner, unlike the others in this file.
    QVERIFY(!f.prompts.messages[0].hadOwner);
    QCOMPARE(f.opsOn(1), (QStringList{"Login", "SetToFactoryDefault", "SaveAndRestart", "Logout"}));
    QCOMPARE(f.searches, 1);
    // The report serves the downloads again.
    QCOMPARE(f.downloads.reportDialog().titleText(), QStringLiteral("Upgrade Report"));
    QVERIFY(f.downloads.reportDialog().closesProgress);
}

// A refused SetToFactoryDefault skips SaveAndRestart but still logs out. A refused SaveAndRestart
// on module 2 is reported with its address.
void TestModuleMaintenance::factoryDefaultFailures()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    f.sdk.fail(0, "SetToFactoryDefault", -12);
    f.sdk.fail(1, "SaveAndRestart", -2);
    f.prompts.whenModalNamed[QStringLiteral("TFactDefDlg")] = [](QDialog &d) {
        pressButton(d, "OKBtn");
    };
    f.maintenance.factoryDefault(selected);
    QCOMPARE(f.reportRows, (QStringList{"Module-1|10.0.0.1|Fail.", "Module-2|10.0.0.2|Fail."}));
    QCOMPARE(f.messageHeads(), (QStringList{"Set to factory default fail! Error code:-12",
                                            "IP: 10.0.0.2/Save and restart fail! Error code:-2"}));
    for (const auto &m : f.prompts.messages)
        QCOMPARE(m.owner.data(), &f.window);
    QCOMPARE(f.opsOn(0), (QStringList{"Login", "SetToFactoryDefault", "Logout"}));
    // Only module 1 keeps its failure mark after the report.
    QVERIFY(f.entry(0).failed);
    QVERIFY(!f.entry(1).failed);
}

void TestModuleMaintenance::factoryDefaultCancelled_data()
{
    QTest::addColumn<bool>("atTheDialog"); // else at the password prompt
    QTest::newRow("Cancel in the dialog") << true;
    QTest::newRow("password prompt cancelled") << false;
}

void TestModuleMaintenance::factoryDefaultCancelled()
{
    QFETCH(bool, atTheDialog);
    MaintenanceFixture f;
    // Only module 2 has a password, so the prompt comes after module 1 has been reset.
    const auto selected = f.addModules(2, {1});
    f.prompts.whenModalNamed[QStringLiteral("TFactDefDlg")] = [atTheDialog](QDialog &d) {
        pressButton(d, atTheDialog ? "CancelBtn" : "OKBtn");
    };
    f.maintenance.factoryDefault(selected);
    QCOMPARE(f.prompts.modalRuns, std::vector<QString>{"TFactDefDlg"});
    QCOMPARE(f.searches, 0);
    // Cancel in the dialog ends the run before any password is asked for.
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(atTheDialog ? 0 : 1));
    // The first module was reset all the same; the second was not touched.
    QCOMPARE(f.opsOn(0).size(), atTheDialog ? 0 : 4);
    QVERIFY(f.opsOn(1).isEmpty());
    QCOMPARE(f.downloads.reportDialog().titleText(), QStringLiteral("Upgrade Report"));
    QVERIFY(f.downloads.reportDialog().closesProgress);
}

void TestModuleMaintenance::clearApClearsInOrder()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(3);
    // Renaming module 3's AP shows that the dialog lists each module's own AP name.
    setFixedText(f.entry(2).apInfo->name, "other.exe");
    QStringList listed;
    f.prompts.whenModalNamed[QStringLiteral("TClearApDlg")] = [&](QDialog &d) {
        listed = MaintenanceFixture::rowsOf(d, "ListView1");
        pressButton(d, "OKBtn");
    };
    f.maintenance.clearAp(selected);
    QCOMPARE(f.prompts.modalRuns, std::vector<QString>{"TClearApDlg"});
    QCOMPARE(listed, (QStringList{"Module-1|10.0.0.1|demo.exe", "Module-2|10.0.0.2|demo.exe",
                                  "Module-3|10.0.0.3|other.exe"}));
    QStringList order;
    for (const auto &call : f.sdk.calls())
        order << QString::fromStdString(call.op) + QString::number(call.handle);
    QCOMPARE(order, (QStringList{"Login1", "ClearUserAP1", "SaveAndRestart1", "Logout1", "Login2",
                                 "ClearUserAP2", "SaveAndRestart2", "Logout2", "Login3",
                                 "ClearUserAP3", "SaveAndRestart3", "Logout3"}));
    // Each module that restarts adds a 1000 ms pause.
    QCOMPARE(f.pause.durations(), (std::vector<int>{1000, 1000, 1000}));
    // A clear that restarts a module leaves a restart pending in the table.
    QVERIFY(f.table.restartPending);
    QCOMPARE(f.searches, 1);
    QVERIFY(f.prompts.messages.empty());
}

void TestModuleMaintenance::clearApRefusalTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    const QString head = QStringLiteral("IP: 10.0.0.1\nClear user AP fail! Error code:");
    QTest::newRow("-1: stop the application first")
        << -1 << head + "-1\nPlease stop the application prior to clear it. (code: -1)";
    QTest::newRow("-2: the table's message, then the advice")
        << -2
        << head + "-2\nThe TCP communication during configuration has problem. (code: -2)\n"
                  "The possible reasons are\n- IP conflict\n- Incorrect netmask\n"
                  "- Default gateway.\nPlease stop ap first.";
    // A status with no row gets "Unknow error!" after the head.
    QTest::newRow("a status without a row") << -99 << head + "-99\nUnknow error!";
}

void TestModuleMaintenance::clearApRefusalTexts()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    // The text is built by a static function, so no fixture is needed.
    QCOMPARE(ModuleMaintenance::clearApFailText(0x0100000A, status), text);
}

void TestModuleMaintenance::clearApStopsAtTheFirstFailure()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    // Module 1's refusal ends the run before module 2 is touched; nothing restarts, so nothing is
    // pending and no search follows.
    f.sdk.fail(0, "ClearUserAP", -1);
    QDialog *dialog = nullptr;
    f.prompts.whenModalNamed[QStringLiteral("TClearApDlg")] = [&](QDialog &d) {
        dialog = &d;
        pressButton(d, "OKBtn");
    };
    f.maintenance.clearAp(selected);
    QCOMPARE(f.prompts.texts(),
             QStringList{"IP: 10.0.0.1\nClear user AP fail! Error code:-1\nPlease stop the "
                         "application prior to clear it. (code: -1)"});
    // The refusal is owned by the clear-AP dialog that started the run.
    QCOMPARE(f.prompts.messages[0].owner.data(), dialog);
    QCOMPARE(f.opsOn(0), (QStringList{"Login", "ClearUserAP", "Logout"}));
    QVERIFY(f.opsOn(1).isEmpty());
    QVERIFY(!f.table.restartPending);
    QCOMPARE(f.searches, 0);
}

// The first module restarts; the second refuses and ends the run: the
// search still waits for the first.
void TestModuleMaintenance::clearApWaitsForAnyModuleThatRestarts()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    // Module 2 refuses after module 1 has restarted, so the pending restart and the search still
    // come.
    f.sdk.fail(1, "ClearUserAP", -2);
    f.prompts.whenModalNamed[QStringLiteral("TClearApDlg")] = [](QDialog &d) {
        pressButton(d, "OKBtn");
    };
    f.maintenance.clearAp(selected);
    QCOMPARE(f.opsOn(0), (QStringList{"Login", "ClearUserAP", "SaveAndRestart", "Logout"}));
    QCOMPARE(f.opsOn(1), (QStringList{"Login", "ClearUserAP", "Logout"}));
    QVERIFY(f.table.restartPending);
    QCOMPARE(f.searches, 1);
}

void TestModuleMaintenance::clearApCloseBoxWaitsForAnswer()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(1);
    bool stayedOpen = false;
    f.prompts.whenModalNamed[QStringLiteral("TClearApDlg")] = [&](QDialog &d) {
        auto *clearAp = static_cast<TClearApDlg *>(&d);
        // Until Cancel has been used, closeAllowed is off and close() leaves the dialog shown.
        if (!clearAp->closeAllowed) {
            d.close();
            stayedOpen = d.isVisible();
        }
        pressButton(d, "CancelBtn");
    };
    f.maintenance.clearAp(selected);
    QVERIFY(stayedOpen);
    // Once "No" was used, the close box closes it.
    f.prompts.whenModalNamed[QStringLiteral("TClearApDlg")] = [](QDialog &d) { d.close(); };
    f.maintenance.clearAp(selected);
    QCOMPARE(f.prompts.modalRuns.size(), size_t(2));
    // Neither run reached the modules: the first was cancelled and the second was closed.
    QVERIFY(f.sdk.calls().empty());
}

void TestModuleMaintenance::locateFlashesWhileTheReportIsOpen()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    // Module 2's Locate fails on both passes, the flash-on and the flash-off.
    f.sdk.fail(1, "Locate", -2);
    QStringList rows;
    int callsWhileOpen = 0;
    f.prompts.whenModalNamed[QStringLiteral("TLocRepDlg")] = [&](QDialog &d) {
        rows = MaintenanceFixture::rowsOf(d, "ListView1");
        // Both flash-on calls are made before the report is shown.
        callsWhileOpen = f.sdk.count("Locate");
        pressButton(d, "OKBtn");
    };
    f.maintenance.locate(selected);
    QCOMPARE(rows, (QStringList{"Module-1|10.0.0.1|OK.", "Module-2|10.0.0.2|Fail."}));
    QCOMPARE(callsWhileOpen, 2);
    QStringList calls;
    for (const auto &call : f.sdk.calls())
        calls << QStringLiteral("%1:%2").arg(call.handle).arg(call.values.at(0));
    QCOMPARE(calls, (QStringList{"1:1", "2:1", "1:0", "2:0"}));
    // Both passes report the module that failed; no login was needed.
    QCOMPARE(f.messageHeads(), (QStringList{"Locate server fail! Error code:-2",
                                            "Locate server fail! Error code:-2"}));
    // The locate keeps its failure mark, and no search follows.
    QVERIFY(f.entry(1).failed);
    QCOMPARE(f.searches, 0);
}

void TestModuleMaintenance::nothingSelected()
{
    MaintenanceFixture f;
    f.addModules(1);
    // An empty selection warns "No select device." from the main window and opens no dialog.
    f.maintenance.locate({});
    f.maintenance.clearAp({});
    QCOMPARE(f.prompts.texts(), (QStringList{"No select device.", "No select device."}));
    for (const auto &m : f.prompts.messages) {
        QCOMPARE(m.title, QStringLiteral("Error"));
        QCOMPARE(m.icon, PromptIcon::Warning);
        QCOMPARE(m.owner.data(), &f.window);
    }
    QVERIFY(f.prompts.modalRuns.empty());
}

QTEST_MAIN(TestModuleMaintenance)
#include "tst_modulemaintenance.moc"
