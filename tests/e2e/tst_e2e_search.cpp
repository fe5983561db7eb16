// Searches from the tool's menu with the real library against the
// simulator: a broadcast lists the modules, and a module that fails a read
// is reported once and left out; a search by IP lists the one module at the
// typed address.
#include "manager.h"
#include "pause.h"
#include "qxci_device_sdk.h"
#include "scripted_prompts.h"
#include "sim_process.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Collects the text of every column of top-level row `row`, in column order and not joined, so a
// QCOMPARE against a QStringList shows which cell differs. `row` must be in range, because
// topLevelItem gives null past the end.
QStringList rowCells(const QTreeWidget &list, int row)
{
    QStringList cells;
    for (int column = 0; column < list.columnCount(); ++column)
        cells << list.topLevelItem(row)->text(column);
    return cells;
}

} // namespace

class TestE2eSearch : public QObject
{
    Q_OBJECT

private slots:
    void broadcastSearchListsTheSimulatedModules()
    {
        qxtest::SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "6", "--first-ip", "127.0.0.10", "--module", "5:password=secret",
                       "--module", "1:kernel=1.8.2", "--fault", "2:GetSettings=-2"}),
            qPrintable(sim.error()));
        QxciDeviceSdk sdk;
        ScriptedPrompts prompts;
        TFManager window(sdk, prompts, realPause());
        auto *command = window.findChild<QAction *>(QStringLiteral("MBroadcast"));
        auto *list = window.findChild<QTreeWidget *>(QStringLiteral("ManListview"));
        QVERIFY(command && list);

        // Searches twice. The second broadcast must replace the list rather than add to it, and
        // must report the failing module again, exactly once, after the messages were cleared.
        for (int search = 0; search < 2; ++search) {
            prompts.messages.clear();
            command->trigger(); // returns when the search dialog has closed
            // Five of the six modules are listed. The one whose GetSettings read fails is left
            // out, while the module with a password is still listed.
            QCOMPARE(list->topLevelItemCount(), 5);
            QCOMPARE(window.deviceTable().deviceCount, 5);
            QStringList ips;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                ips << list->topLevelItem(row)->text(2);
            ips.sort();
            QCOMPARE(ips, QStringList({"127.0.0.10", "127.0.0.11", "127.0.0.13", "127.0.0.14",
                                       "127.0.0.15"}));
            // A single message per search means the read failure is reported once and not once per
            // attempt.
            QCOMPARE(prompts.messages.size(), size_t(1));
            const auto &report = prompts.messages.front();
            QCOMPARE(report.title, QStringLiteral("Error"));
            QCOMPARE(report.icon, PromptIcon::Warning);
            QVERIFY(!report.hadOwner);
            QCOMPARE(report.text,
                     QStringLiteral("IP: 127.0.0.12\nGet AP information fail! Error code:-2\n"
                                    "The TCP communication during configuration has problem. "
                                    "(code: -2)\nThe possible reasons are\n- IP conflict\n"
                                    "- Incorrect netmask\n- Default gateway."));
        }

        // The cells of one module, as the simulator made it.
        QTreeWidgetItem *second = nullptr;
        // The row is found by address and not by position, because the order of the list is not
        // part of what is checked.
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->text(2) == QStringLiteral("127.0.0.11"))
                second = list->topLevelItem(row);
        QVERIFY(second);
        // The cells of the second module (index 1): its kernel comes from the override, and its
        // MAC and serial end in 2 and 1002 from the simulator's numbering.
        QCOMPARE(rowCells(*list, list->indexOfTopLevelItem(second)),
                 QStringList({"QX-7310A-P", "Module-2", "127.0.0.11", "255.255.255.0", "demo.exe",
                              "0x1001", "1.0", "1.8.2", "02:51:58:00:00:02", "1002", "Running"}));
    }

    void searchByIpListsTheModuleAtTheAddress()
    {
        qxtest::SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "4", "--first-ip", "127.0.0.20", "--module", "2:kernel=1.8.2"}),
            qPrintable(sim.error()));
        QxciDeviceSdk sdk;
        ScriptedPrompts prompts;
        TFManager window(sdk, prompts, realPause());
        auto *command = window.findChild<QAction *>(QStringLiteral("MSearchbyIP"));
        auto *list = window.findChild<QTreeWidget *>(QStringLiteral("ManListview"));
        QVERIFY(command && list);
        // Scripts the next modal dialog: the address is typed into its "ipaddress" field and
        // Return is pressed. It must be set before trigger(), which returns only after the dialog
        // has closed. The address is captured by value so the handler outlives the argument.
        auto typeAddress = [&prompts](const QString &address) {
            prompts.whenModal = [address](QDialog &dialog) {
                auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
                QTest::keyClicks(edit, address);
                QTest::keyClick(edit, Qt::Key_Return);
            };
        };

        typeAddress(QStringLiteral("127.0.0.22"));
        command->trigger(); // returns when the search dialog has closed
        // A search that finds its module shows no message at all.
        QCOMPARE(prompts.texts(), QStringList());
        QCOMPARE(list->topLevelItemCount(), 1);
        // Exactly the module at the typed address: Module-3, index 2, with its overridden kernel.
        QCOMPARE(rowCells(*list, 0),
                 QStringList({"QX-7300T-P", "Module-3", "127.0.0.22", "255.255.255.0", "demo.exe",
                              "0x1001", "1.0", "1.8.2", "02:51:58:00:00:03", "1003", "Running"}));

        // Nobody there: the list is emptied and the user told so.
        typeAddress(QStringLiteral("127.0.0.99"));
        // The whenModal handler has been replaced, so this search types the address that no module
        // has. The row from the previous search must not survive it.
        command->trigger();
        QCOMPARE(prompts.texts(), QStringList{"Specified device not found."});
        QCOMPARE(list->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(TestE2eSearch)
#include "tst_e2e_search.moc"
