// Downloads, factory default, clear AP and locate from the tool's menus with
// the real library against the simulator: what the list shows after the
// search that follows, and what the simulated modules run.
#include "device_list_view.h"
#include "dialog_rows.h"
#include "image_download.h"
#include "image_maker.h"
#include "manager.h"
#include "pause.h"
#include "progress_dlg.h"
#include "qxci_device_sdk.h"
#include "scripted_prompts.h"
#include "sim_process.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Columns of the main list.
constexpr int kNameColumn = 1;
constexpr int kIpColumn = 2;
constexpr int kApNameColumn = 4;
constexpr int kApVersionColumn = 6;
constexpr int kKernelColumn = 7;

QStringList rowsOf(QDialog &dialog, const char *list)
{
    return dialogRows(dialog, list);
}

QStringList sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

void press(QDialog &dialog, const char *button)
{
    dialog.findChild<QPushButton *>(QString::fromLatin1(button))->click();
}

// The tool with the real library, a search done and every row selected.
struct Tool
{
    QxciDeviceSdk sdk;
    ScriptedPrompts prompts;
    TFManager window{sdk, prompts, realPause()};
    DeviceListView *list = window.findChild<DeviceListView *>(QStringLiteral("ManListview"));
    QStringList reportRows;

    Tool()
    {
        prompts.whenModalNamed[QStringLiteral("TUpgRepDlg")] = [this](QDialog &d) {
            reportRows << rowsOf(d, "RepListView");
            press(d, "OKBtn");
        };
    }

    void searchAndSelectAll(int expected)
    {
        window.commands().menuItem(Command::Broadcast)->trigger();
        QCOMPARE(list->topLevelItemCount(), expected);
        window.commands().menuItem(Command::SelectAll)->trigger();
        window.commandStateUpdate();
    }

    // Downloads `image` with the menu command `command`, the file chosen in
    // its file dialog.
    void download(Command command, const QString &image)
    {
        prompts.files.push_back(image);
        window.commands().menuItem(command)->trigger();
    }

    // Column `column` of every row, sorted.
    QStringList column(int column) const
    {
        QStringList cells;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            cells << list->topLevelItem(r)->text(column);
        cells.sort();
        return cells;
    }
};

// A simulator and an image file for it, in a directory of the test's own.
struct SimWithImage
{
    QTemporaryDir dir;
    qxtest::SimProcess sim;
    QString image;
    QString error;

    // Starts the simulator with `simArgs` and writes `fileName` with the
    // image builder's `imageArgs`; false with the reason in `error`.
    bool start(const QStringList &simArgs, const QStringList &imageArgs, const QString &fileName)
    {
        if (!sim.start(simArgs)) {
            error = sim.error();
            return false;
        }
        image = qxtest::makeImage(dir, imageArgs, fileName, &error);
        return !image.isEmpty();
    }
};

} // namespace

class TestE2eMaintenance : public QObject
{
    Q_OBJECT

private slots:
    void apDownloadIntoThreeModules()
    {
        SimWithImage bench;
        QVERIFY2(bench.start({"--count", "3", "--first-ip", "127.0.0.30"},
                             {"--type", "ap", "--ap-name", "logger.exe", "--ap-version", "2.3"},
                             "logger.ap"),
                 qPrintable(bench.error));

        Tool tool;
        tool.searchAndSelectAll(3);
        tool.download(Command::ApDownload, bench.image);

        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QCOMPARE(sorted(tool.reportRows),
                 (QStringList{"Module-1|127.0.0.30|Ok", "Module-2|127.0.0.31|Ok",
                              "Module-3|127.0.0.32|Ok"}));
        // The search after the download lists the new AP.
        QCOMPARE(tool.list->topLevelItemCount(), 3);
        QCOMPARE(tool.column(kApNameColumn), QStringList(3, "logger.exe"));
        QCOMPARE(tool.column(kApVersionColumn), QStringList(3, "2.3"));
    }

    // A refused upload leaves the module with its old AP, running again.
    void failedApDownloadStartsTheOldApAgain()
    {
        SimWithImage bench;
        QVERIFY2(bench.start({"--count", "2", "--first-ip", "127.0.0.35"},
                             {"--type", "ap", "--ap-name", "logger.exe", "--ap-version", "2.3"},
                             "logger.ap"),
                 qPrintable(bench.error));
        qxtest::SimProcess &sim = bench.sim;
        QVERIFY(sim.control().fault(0, "UploadBegin", -9));

        Tool tool;
        tool.searchAndSelectAll(2);
        tool.download(Command::ApDownload, bench.image);

        QCOMPARE(
            tool.prompts.texts(),
            QStringList{"Upgrade AP fail! Error code:-9\nFirmware file format error. (code: -9)"});
        QCOMPARE(sorted(tool.reportRows),
                 (QStringList{"Module-1|127.0.0.35|Fail", "Module-2|127.0.0.36|Ok"}));
        const QJsonObject failed = sim.control().module(0);
        const QJsonObject ap = failed.value("ap").toObject();
        QCOMPARE(ap.value("name").toString(), QStringLiteral("demo.exe"));
        QVERIFY(ap.value("running").toBool());
        // Stopped for the download and started again.
        QCOMPARE(failed.value("applied").toObject().value("RunOrStopUserAp").toInt(), 2);
        QVERIFY(sim.control().module(1).value("ap").toObject().value("running").toBool());
    }

    void kernelFromAFirmwareImage()
    {
        SimWithImage bench;
        QVERIFY2(
            bench.start({"--count", "1", "--first-ip", "127.0.0.45", "--restart-delay-ms", "200"},
                        {"--type", "firmware", "--kernel", "2.7"}, "web.frm"),
            qPrintable(bench.error));

        Tool tool;
        tool.searchAndSelectAll(1);
        tool.download(Command::Kernel, bench.image);

        // The module takes the kernel only with the file-system record it
        // gave for this start.
        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QCOMPARE(tool.reportRows, QStringList{"Module-1|127.0.0.45|Ok"});
        QCOMPARE(tool.list->topLevelItemCount(), 1);
        QCOMPARE(tool.column(kKernelColumn), QStringList{"2.7"});
        QCOMPARE(tool.column(kApNameColumn), QStringList{"demo.exe"});
    }

    void kernelDownloadRestartsIntoTheNewKernel()
    {
        SimWithImage bench;
        QVERIFY2(
            bench.start({"--count", "2", "--first-ip", "127.0.0.40", "--restart-delay-ms", "200"},
                        {"--type", "kernel", "--kernel", "2.5"}, "new.rom"),
            qPrintable(bench.error));

        Tool tool;
        tool.searchAndSelectAll(2);
        QCOMPARE(tool.column(kKernelColumn), QStringList(2, "2.1"));
        tool.download(Command::Kernel, bench.image);

        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QCOMPARE(sorted(tool.reportRows),
                 (QStringList{"Module-1|127.0.0.40|Ok", "Module-2|127.0.0.41|Ok"}));
        // The close of the report searched again; the modules kept their AP.
        QCOMPARE(tool.list->topLevelItemCount(), 2);
        QCOMPARE(tool.column(kKernelColumn), QStringList(2, "2.5"));
        QCOMPARE(tool.column(kApNameColumn), QStringList(2, "demo.exe"));
    }

    void firmwareDownloadStopped()
    {
        SimWithImage bench;
        QVERIFY2(
            bench.start({"--count", "3", "--first-ip", "127.0.0.50", "--restart-delay-ms", "200"},
                        {"--type", "firmware", "--kernel", "3.0", "--with-ap", "--ap-name",
                         "fw.exe", "--size", "2000000"},
                        "all.frm"),
            qPrintable(bench.error));
        qxtest::SimProcess &sim = bench.sim;

        Tool tool;
        tool.searchAndSelectAll(3);
        // Stop as soon as the dialog shows: the first module ends before or
        // at its first progress report, and the dialog waits for that.
        tool.prompts.whenModalNamed[QStringLiteral("TProgressDlg")] = [](QDialog &d) {
            press(d, "CancelBtn");
        };
        tool.download(Command::Firmware, bench.image);
        QVERIFY(!tool.window.downloads().progressDialog().isVisible());

        // The worker ended the module it was on; then the report, and the
        // search at its close.
        QCOMPARE(tool.reportRows.size(), 3);
        QCOMPARE(sorted(tool.reportRows),
                 (QStringList{"Module-1|127.0.0.50|Fail", "Module-2|127.0.0.51|Fail",
                              "Module-3|127.0.0.52|Fail"}));
        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(tool.list->topLevelItemCount(), 3, 10000);
        QCOMPARE(tool.column(kKernelColumn), QStringList(3, "2.1"));
        QCOMPARE(tool.column(kApNameColumn), QStringList(3, "demo.exe"));
        // The module whose upload was stopped runs its AP again.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(sim.control().module(i).value("ap").toObject().value("running").toBool(),
                     qPrintable(QString::number(i)));
    }

    // Stop while the first of three modules (in list order) takes a large AP
    // image, during the block transfer or during its flash write: the dialog
    // stops with the worker within a few polls, the module keeps its old AP,
    // running, and the others are never logged into.
    void apDownloadStopped_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("firstHost");
        QTest::addColumn<bool>("duringWrite");

        // Every frame late by 1 to 20 ms: the transfer takes seconds, and
        // the simulator answers its control socket meanwhile. The flash
        // write would last about 4 s: a Stop that missed the transfer would
        // show in the time to stop.
        QTest::newRow("transfer") << QStringList{"--count",      "3",   "--first-ip",
                                                 "127.0.0.80",   "--reorder", "100",
                                                 "--flash-rate", "4000000"}
                                  << 80 << false;
        // No delay: the transfer ends soon, and the flash write lasts about
        // 4 s, which a Stop must cut short.
        QTest::newRow("flash write") << QStringList{"--count", "3", "--first-ip", "127.0.0.85",
                                                    "--flash-rate", "4000000"}
                                     << 85 << true;
    }

    void apDownloadStopped()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(int, firstHost);
        QFETCH(bool, duringWrite);

        SimWithImage bench;
        QVERIFY2(bench.start(simArgs,
                             {"--type", "ap", "--ap-name", "big.exe", "--ap-version", "3.1",
                              "--size", "16000000"},
                             "big.ap"),
                 qPrintable(bench.error));
        qxtest::SimProcess &sim = bench.sim;
        const QString ipPrefix = QStringLiteral("127.0.0.");

        Tool tool;
        tool.searchAndSelectAll(3);
        // The simulator's index of the module the download begins with.
        const int first =
            tool.list->topLevelItem(0)->text(kIpColumn).section('.', 3).toInt() - firstHost;
        QVERIFY(first >= 0 && first < 3);
        QVERIFY(sim.control().resetCounters());
        QElapsedTimer sinceStop;
        QElapsedTimer sinceWatch;
        qint64 stopToReport = -1;
        bool stoppingShown = false;
        bool reached = false;
        QString uploadState;
        QTimer watch;
        watch.setInterval(5);
        TProgressDlg &dialog = tool.window.downloads().progressDialog();
        // Stop once the first module has begun to take blocks, or to write
        // its flash; at most 10 s of asking, then Stop anyway and fail.
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            const QJsonObject module = sim.control().module(first);
            if (duringWrite) {
                uploadState = module.value("upload").toObject().value("state").toString();
                reached = uploadState == QLatin1String("writing");
            } else {
                reached = module.value("received").toObject().value("UploadData").toInt() >= 8;
            }
            if (!reached && sinceWatch.elapsed() < 10000)
                return;
            watch.stop();
            press(dialog, "CancelBtn");
            sinceStop.start();
            stoppingShown = dialog.isVisible() && !dialog.cancelButton()->isEnabled() &&
                            dialog.findChild<QLabel *>(QStringLiteral("Status"))->text() ==
                                TProgressDlg::stoppingText();
        });
        tool.prompts.whenModalNamed[QStringLiteral("TProgressDlg")] = [&](QDialog &) {
            sinceWatch.start();
            watch.start();
        };
        tool.prompts.whenModalNamed[QStringLiteral("TUpgRepDlg")] = [&](QDialog &d) {
            stopToReport = sinceStop.isValid() ? sinceStop.elapsed() : -1;
            tool.reportRows << rowsOf(d, "RepListView");
            press(d, "OKBtn");
        };
        tool.download(Command::ApDownload, bench.image);

        QVERIFY2(reached, qPrintable("the first module's upload: " + uploadState));
        QVERIFY(stoppingShown);
        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QStringList failRows;
        for (int i = 0; i < 3; ++i)
            failRows << QStringLiteral("Module-%1|%2%3|Fail")
                            .arg(i + 1)
                            .arg(ipPrefix)
                            .arg(firstHost + i);
        QCOMPARE(sorted(tool.reportRows), failRows);
        // From the Stop to the worker's end (the report follows it at once).
        qInfo("Stop to the end of the download: %lld ms", stopToReport);
        QVERIFY2(stopToReport >= 0 && stopToReport < 300,
                 qPrintable(QString::number(stopToReport)));

        const QJsonObject stopped = sim.control().module(first);
        const QJsonObject applied = stopped.value("applied").toObject();
        QVERIFY2(!applied.contains("UploadEnd"), "the upload was installed");
        QCOMPARE(applied.value("UploadBegin").toInt(), 1);
        QCOMPARE(applied.value("UploadAbort").toInt(), 1);
        // The blocks wait for an upload that goes on from them.
        QCOMPARE(stopped.value("upload").toObject().value("state").toString(),
                 QStringLiteral("kept"));
        // The old AP, as on a module the download never reached, running.
        const QJsonObject ap = stopped.value("ap").toObject();
        QCOMPARE(ap, sim.control().module((first + 1) % 3).value("ap").toObject());
        QCOMPARE(ap.value("name").toString(), QStringLiteral("demo.exe"));
        QVERIFY(ap.value("running").toBool());
        QCOMPARE(applied.value("RunOrStopUserAp").toInt(), 2); // stopped, started again
        for (int i = 0; i < 3; ++i) {
            if (i == first)
                continue;
            const QJsonObject untouched = sim.control().module(i);
            const QJsonObject counts = untouched.value("applied").toObject();
            for (const char *op : {"Login", "RunOrStopUserAp", "UploadBegin"})
                QVERIFY2(!counts.contains(op), qPrintable(QString("module %1: %2").arg(i).arg(op)));
            QVERIFY(untouched.value("upload").isNull());
            QCOMPARE(untouched.value("ap").toObject().value("name").toString(),
                     QStringLiteral("demo.exe"));
            QVERIFY(untouched.value("ap").toObject().value("running").toBool());
        }
        // The search after the download lists the old AP everywhere.
        QTRY_COMPARE_WITH_TIMEOUT(tool.list->topLevelItemCount(), 3, 10000);
        QCOMPARE(tool.column(kApNameColumn), QStringList(3, "demo.exe"));
        const QStringList versions = tool.column(kApVersionColumn);
        QCOMPARE(versions, QStringList(3, versions.first()));
        QVERIFY(versions.first() != QLatin1String("3.1"));
    }

    void factoryDefaultAndClearAp()
    {
        qxtest::SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.60", "--restart-delay-ms", "200",
                            "--module", "1:ap-stopped=1"}),
                 qPrintable(sim.error()));
        QVERIFY(sim.control().set(0, "name", "Renamed"));

        Tool tool;
        tool.searchAndSelectAll(2);
        QCOMPARE(tool.column(kNameColumn), (QStringList{"Module-2", "Renamed"}));

        // Factory default of the renamed module.
        QTreeWidgetItem *renamed = tool.list->findItems("Renamed", Qt::MatchExactly, 1).value(0);
        QVERIFY(renamed);
        tool.list->clearSelection();
        renamed->setSelected(true);
        tool.window.commandStateUpdate();
        tool.prompts.whenModalNamed[QStringLiteral("TFactDefDlg")] = [](QDialog &d) {
            press(d, "OKBtn");
        };
        tool.window.commands().menuItem(Command::FactoryDefault)->trigger();
        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QCOMPARE(tool.reportRows, QStringList{"Renamed|127.0.0.60|OK."});
        QCOMPARE(sim.control().module(0).value("name").toString(), QStringLiteral("Module-1"));
        QTRY_COMPARE_WITH_TIMEOUT(tool.list->topLevelItemCount(), 2, 10000);
        QCOMPARE(tool.column(kNameColumn), (QStringList{"Module-1", "Module-2"}));

        // Clear AP of the module whose AP is stopped.
        QTreeWidgetItem *stopped = tool.list->findItems("Module-2", Qt::MatchExactly, 1).value(0);
        QVERIFY(stopped);
        tool.list->clearSelection();
        stopped->setSelected(true);
        tool.window.commandStateUpdate();
        QStringList listed;
        tool.prompts.whenModalNamed[QStringLiteral("TClearApDlg")] = [&listed](QDialog &d) {
            listed = rowsOf(d, "ListView1");
            press(d, "OKBtn");
        };
        tool.window.commands().menuItem(Command::ClearAp)->trigger();
        QVERIFY2(tool.prompts.messages.empty(), qPrintable(tool.prompts.texts().join('\n')));
        QCOMPARE(listed, QStringList{"Module-2|127.0.0.61|demo.exe"});
        QCOMPARE(sim.control().module(1).value("ap").toObject().value("name").toString(),
                 QString());
        QCOMPARE(tool.list->topLevelItemCount(), 2);
        QCOMPARE(tool.column(kApNameColumn), (QStringList{"", "demo.exe"}));
    }

    void locateFlashesUntilTheReportCloses()
    {
        qxtest::SimProcess sim;
        QVERIFY2(sim.start({"--count", "2", "--first-ip", "127.0.0.70"}), qPrintable(sim.error()));
        Tool tool;
        tool.searchAndSelectAll(2);
        QStringList rows;
        QList<bool> flashing;
        tool.prompts.whenModalNamed[QStringLiteral("TLocRepDlg")] = [&](QDialog &d) {
            rows = rowsOf(d, "ListView1");
            for (int i = 0; i < 2; ++i)
                flashing << sim.control().module(i).value("locating").toBool();
            press(d, "OKBtn");
        };
        tool.window.commands().menuItem(Command::Locate)->trigger();
        QCOMPARE(sorted(rows), (QStringList{"Module-1|127.0.0.70|OK.", "Module-2|127.0.0.71|OK."}));
        QCOMPARE(flashing, (QList<bool>{true, true}));
        for (int i = 0; i < 2; ++i) {
            QJsonObject module = sim.control().module(i);
            QVERIFY(!module.value("locating").toBool());
            const QJsonArray log = module.value("log").toArray();
            QVERIFY(log.contains(QJsonValue("Locate=1")));
        }
    }
};

QTEST_MAIN(TestE2eMaintenance)
#include "tst_e2e_maintenance.moc"
