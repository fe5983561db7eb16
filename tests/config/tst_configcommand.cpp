// "&Configuration" from the main window: the menu item, the popup item, the
// tool button and a double-click open the dialog for the selected modules;
// after a write the list is searched again.
#include "device_list_view.h"
#include "fake_device_sdk.h"
#include "instant_pause.h"
#include "manager.h"
#include "scripted_prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestConfigCommand : public QObject
{
    Q_OBJECT
private slots:
    void everyControlOpensTheDialog();
    void writeThenSearch();
};

namespace {

struct Fixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    TFManager window{sdk, prompts, pause.fn(), {"edidede", "-XQRTZ"}};
    DeviceListView *list = window.findChild<DeviceListView *>(QStringLiteral("ManListview"));

    Fixture()
    {
        for (int n = 0; n < 2; ++n)
            sdk.addModule(FakeDeviceSdk::makeModule(n));
        window.commands().menuItem(Command::Broadcast)->trigger();
        list->topLevelItem(0)->setSelected(true);
        window.commandStateUpdate();
        sdk.clearCalls();
        prompts.modalRuns.clear();
    }

    QDialog *dialog() { return window.findChild<QDialog *>(QStringLiteral("FConfig")); }
};

} // namespace

void TestConfigCommand::everyControlOpensTheDialog()
{
    Fixture f;
    QVERIFY(f.dialog());
    // The switch from the command line reaches the dialog.
    QCOMPARE(f.dialog()->findChild<QLineEdit *>(QStringLiteral("PrivateEdit"))->maxLength(), 16);
    const MainCommands &c = f.window.commands();
    auto cancelNext = [&f] { f.prompts.whenModal = [](QDialog &dialog) { dialog.reject(); }; };
    for (QAction *action : {c.menuItem(Command::Configuration), c.popupItem(Command::Configuration),
                            c.toolButton(Command::Configuration)}) {
        cancelNext();
        action->trigger();
    }
    cancelNext();
    emit f.list->itemDoubleClicked(f.list->topLevelItem(0), 0);
    QCOMPARE(f.prompts.modalRuns, std::vector<QString>(4, QStringLiteral("FConfig")));
    QVERIFY(f.prompts.texts().isEmpty());
}

void TestConfigCommand::writeThenSearch()
{
    Fixture f;
    f.prompts.whenModal = [](QDialog &dialog) {
        dialog.findChild<QCheckBox *>(QStringLiteral("ServerChkBox"))->click();
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("Servername"));
        name->clear();
        QTest::keyClicks(name, QStringLiteral("Renamed"));
        dialog.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    };
    // The module comes back from its restart under the new name.
    f.sdk.beforeCall = [&f](const std::string &op) {
        if (op == "SaveAndRestart")
            f.sdk.module(0).name = "Renamed";
    };
    f.window.commands().menuItem(Command::Configuration)->trigger();
    QCOMPARE(f.sdk.count("SetName"), 1);
    QCOMPARE(f.sdk.count("SaveAndRestart"), 1);
    // The search after the write, which waited for the restart, listed the
    // modules again as they now are.
    QCOMPARE(f.prompts.modalRuns, (std::vector<QString>{"FConfig", "TBoardInfDlg"}));
    QCOMPARE(f.pause.durations(), (std::vector<int>{1000, 1000}));
    QCOMPARE(f.sdk.count("EnumSearch"), 1);
    QStringList names;
    for (int row = 0; row < f.list->topLevelItemCount(); ++row)
        names << f.list->topLevelItem(row)->text(1);
    names.sort();
    QCOMPARE(names, (QStringList{"Module-2", "Renamed"}));
}

QTEST_MAIN(TestConfigCommand)
#include "tst_configcommand.moc"
