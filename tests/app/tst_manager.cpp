// The main window as the user meets it: its commands and when they are
// enabled, the selection rules with the mode conflict and the small
// commands.
#include "device_list_view.h"
#include "fake_device_sdk.h"
#include "fixed_text.h"
#include "form_scale.h"
#include "instant_pause.h"
#include "manager.h"
#include "scripted_prompts.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <arpa/inet.h>

#include <memory>

namespace {

struct Fixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    TFManager window{sdk, prompts, pause.fn()};
    DeviceListView *list = window.findChild<DeviceListView *>(QStringLiteral("ManListview"));

    // One row per letter, in this order once sorted: P a programmable
    // module, S a standard one.
    void listModules(const QString &modes)
    {
        DeviceTable &table = window.deviceTable();
        for (int n = 0; n < modes.size(); ++n) {
            DeviceEntry e;
            e.reply.ip = htonl(0x0A000001u + uint32_t(n));
            e.programmable = modes[n] == QLatin1Char('P');
            setFixedText(e.modelName, QStringLiteral("QX-%1").arg(n).toLatin1().constData());
            table.append(e);
        }
        list->addRows(table);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QTreeWidgetItem *row(int r) { return list->topLevelItem(r); }

    void click(int r, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(row(r)).center());
    }

    QList<int> selectedRows()
    {
        QList<int> rows;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (row(r)->isSelected())
                rows << r;
        return rows;
    }

    bool enabled(Command command) { return window.commands().isEnabled(command); }
};

const QString kConflict = QStringLiteral("Tarvolink standard mode and programble mode conflict!");

} // namespace

class TestManager : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void enablingRules_data();
    void enablingRules();
    void modeConflict();
    void selectAndDeselectAll();
    void aboutIsModeless();
    void exitCloses();
    void popupAfterOneRightClick();
};

void TestManager::layout()
{
    Fixture f;
    QCOMPARE(f.window.windowTitle(), QStringLiteral("QX ZER Edidede"));
    // The form's 524 x 380, at the UI font's scale.
    QCOMPARE(f.window.size(), scaledSize(524, 380));
    QCOMPARE(f.window.statusBar()->findChild<QLabel *>(QStringLiteral("StatusPanel"))->text(),
             QStringLiteral("Status"));

    // Left to right, "|" for a separator; each button shows its hint.
    QStringList buttons;
    QStringList tips;
    QToolBar *tools = f.window.commands().toolBar();
    for (QAction *action : tools->actions()) {
        buttons << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
        if (!action->isSeparator())
            tips << action->toolTip();
    }
    QCOMPARE(buttons,
             (QStringList{"TBBroadcast", "TBSearchbyIP", "TBLocate", "|", "TBSelectAll", "TBClean",
                          "|", "TBConfiguration", "TBDownload", "TBKernel", "TBFirmware", "|",
                          "TBClrAP", "|", "TBMonitor", "|", "ToolButton2", "ToolButton4"}));
    QCOMPARE(tips, (QStringList{"Broadcast Search", "Search by IP", "Locate Gateway", "Select All",
                                "Deselect All", "Configuration", "Download AP", "Download Kernel ",
                                "Download System Firmware", "Clear AP", "Run Application / Debug",
                                "Help", "About"}));
    for (QAction *action : tools->actions())
        if (!action->isSeparator())
            QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));

    // The help command is there but out of sight, in the menu and the toolbar.
    QVERIFY(!f.window.commands().menuItem(Command::Help)->isVisible());
    QVERIFY(!f.window.commands().toolButton(Command::Help)->isVisible());

    // The popup menu's items, with the kernel item's own caption.
    QStringList popup;
    for (QAction *action : f.window.findChild<QMenu *>(QStringLiteral("PopupMenu"))->actions())
        popup << action->objectName() + QLatin1Char('=') + action->text();
    QCOMPARE(popup, (QStringList{"PConfig=&Configuration", "PAPDownload=Download A&P",
                                 "PAPClrAP=Clear &AP", "PKernal=Download &Kernel",
                                 "PFirmware=Download System &Firmware"}));
    QCOMPARE(f.window.commands().menuItem(Command::Kernel)->text(),
             QStringLiteral("Download &Kernel "));
}

void TestManager::enablingRules_data()
{
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QList<int>>("select"); // rows clicked, with Ctrl after the first
    QTest::addColumn<bool>("groupA");       // needs a programmable module
    QTest::addColumn<bool>("groupB");       // needs any selection
    QTest::addColumn<bool>("selectAll");

    QTest::newRow("empty list") << "" << QList<int>{} << false << false << false;
    QTest::newRow("modules, none selected") << "PP" << QList<int>{} << false << false << true;
    QTest::newRow("one programmable module") << "PP" << QList<int>{1} << true << true << true;
    QTest::newRow("every row selected") << "PPP" << QList<int>{0, 2, 1} << true << true << false;
    QTest::newRow("a standard module") << "PS" << QList<int>{1} << false << true << true;
    QTest::newRow("two standard modules") << "SSP" << QList<int>{0, 1} << false << true << true;
}

void TestManager::enablingRules()
{
    QFETCH(QString, modes);
    QFETCH(QList<int>, select);
    QFETCH(bool, groupA);
    QFETCH(bool, groupB);
    QFETCH(bool, selectAll);

    Fixture f;
    f.listModules(modes);
    for (qsizetype i = 0; i < select.size(); ++i)
        f.click(select[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    QCOMPARE(f.selectedRows().size(), select.size());

    // Every command's state as "name=0/1"; the timer brings them in line
    // within a tick.
    auto states = [&f] {
        QStringList out;
        for (int c = 0; c < kCommandCount; ++c) {
            if (Command(c) == Command::Help) // hidden, hence never enabled
                continue;
            const QAction *item = f.window.commands().menuItem(Command(c));
            out << QStringLiteral("%1=%2").arg(item->objectName()).arg(int(item->isEnabled()));
        }
        out << QStringLiteral("popup=%1").arg(int(f.window.popupEnabled()));
        return out;
    };
    const QString a = QString::number(int(groupA));
    const QString b = QString::number(int(groupB));
    QTRY_COMPARE(states(), (QStringList{"MBroadcast=1", "MSearchbyIP=1", "MLocate=" + b, "MExit=1",
                                        "MSelectAll=" + QString::number(selectAll), "MClean=" + b,
                                        "MConfiguration=" + b, "MAPDownload=" + a, "MACleanAP=" + a,
                                        "MKernel=" + b, "MFirmware=" + a, "MMonitor=" + a,
                                        "MAFactoryDef=" + a, "MAbout=1", "popup=" + a}));
    // Tool buttons follow their menu items.
    for (int c = 0; c < kCommandCount; ++c)
        if (const QAction *button = f.window.commands().toolButton(Command(c)))
            QCOMPARE(button->isEnabled(), f.window.commands().menuItem(Command(c))->isEnabled());
    QCOMPARE(f.prompts.texts(), QStringList());
}

void TestManager::modeConflict()
{
    Fixture f;
    f.listModules(QStringLiteral("PSP"));
    f.click(0);
    f.click(2, Qt::ControlModifier);
    QCOMPARE(f.selectedRows(), (QList<int>{0, 2}));
    QCOMPARE(f.prompts.texts(), QStringList());

    // A module of the other mode is refused and ends up unselected.
    f.click(1, Qt::ControlModifier);
    QCOMPARE(f.prompts.texts(), QStringList{kConflict});
    const auto &message = f.prompts.messages[0];
    QCOMPARE(message.title, QStringLiteral("Error"));
    QCOMPARE(message.icon, PromptIcon::Warning);
    QCOMPARE(message.owner.data(), &f.window);
    QTRY_COMPARE(f.selectedRows(), (QList<int>{0, 2}));
    QVERIFY(!DeviceListView::isMarked(*f.row(1)));

    // Alone, it is accepted, and then the other mode is refused.
    f.click(1);
    QCOMPARE(f.selectedRows(), QList<int>{1});
    f.click(0, Qt::ControlModifier);
    QCOMPARE(f.prompts.texts().size(), 2);
    QTRY_COMPARE(f.selectedRows(), QList<int>{1});
    QTRY_VERIFY(!f.enabled(Command::ApDownload));
}

void TestManager::selectAndDeselectAll()
{
    Fixture f;
    f.listModules(QStringLiteral("PSP"));
    f.click(0);
    QAction *selectAll = f.window.commands().menuItem(Command::SelectAll);
    QAction *deselectAll = f.window.commands().toolButton(Command::Clean);

    // Mixed modes: nothing changes.
    QTRY_VERIFY(selectAll->isEnabled());
    selectAll->trigger();
    QCOMPARE(f.prompts.texts(), QStringList{kConflict});
    QCOMPARE(f.selectedRows(), QList<int>{0});

    deselectAll->trigger();
    QCOMPARE(f.selectedRows(), QList<int>{});
    QVERIFY(!DeviceListView::isMarked(*f.row(0)));

    // One mode: every row is selected and marked; then Select All is
    // disabled and Deselect All enabled.
    Fixture same;
    same.listModules(QStringLiteral("PPP"));
    QTRY_VERIFY(same.enabled(Command::SelectAll));
    same.window.commands().toolButton(Command::SelectAll)->trigger();
    QCOMPARE(same.selectedRows(), (QList<int>{0, 1, 2}));
    for (int r = 0; r < 3; ++r)
        QVERIFY(DeviceListView::isMarked(*same.row(r)));
    QTRY_VERIFY(!same.enabled(Command::SelectAll));
    QVERIFY(same.enabled(Command::Clean));
    // A click re-applies the marks and keeps the selection.
    same.click(1, Qt::ControlModifier);
    same.click(1, Qt::ControlModifier);
    QCOMPARE(same.selectedRows(), (QList<int>{0, 1, 2}));
    QCOMPARE(same.prompts.texts(), QStringList());
}

void TestManager::aboutIsModeless()
{
    Fixture f;
    f.window.show();
    f.window.commands().toolButton(Command::About)->trigger();
    auto *about = f.window.findChild<QDialog *>(QStringLiteral("TAboutBox"));
    QVERIFY(about->isVisible());
    QVERIFY(!about->isModal());
    QCOMPARE(about->windowTitle(), QStringLiteral("About"));
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("Version"))->text(),
             QStringLiteral("ZER Edidede Version: 2.9"));
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("Comments"))->text(),
             QStringLiteral("for QX-7300 Programmable Version"));

    // The main window goes on taking commands meanwhile.
    f.window.commands().menuItem(Command::Locate)->setEnabled(true);
    f.window.commands().menuItem(Command::Locate)->trigger();
    QCOMPARE(f.prompts.messages.size(), size_t(1));

    auto *ok = about->findChild<QPushButton *>(QStringLiteral("OKButton"));
    QVERIFY(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!about->isVisible());
}

void TestManager::exitCloses()
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    for (int n = 0; n < 2; ++n)
        sdk.addModule(FakeDeviceSdk::makeModule(n));
    {
        TFManager window(sdk, prompts, pause.fn());
        window.show();
        window.commands().menuItem(Command::Broadcast)->trigger();
        QCOMPARE(window.deviceTable().deviceCount, 2);
        window.commands().menuItem(Command::Exit)->trigger();
        QVERIFY(!window.isVisible());
    } // destroyed here, as when the program ends
    // Listed modules stay attached: shutdown detaches nothing.
    QCOMPARE(sdk.count("Attach"), 2);
    QCOMPARE(sdk.count("Detach"), 0);
}

void TestManager::popupAfterOneRightClick()
{
    // A right-click on a row while nothing is selected selects it and opens
    // the popup at once, without waiting for the next timer tick.
    Fixture f;
    f.listModules(QStringLiteral("PP"));
    QVERIFY(f.selectedRows().isEmpty());
    auto *popup = f.window.findChild<QMenu *>(QStringLiteral("PopupMenu"));
    QWidget *viewport = f.list->viewport();
    const QPoint at = f.list->visualItemRect(f.row(1)).center();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &menuEvent);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);

    QCOMPARE(f.selectedRows(), QList<int>{1});
    QVERIFY(popup->isVisible());
    popup->close();
}

QTEST_MAIN(TestManager)
#include "tst_manager.moc"
