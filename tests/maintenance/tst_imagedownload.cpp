// The download commands and their worker against the scripted SDK: the
// calls per image kind, what each failure does to the module and the
// report, Stop (the dialog while the worker stops, no module touched after
// it, a true report), the progress bar's arithmetic, and the file checks that
// refuse a file before any module is touched.
#include "maintenance_fixture.h"
#include "progress_dlg.h"
#include "upg_rep_dlg.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>

namespace {

// Writes the content into the temporary directory and returns its path, or an empty string if the
// file cannot be opened or is written short. The file lives only as long as `dir`, so the
// directory must outlive the download that reads it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return {};
    return path;
}

// Runs on the UI thread from the uploading worker, as a click would.
void clickStop(TProgressDlg &dialog)
{
    // BlockingQueuedConnection holds the worker until the click has run on the dialog's thread, so
    // the Stop is in place before the worker makes its next SDK call. Called from the dialog's own
    // thread, it would deadlock.
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { dialog.cancelButton()->click(); }, Qt::BlockingQueuedConnection);
}

} // namespace

class TestImageDownload : public QObject
{
    Q_OBJECT
private slots:
    void callsPerKind_data();
    void callsPerKind();
    void failures_data();
    void failures();
    void stopEndsAfterTheCurrentModule();
    void stopTouchesNoFurtherModule_data();
    void stopTouchesNoFurtherModule();
    void apRunsAgainAfterAFailedUpload_data();
    void apRunsAgainAfterAFailedUpload();
    void barCreepsJumpsAndFills();
    void windowFrameHidesWithoutStop();
    void newDownloadWaitsForTheHiddenOne();
    void fileChecks_data();
    void fileChecks();
    void reportRowsAndMarks();
    void openDebugWindowRefuses();
};

// Kinds 1, 2 and 3 are AP, kernel and firmware. A kernel file that starts with "*FRM" takes the
// file-system route (GetFsInfo, then Upgrade_WebKernel). The AP kind asks for pauses of 300 and
// 1000 ms; the other kinds ask for 3000 and 1000.
void TestImageDownload::callsPerKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<QString>("filter");

    // Every kind logs in and calls LibSetProc before it stops the AP.
    const QStringList head{"Login", "LibSetProc"};
    QTest::newRow("AP") << 1 << QByteArray("AP01 body") << "image.ap"
                        << head + QStringList{"RunOrStopUserAp", "UpgradeAP", "Logout"}
                        << QList<int>{300, 1000} << "AP file(*.ap)";
    QTest::newRow("kernel") << 2 << QByteArray("KR01 body") << "kernel.rom"
                            << head + QStringList{"RunOrStopUserAp", "UpgradeKernel", "Logout"}
                            << QList<int>{3000, 1000} << "Kernal file(*.rom)";
    QTest::newRow("kernel from a firmware image")
        << 2 << QByteArray("*FRM body") << "web.frm"
        << head + QStringList{"GetFsInfo", "RunOrStopUserAp", "Upgrade_WebKernel", "Logout"}
        << QList<int>{3000, 1000} << "Kernal file(*.rom)";
    // Two bytes cannot hold the four-byte "*FRM", so this file takes the plain kernel route.
    QTest::newRow("kernel file shorter than a magic")
        << 2 << QByteArray("*F") << "short.rom"
        << head + QStringList{"RunOrStopUserAp", "UpgradeKernel", "Logout"}
        << QList<int>{3000, 1000} << "Kernal file(*.rom)";
    QTest::newRow("firmware") << 3 << QByteArray("*FRM body") << "all.frm"
                              << head + QStringList{"LibSetUpgTimeout", "RunOrStopUserAp",
                                                    "UpgradeAPKernel", "Logout"}
                              << QList<int>{3000, 1000} << "Firmware file(*.frm)";
}

void TestImageDownload::callsPerKind()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, fileName);
    QFETCH(QStringList, ops);
    QFETCH(QList<int>, pauses);
    QFETCH(QString, filter);

    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(1);
    const QString path = writeFile(dir, fileName, content);
    f.prompts.files.push_back(path);
    f.downloads.download(ImageKind(kind), selected);

    QCOMPARE(f.opsOn(0), ops);
    QCOMPARE(f.sdk.lastCall("RunOrStopUserAp")->values, std::vector<int64_t>{0});
    // Logout is always the last op, so the one before it is the upload. Its text must be the
    // chosen path: for the AP row, ops has five entries and index 3 is "UpgradeAP".
    QCOMPARE(QString::fromStdString(f.sdk.lastCall(ops[ops.size() - 2].toStdString())->text), path);
    // Only the firmware kind sets an upgrade timeout, and it sets 85000.
    if (kind == 3)
        QCOMPARE(f.sdk.lastCall("LibSetUpgTimeout")->values, std::vector<int64_t>{85000});
    // The file-system record goes back to the module as it was read.
    if (ops.contains(QStringLiteral("Upgrade_WebKernel"))) {
        const FsInfo &read = f.sdk.module(0).fsInfo;
        QCOMPARE(f.sdk.lastCall("Upgrade_WebKernel")->record,
                 std::vector<uint8_t>(std::begin(read.bytes), std::end(read.bytes)));
    }
    const auto asked = f.pause.durations();
    // The pause durations are copied into a QList so they compare against the data column.
    QCOMPARE(QList<int>(asked.begin(), asked.end()), pauses);
    // A report row reads "name|address|result", one row per selected module.
    QCOMPARE(f.reportRows, QStringList{"Module-1|10.0.0.1|Ok"});
    // The AP download searches when its dialog has closed, the others at the
    // close of the report.
    QCOMPARE(f.searches, 1);
    // The progress dialog runs modal first, then the report dialog.
    QCOMPARE(f.prompts.modalRuns, (std::vector<QString>{"TProgressDlg", "TUpgRepDlg"}));
    // The file prompt offers all three filters joined by ";;". The filter at kind - 1 is this
    // kind's, and the prompt preselects index `kind`.
    QCOMPARE(f.prompts.fileFilters.front().filter.split(";;").at(kind - 1), filter);
    QCOMPARE(f.prompts.fileFilters.front().index, kind);
    QCOMPARE(f.downloads.progressDialog().windowTitle(),
             QStringList({"Upgrade AP", "Upgrade Kernel", "Upgrade Firmware"}).at(kind - 1));
    // Once the run has ended, the dialog's button reads Close instead of Stop.
    QCOMPARE(f.downloads.progressDialog().cancelButton()->text(), QStringLiteral("Close"));
    // The module's AP takes the file's name.
    const QString expectedAp = fileName.section(QLatin1Char('.'), 0, 0) + ".exe";
    QCOMPARE(fixedText(f.entry(0).apInfo->name), expectedAp);
    QVERIFY(f.prompts.messages.empty());
}

// `withPassword` lists the module indices given a password, and `promptAnswers` queues one answer
// per password prompt. `moduletPauses` counts only the 3000 ms pauses.
void TestImageDownload::failures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("modules");
    QTest::addColumn<QList<int>>("withPassword");
    QTest::addColumn<QList<bool>>("promptAnswers"); // true: "pw", false: cancel
    QTest::addColumn<QString>("failOp");            // on module 0
    QTest::addColumn<int>("failStatus");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("opsOnFirst");
    QTest::addColumn<int>("moduletPauses"); // 3000 ms pauses

    const QStringList kernelOps{"Login", "LibSetProc", "RunOrStopUserAp", "UpgradeKernel",
                                "Logout"};
    // Module 1 has a password and its prompt is cancelled, so it fails untouched. Module 2 still
    // runs, and its 3000 ms pause is the only one.
    QTest::newRow("prompt cancelled, two modules")
        << 2 << 2 << QList<int>{0} << QList<bool>{false} << "" << 0
        << QStringList{"Module-1|10.0.0.1|Fail", "Module-2|10.0.0.2|Ok"} << QStringList{}
        << QStringList{} << 1;
    QTest::newRow("prompt cancelled, one module: the empty password goes ahead")
        << 2 << 1 << QList<int>{0} << QList<bool>{false} << "" << 0
        << QStringList{"Module-1|10.0.0.1|Fail"} << QStringList{} << kernelOps << 1;
    // A refused login stops the module at once: no Logout follows, and the message names the
    // module's address.
    QTest::newRow("login refused")
        << 2 << 2 << QList<int>{} << QList<bool>{} << "Login" << -3
        << QStringList{"Module-1|10.0.0.1|Fail", "Module-2|10.0.0.2|Ok"}
        << QStringList{"IP: 10.0.0.1/Login fail! Error code:-3"} << QStringList{"Login"} << 1;
    // A refused upload starts the module's AP again before the logout.
    QTest::newRow("upload refused")
        << 2 << 2 << QList<int>{} << QList<bool>{} << "UpgradeKernel" << -7
        << QStringList{"Module-1|10.0.0.1|Fail", "Module-2|10.0.0.2|Ok"}
        << QStringList{"Upgrade Kernel fail! Error code:-7"}
        << QStringList{"Login",         "LibSetProc",      "RunOrStopUserAp",
                       "UpgradeKernel", "RunOrStopUserAp", "Logout"}
        << 2;
    QTest::newRow("AP upload refused")
        << 1 << 1 << QList<int>{} << QList<bool>{} << "UpgradeAP" << -9
        << QStringList{"Module-1|10.0.0.1|Fail"} << QStringList{"Upgrade AP fail! Error code:-9"}
        << QStringList{"Login",     "LibSetProc",      "RunOrStopUserAp",
                       "UpgradeAP", "RunOrStopUserAp", "Logout"}
        << 0;
    QTest::newRow("firmware upload refused")
        << 3 << 1 << QList<int>{} << QList<bool>{} << "UpgradeAPKernel" << -2
        << QStringList{"Module-1|10.0.0.1|Fail"}
        << QStringList{"Upgrade firmware fail! Error code:-2"}
        << QStringList{"Login",           "LibSetProc",      "LibSetUpgTimeout",
                       "RunOrStopUserAp", "UpgradeAPKernel", "RunOrStopUserAp",
                       "Logout"}
        << 1;
    // A refused logout is reported, but the row stays Ok, and both modules pause.
    QTest::newRow("logout refused: reported, the download counts")
        << 2 << 2 << QList<int>{} << QList<bool>{} << "Logout" << -2
        << QStringList{"Module-1|10.0.0.1|Ok", "Module-2|10.0.0.2|Ok"}
        << QStringList{"IP: 10.0.0.1/Logout fail! Error code:-2"} << kernelOps << 2;
}

void TestImageDownload::failures()
{
    QFETCH(int, kind);
    QFETCH(int, modules);
    QFETCH(QList<int>, withPassword);
    QFETCH(QList<bool>, promptAnswers);
    QFETCH(QString, failOp);
    QFETCH(int, failStatus);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, opsOnFirst);
    QFETCH(int, moduletPauses);

    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected =
        f.addModules(modules, std::vector<int>(withPassword.begin(), withPassword.end()));
    // A nullopt answer acts as Cancel at the password prompt.
    for (bool typed : promptAnswers)
        f.prompts.passwords.push_back(typed ? std::optional<QString>("pw") : std::nullopt);
    // An empty `failOp` leaves every call to succeed.
    if (!failOp.isEmpty())
        f.sdk.fail(0, failOp.toStdString(), failStatus);
    // The AP and firmware kinds check their magic; the kernel kind accepts any content, so "KR"
    // only fills the file.
    const QByteArray magic = kind == 1 ? "AP" : kind == 2 ? "KR" : "*FRM";
    f.prompts.files.push_back(writeFile(dir, "image.bin", magic + " body"));
    f.downloads.download(ImageKind(kind), selected);

    QCOMPARE(f.reportRows, rows);
    QCOMPARE(f.messageHeads(), messages);
    // Failures are found on the worker, yet every message box is raised on the UI thread and owned
    // by the progress dialog.
    for (const auto &m : f.prompts.messages) {
        QCOMPARE(m.owner.data(), &f.downloads.progressDialog());
        QVERIFY(m.onUiThread);
    }
    QCOMPARE(f.opsOn(0), opsOnFirst);
    const auto pauses = f.pause.durations();
    QCOMPARE(int(std::count(pauses.begin(), pauses.end(), 3000)), moduletPauses);
    // The report took the marks with it.
    for (int32_t index : selected)
        QVERIFY(!f.entry(index).failed);
    // After a refused login, the module's stored password is emptied, so its first byte is NUL.
    if (failOp == QLatin1String("Login"))
        QCOMPARE(f.entry(0).password[0], '\0');
}

// Stop is clicked during module 1's first progress report of the upload. Module 1's upload ends,
// and modules 2 and 3 are never touched.
void TestImageDownload::stopEndsAfterTheCurrentModule()
{
    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(3);
    TProgressDlg &dialog = f.downloads.progressDialog();
    // Runs on the worker for each progress report of an upload; `window` counts those reports from
    // 1.
    f.sdk.duringUpload = [&](uint32_t handle, int window) {
        if (handle == FakeDeviceSdk::handleOf(0) && window == 1)
            clickStop(dialog);
    };
    // What the dialog shows while the stopped worker still starts the
    // module's AP again, and what the frame and Esc do to it then.
    struct Seen
    {
        bool visible = false;
        bool stopEnabled = true;
        QString button, status;
        // Whether the dialog was still shown after both close() and Esc were tried on it.
        bool visibleAfterCloseAndEsc = false;
    } seen;
    // This runs on the worker just before each SDK call. It acts only when one RunOrStopUserAp has
    // already been made, so just before the second: the restart that follows the stopped upload.
    f.sdk.beforeCall = [&](const std::string &op) {
        if (op != "RunOrStopUserAp" || f.sdk.count("RunOrStopUserAp") != 1)
            return;
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                seen.visible = dialog.isVisible();
                seen.stopEnabled = dialog.cancelButton()->isEnabled();
                seen.button = dialog.cancelButton()->text();
                seen.status = dialog.findChild<QLabel *>(QStringLiteral("Status"))->text();
                // While the dialog shows it is stopping, neither the close request nor Esc may
                // hide it.
                dialog.close();
                QTest::keyClick(&dialog, Qt::Key_Escape);
                seen.visibleAfterCloseAndEsc = dialog.isVisible();
            },
            Qt::BlockingQueuedConnection);
    };
    f.prompts.files.push_back(writeFile(dir, "kernel.rom", "KR body"));
    f.downloads.download(ImageKind::Kernel, selected);

    // The dialog stayed up, stopping, until the worker had ended; the
    // report came, and its OK closed the dialog.
    QVERIFY(seen.visible);
    QVERIFY(!seen.stopEnabled);
    QCOMPARE(seen.button, QStringLiteral("Stop"));
    QCOMPARE(seen.status, TProgressDlg::stoppingText());
    QVERIFY(seen.visibleAfterCloseAndEsc);
    // A stopped run marks every module Fail, even the one whose upload had begun.
    QCOMPARE(f.reportRows, (QStringList{"Module-1|10.0.0.1|Fail", "Module-2|10.0.0.2|Fail",
                                        "Module-3|10.0.0.3|Fail"}));
    QCOMPARE(f.opsOn(0), (QStringList{"Login", "LibSetProc", "RunOrStopUserAp", "UpgradeKernel",
                                      "RunOrStopUserAp", "Logout"}));
    // The last RunOrStopUserAp passes 1, which starts the module's AP again.
    QCOMPARE(f.sdk.lastCall("RunOrStopUserAp")->values, std::vector<int64_t>{1});
    QVERIFY(f.opsOn(1).isEmpty());
    QVERIFY(f.opsOn(2).isEmpty());
    QVERIFY(f.prompts.messages.empty()); // a Stop is no failure to report
    QCOMPARE(f.searches, 1);             // the report's close searches
    // After the report's OK, the dialog is hidden and its button is enabled again for the next
    // download.
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.cancelButton()->isEnabled());
}

void TestImageDownload::stopTouchesNoFurtherModule_data()
{
    // Stop comes on the n-th call of `stopAt` (counted over all modules),
    // just before it is made; "window" is module 2's first progress report.
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("uploadStatus"); // module 2's upload answers this
    QTest::addColumn<QStringList>("opsOnSecond");
    QTest::addColumn<QStringList>("rows");

    // Module 1 always finishes before the Stop; the rows differ only in when the Stop reaches
    // module 2.
    const QStringList ok{"Module-1|10.0.0.1|Ok", "Module-2|10.0.0.2|Fail",
                         "Module-3|10.0.0.3|Fail"};
    const QStringList stoppedUpload{"Login",         "LibSetProc",      "RunOrStopUserAp",
                                    "UpgradeKernel", "RunOrStopUserAp", "Logout"};
    QTest::newRow("in module 2's upload: the library ends it (-4)")
        << "window" << 1 << 1 << stoppedUpload << ok;
    // A library that does not ask while the module writes its flash gives
    // up with another code: still a Stop, not a failure to report.
    QTest::newRow("in module 2's upload: the library fails it (-2) without asking")
        << "UpgradeKernel" << 2 << -2 << stoppedUpload << ok;
    // The second RunOrStopUserAp overall is module 2's stop call, since module 1 made only one.
    // That call still goes out; then the upload is skipped and the AP is started again.
    QTest::newRow("while module 2's AP stops: no upload")
        << "RunOrStopUserAp" << 2 << 1
        << QStringList{"Login", "LibSetProc", "RunOrStopUserAp", "RunOrStopUserAp", "Logout"} << ok;
    // Module 2's login, the second overall, still goes out; the worker then only logs out.
    QTest::newRow("while module 2 logs in: logged out untouched")
        << "Login" << 2 << 1 << QStringList{"Login", "Logout"} << ok;
    // The module was written before the Stop came: it keeps its new image.
    QTest::newRow("after module 2's upload, before its logout")
        << "Logout" << 2 << 1
        << QStringList{"Login", "LibSetProc", "RunOrStopUserAp", "UpgradeKernel", "Logout"}
        << QStringList{"Module-1|10.0.0.1|Ok", "Module-2|10.0.0.2|Ok", "Module-3|10.0.0.3|Fail"};
}

void TestImageDownload::stopTouchesNoFurtherModule()
{
    QFETCH(QString, stopAt);
    QFETCH(int, nth);
    QFETCH(int, uploadStatus);
    QFETCH(QStringList, opsOnSecond);
    QFETCH(QStringList, rows);

    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(3);
    // Status 1 lets the upload succeed, so only other statuses are scripted.
    if (uploadStatus != 1)
        f.sdk.fail(1, "UpgradeKernel", uploadStatus);
    if (stopAt == QLatin1String("window")) {
        f.sdk.duringUpload = [&f](uint32_t handle, int window) {
            if (handle == FakeDeviceSdk::handleOf(1) && window == 1)
                clickStop(f.downloads.progressDialog());
        };
    } else {
        // `count(op) == nth - 1` means the nth call is about to be made. With nth 2, one call has
        // been counted and the Stop lands just before the second.
        f.sdk.beforeCall = [&f, op = stopAt.toStdString(), nth](const std::string &called) {
            if (called == op && f.sdk.count(op) == nth - 1)
                clickStop(f.downloads.progressDialog());
        };
    }
    f.prompts.files.push_back(writeFile(dir, "kernel.rom", "KR body"));
    f.downloads.download(ImageKind::Kernel, selected);

    QCOMPARE(f.reportRows, rows);
    QCOMPARE(f.opsOn(0),
             (QStringList{"Login", "LibSetProc", "RunOrStopUserAp", "UpgradeKernel", "Logout"}));
    QCOMPARE(f.opsOn(1), opsOnSecond);
    QCOMPARE(f.opsOn(2), QStringList{}); // not logged into, not stopped, nothing sent
    QCOMPARE(f.messageHeads(), QStringList{});
    // Only the module finished before the Stop waited for its restart.
    const auto pauses = f.pause.durations();
    QCOMPARE(int(std::count(pauses.begin(), pauses.end(), 3000)), 1);
    QCOMPARE(f.searches, 1);
    for (int32_t index : selected)
        QVERIFY(!f.entry(index).failed);
}

void TestImageDownload::apRunsAgainAfterAFailedUpload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("uploadOp");
    QTest::addColumn<int>("uploadStatus"); // -4: Stop during the upload
    QTest::addColumn<uint32_t>("apId");    // 0: the module holds no AP
    QTest::addColumn<int>("startStatus");  // what starting the AP again answers
    QTest::addColumn<QStringList>("runFlags");
    QTest::addColumn<QStringList>("messages");

    // `runFlags` lists the values passed to RunOrStopUserAp in order: 0 stops the AP and 1 starts
    // it.
    QTest::newRow("AP upload refused: the old AP starts")
        << 1 << "UpgradeAP" << -9 << 0x1001u << 1 << QStringList{"0", "1"}
        << QStringList{"Upgrade AP fail! Error code:-9"};
    QTest::newRow("AP upload stopped: the old AP starts, nothing to report")
        << 1 << "UpgradeAP" << -4 << 0x1001u << 1 << QStringList{"0", "1"} << QStringList{};
    QTest::newRow("kernel upload silent, the AP refuses to start: both reported")
        << 2 << "UpgradeKernel" << -2 << 0x1001u << -1 << QStringList{"0", "1"}
        << QStringList{"Upgrade Kernel fail! Error code:-2",
                       "IP: 10.0.0.1/Start user AP fail! Error code:-1"};
    // With no AP on the module, only the stop call is made and no start follows.
    QTest::newRow("stopped AP download of a module without an AP: nothing to start")
        << 1 << "UpgradeAP" << -4 << 0u << 1 << QStringList{"0"} << QStringList{};
}

void TestImageDownload::apRunsAgainAfterAFailedUpload()
{
    QFETCH(int, kind);
    QFETCH(QString, uploadOp);
    QFETCH(int, uploadStatus);
    QFETCH(uint32_t, apId);
    QFETCH(int, startStatus);
    QFETCH(QStringList, runFlags);
    QFETCH(QStringList, messages);

    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(1);
    f.entry(0).reply.apId = apId;
    if (uploadStatus == -4) {
        // With a single module, the first progress report of its upload is the one to stop.
        f.sdk.duringUpload = [&f](uint32_t, int window) {
            if (window == 1)
                clickStop(f.downloads.progressDialog());
        };
    } else {
        f.sdk.fail(0, uploadOp.toStdString(), uploadStatus);
    }
    // The stop before the upload goes through; the start after it answers
    // `startStatus`.
    if (startStatus != 1)
        f.sdk.beforeCall = [&f, startStatus,
                            upload = uploadOp.toStdString()](const std::string &op) {
            if (op == upload)
                f.sdk.fail(0, "RunOrStopUserAp", startStatus);
        };
    f.prompts.files.push_back(writeFile(dir, "image.bin", kind == 1 ? "AP body" : "KR body"));
    f.downloads.download(ImageKind(kind), selected);
    // QTRY_COMPARE spins the event loop until the report row has come or the default timeout
    // passes.
    QTRY_COMPARE(f.reportRows.size(), 1);

    QStringList flags;
    for (const auto &call : f.sdk.callsOn(FakeDeviceSdk::handleOf(0)))
        if (call.op == "RunOrStopUserAp")
            flags << QString::number(call.values.at(0));
    QCOMPARE(flags, runFlags);
    // The start comes after the upload and before the logout.
    const QStringList ops = f.opsOn(0);
    QCOMPARE(ops.last(), QStringLiteral("Logout"));
    // With a restart, the ops end upload, RunOrStopUserAp, Logout, so the upload is third from the
    // end.
    if (runFlags.size() == 2)
        QCOMPARE(ops.at(ops.size() - 3), uploadOp);
    QCOMPARE(f.messageHeads(), messages);
    QCOMPARE(f.reportRows, QStringList{"Module-1|10.0.0.1|Fail"});
}

void TestImageDownload::barCreepsJumpsAndFills()
{
    QTemporaryDir dir;
    MaintenanceFixture f;
    // With the fixture's timer stopped, the bar moves only on the ticks this test makes.
    f.ticks.stop(); // this test ticks by hand
    const auto selected = f.addModules(2);
    // Each semaphore holds the worker in one module's first upload report; handles count from 1,
    // so `handle - 1` picks the module's gate.
    QSemaphore gates[2];
    f.sdk.duringUpload = [&gates](uint32_t handle, int window) {
        if (window == 1)
            gates[handle - 1].acquire();
    };
    QList<int> seen;
    // One tick at a time until `done`, as the main window's timer would.
    auto tickUntil = [&f](const std::function<bool()> &done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            QTest::qWait(2);
            f.downloads.tick();
        }
    };
    // This runs while the progress dialog is modal, so the whole run happens inside it, on the UI
    // thread.
    f.prompts.whenModalNamed[QStringLiteral("TProgressDlg")] = [&](QDialog &) {
        QProgressBar *bar = f.downloads.progressDialog().bar();
        // The maximum of 500 for two modules gives each a share of 250.
        seen << bar->maximum();
        // Module 1 uploads: the bar creeps one unit a tick to 90 % of its share.
        for (int i = 0; i < 300; ++i)
            f.downloads.tick();
        seen << bar->value();
        gates[0].release();
        // Module 2 logged in: the bar jumps to the start of its share...
        tickUntil([&] { return bar->value() != 225; });
        seen << bar->value();
        // The cap is 90 % of where the share ends: 90 % of 500 is 450.
        for (int i = 0; i < 300; ++i)
            f.downloads.tick();
        seen << bar->value();
        gates[1].release();
        // ...and fills at the end, when the report shows.
        tickUntil([&] { return !f.reportRows.isEmpty(); });
        seen << bar->value();
    };
    f.prompts.files.push_back(writeFile(dir, "kernel.rom", "KR body"));
    f.downloads.download(ImageKind::Kernel, selected);
    // 500 is the maximum; 225 and 450 are the caps; 250 is the jump; 500 is the fill at the
    // report.
    QCOMPARE(seen, (QList<int>{500, 225, 250, 450, 500}));
}

void TestImageDownload::windowFrameHidesWithoutStop()
{
    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    // Closing the dialog by its frame only hides it; the worker runs on.
    f.prompts.whenModalNamed[QStringLiteral("TProgressDlg")] = [](QDialog &d) { d.close(); };
    f.prompts.files.push_back(writeFile(dir, "kernel.rom", "KR body"));
    f.downloads.download(ImageKind::Kernel, selected);
    // The dialog is gone, the download goes on, and its report still comes.
    QTRY_COMPARE(f.reportRows.size(), 2);
    QCOMPARE(f.reportRows, (QStringList{"Module-1|10.0.0.1|Ok", "Module-2|10.0.0.2|Ok"}));
    QCOMPARE(f.sdk.count("UpgradeKernel"), 2);
    // The hidden run still searches once, at the close of its report.
    QCOMPARE(f.searches, 1);
}

void TestImageDownload::newDownloadWaitsForTheHiddenOne()
{
    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    // The hidden download's worker is still in its pause after the first
    // module when the next download is asked for.
    QSemaphore pauseGate;
    // The worker blocks in each 3000 ms pause until the semaphore is released; two permits cover
    // both modules.
    f.onPause = [&pauseGate](int ms) {
        if (ms == 3000)
            pauseGate.acquire();
    };
    // The handler removes itself, so only the first download's dialog is closed and the second one
    // runs modal as usual.
    f.prompts.whenModalNamed[QStringLiteral("TProgressDlg")] = [&f](QDialog &d) {
        f.prompts.whenModalNamed.erase(QStringLiteral("TProgressDlg"));
        d.close();
    };
    f.prompts.files.push_back(writeFile(dir, "kernel.rom", "KR body"));
    f.downloads.download(ImageKind::Kernel, selected);
    // download() has returned while its worker is still in the first pause.
    QVERIFY(f.reportRows.isEmpty());

    // The release comes from the event loop 50 ms later, while the second download waits for the
    // hidden one to end.
    QTimer::singleShot(50, [&pauseGate] { pauseGate.release(2); });
    f.prompts.files.push_back(writeFile(dir, "app.ap", "AP body"));
    // The AP download asks for 300 and 1000 ms pauses, never 3000, so the gate does not hold it.
    f.downloads.download(ImageKind::Ap, std::vector<int32_t>{selected[0]});
    // The hidden download ended first, with its own report.
    QCOMPARE(f.reportRows,
             (QStringList{"Module-1|10.0.0.1|Ok", "Module-2|10.0.0.2|Ok", "Module-1|10.0.0.1|Ok"}));
    QCOMPARE(f.sdk.count("UpgradeKernel"), 2);
    QCOMPARE(f.sdk.count("UpgradeAP"), 1);
}

void TestImageDownload::fileChecks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content"); // "missing": no file at all
    QTest::addColumn<QString>("message");    // empty: accepted

    // The AP magic is accepted in upper or lower case but not mixed. The firmware magic is
    // accepted only as "*FRM" in upper case. A file shorter than its magic is refused.
    const QString typeError = QStringLiteral("File type error!");
    QTest::newRow("AP") << 1 << QByteArray("AP..") << QString();
    QTest::newRow("ap") << 1 << QByteArray("ap..") << QString();
    QTest::newRow("Ap") << 1 << QByteArray("Ap..") << typeError;
    QTest::newRow("AP file of one byte") << 1 << QByteArray("A") << typeError;
    QTest::newRow("*FRM") << 3 << QByteArray("*FRM..") << QString();
    QTest::newRow("*frm") << 3 << QByteArray("*frm..") << typeError;
    QTest::newRow("firmware magic cut short") << 3 << QByteArray("*FR") << typeError;
    QTest::newRow("kernel: anything") << 2 << QByteArray("??") << QString();
    // "missing" is a sentinel: no file is written and the path points to nothing.
    QTest::newRow("missing file") << 1 << QByteArray("missing") << "cannot be read";
    QTest::newRow("missing kernel file") << 2 << QByteArray("missing") << "cannot be read";
    QTest::newRow("empty file") << 3 << QByteArray() << "is empty";
    QTest::newRow("larger than an image can be")
        << 1 << QByteArray("large") << "larger than an image can be";
}

void TestImageDownload::fileChecks()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(1);
    QString path = dir.filePath("image");
    if (content != "missing") {
        // The large file starts with a valid AP magic and is grown one byte past the limit, so
        // only the size check can refuse it.
        path = writeFile(dir, "image", content == "large" ? QByteArray("AP") : content);
        if (content == "large")
            QVERIFY(QFile::resize(path, kMaxImageFileSize + 1)); // sparse
    }
    f.prompts.files.push_back(path);
    f.downloads.download(ImageKind(kind), selected);

    if (message.isEmpty()) {
        QCOMPARE(f.reportRows, QStringList{"Module-1|10.0.0.1|Ok"});
        return;
    }
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Warning);
    // No progress dialog exists yet, so the warning belongs to the main window.
    QCOMPARE(f.prompts.messages[0].owner.data(), &f.window);
    QVERIFY2(f.prompts.messages[0].text.contains(message), qPrintable(f.prompts.messages[0].text));
    // Refused before any module is touched.
    QVERIFY(f.sdk.calls().empty());
    QVERIFY(f.prompts.modalRuns.empty());
    QCOMPARE(f.searches, 0);
}

void TestImageDownload::reportRowsAndMarks()
{
    QTemporaryDir dir;
    MaintenanceFixture f;
    const auto selected = f.addModules(3);
    // A mark a locate left behind does not make this download fail.
    f.entry(0).failed = true;
    // Reached under another address than the one it answers from.
    f.entry(1).reply.ip = htonl(0xC0A80105u);
    // No interface matches the answering address.
    f.entry(2).addresses.clear();
    f.entry(2).ifCount = 0;
    f.prompts.files.push_back(writeFile(dir, "a.ap", "AP body"));
    f.downloads.download(ImageKind::Ap, selected);
    QCOMPARE(f.reportRows, (QStringList{"Module-1|10.0.0.1|Ok", "Module-2|192.168.1.5|Ok",
                                        "Module-3|10.0.0.3|Ok"}));
    // After an AP download, the shared report dialog keeps its download title.
    QCOMPARE(f.downloads.reportDialog().titleText(), QStringLiteral("Upgrade Report"));
}

void TestImageDownload::openDebugWindowRefuses()
{
    MaintenanceFixture f;
    const auto selected = f.addModules(2);
    // One open debug window makes the download refuse with a message, before the file prompt and
    // before any SDK call.
    f.debugWindows.debugEntries[0] = 1;
    f.debugWindows.debugCount = 1;
    f.downloads.download(ImageKind::Ap, selected);
    QCOMPARE(f.prompts.texts(),
             QStringList{"Please make sure only one unique IP address Tarvolink SDK device with "
                         "TCP."});
    QVERIFY(f.prompts.fileTitles.empty());
    QVERIFY(f.sdk.calls().empty());
}

// QTEST_MAIN builds the application object the dialogs need and runs every private slot in order.
QTEST_MAIN(TestImageDownload)
#include "tst_imagedownload.moc"
