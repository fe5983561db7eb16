// The configuration dialog against the scripted SDK: the opening checks and
// the password proof, the loading of every field, the serial page, the
// groups and their enabling, the key filters, the page checks and the close
// rule.
#include "config_fixture.h"
#include "field_colours.h"
#include "fixed_text.h"

#include <QLabel>
#include <QTest>

#include <arpa/inet.h>

namespace {

// The message when a selected module has a debug window open; per the checks below it is the one
// opening message with a warning icon, the others being critical.
const QString kSingleConnection =
    QStringLiteral("Please make sure only one unique IP address Tarvolink SDK device with TCP.");

} // namespace

class TestConfigDialog : public QObject
{
    Q_OBJECT
private slots:
    void openingChecks_data();
    void openingChecks();
    void passwordProof();
    void passwordProofStops_data();
    void passwordProofStops();
    void loadsTheShownModule();
    void loadsAnAddressReachedElsewhere();
    void privateKeyLimit_data();
    void privateKeyLimit();
    void serialRowsAndCombos();
    void serialPicks();
    void lastPortFlowControl();
    void groupsEnableTheirFields();
    void keyFiltersAndNumberRanges();
    void pageLeaveChecks_data();
    void pageLeaveChecks();
    void subPageLeaveChecks();
    void closeRuleAndSecrets();
};

void TestConfigDialog::openingChecks_data()
{
    QTest::addColumn<QString>("modules"); // N new kernel, O old kernel, T the TTL model
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("debugWindow"); // row with an open debug window; -1 none
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("opens");
    // Logins the opening sends; each must be matched by as many Logouts.
    QTest::addColumn<int>("logins");

    // An empty selection opens nothing, shows nothing and logs into no module.
    QTest::newRow("nothing selected") << "NN" << QList<int>{} << -1 << "" << false << 0;
    QTest::newRow("two models") << "NT" << QList<int>{0, 1} << -1
                                << "Please select the same Tarvolink device!" << false << 0;
    // Mixed kernels are refused before any login.
    QTest::newRow("old and new kernel")
        << "ON" << QList<int>{0, 1} << -1 << "Kernel version conflict." << false << 0;
    // Selecting only the new-kernel module of the mixed pair opens the dialog with one login.
    QTest::newRow("new kernel alone") << "ON" << QList<int>{1} << -1 << "" << true << 1;
    // Modules with old kernels open without a login.
    QTest::newRow("old kernels: no login") << "OO" << QList<int>{0, 1} << -1 << "" << true << 0;
    // The debug window on row 1 blocks the opening only when row 1 is among the selected.
    QTest::newRow("debug window open")
        << "NN" << QList<int>{0, 1} << 1 << kSingleConnection << false << 0;
    QTest::newRow("debug window on another module")
        << "NN" << QList<int>{0} << 1 << "" << true << 1;
}

void TestConfigDialog::openingChecks()
{
    QFETCH(QString, modules);
    QFETCH(QList<int>, selected);
    QFETCH(int, debugWindow);
    QFETCH(QString, message);
    QFETCH(bool, opens);
    QFETCH(int, logins);

    ConfigFixture f;
    for (int n = 0; n < modules.size(); ++n) {
        const QChar kind = modules[n];
        // Each letter picks the kind of row n, and n is also the module's number for makeModule.
        f.add(kind == 'O'   ? oldKernelModule(n)
              : kind == 'T' ? FakeDeviceSdk::makeModule(n, 0xC109)
                            : FakeDeviceSdk::makeModule(n));
    }
    if (debugWindow >= 0)
        f.debugWindows.add(debugWindow);
    f.open(std::vector<int32_t>(selected.begin(), selected.end()));

    // Each refused row expects exactly its one message and no other.
    QCOMPARE(f.prompts.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(f.prompts.messages.front().icon,
                 message == kSingleConnection ? PromptIcon::Warning : PromptIcon::Critical);
    QCOMPARE(f.dialogRan(), opens);
    // Counted in the log split off when the dialog went modal, or in the whole log when it never
    // ran.
    QCOMPARE(f.openingCount("Login"), logins);
    QCOMPARE(f.openingCount("Logout"), logins);
}

void TestConfigDialog::passwordProof()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    // Only module 1 is protected; the prompt script answers its one prompt with "secret".
    f.add(protectedModule(1));
    f.prompts.passwords = {QStringLiteral("secret")};

    f.open({0, 1});
    QVERIFY(f.dialogRan());
    // One prompt, for the protected module only, naming it by its address and name.
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(1));
    QCOMPARE(f.prompts.passwordPrompts[0].ipText, QStringLiteral("10.0.0.2"));
    QCOMPARE(f.prompts.passwordPrompts[0].moduleName, QStringLiteral("Module-2"));
    // The module without a password logs in with the empty text.
    QCOMPARE(f.openingLog.at(0).text, std::string());
    // The typed password is what reaches the protected module's Login.
    QCOMPARE(f.openingLog.at(2).text, std::string("secret"));
    QCOMPARE(f.openingOps(1), (std::vector<std::string>{"Login", "Logout"}));

    // Known now: the next opening does not ask.
    f.open({0, 1});
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(1));
    // openingLog now holds only this opening's calls, hence two logins.
    QCOMPARE(f.openingCount("Login"), 2);
}

void TestConfigDialog::passwordProofStops_data()
{
    QTest::addColumn<bool>("cancel"); // else the login is refused
    QTest::newRow("prompt cancelled for the second of three") << true;
    QTest::newRow("login refused for the second of three") << false;
}

void TestConfigDialog::passwordProofStops()
{
    QFETCH(bool, cancel);
    ConfigFixture f;
    f.add(protectedModule(0));
    f.add(protectedModule(1));
    f.add(protectedModule(2));
    // std::nullopt answers the second prompt with a cancel; otherwise "bad" is typed and module 1
    // is made to refuse it.
    f.prompts.passwords = {QStringLiteral("one"),
                           cancel ? std::nullopt : std::optional(QStringLiteral("bad"))};
    if (!cancel)
        f.sdk.fail(1, "Login", QXCI_E_KEY_MISMATCH);

    f.open({0, 1, 2});
    // Either way the opening stops at module 1: module 0 was logged in and out, module 1 got a
    // Login only when a password was typed, and module 2 was never reached.
    QVERIFY(!f.dialogRan());
    QCOMPARE(f.openingOps(0), (std::vector<std::string>{"Login", "Logout"}));
    QCOMPARE(f.openingOps(1),
             cancel ? std::vector<std::string>{} : std::vector<std::string>{"Login"});
    QVERIFY(f.openingOps(2).empty());
    // Module 0's proven password stays on its table entry.
    QCOMPARE(fixedText(f.table.devices[0].password), QStringLiteral("one"));
    // A refused password is forgotten, so the next command asks again.
    QCOMPARE(fixedText(f.table.devices[1].password), QString());
    if (cancel) {
        // A cancelled prompt shows no message.
        QVERIFY(f.prompts.messages.empty());
    } else {
        QCOMPARE(f.prompts.messages.size(), size_t(1));
        // The login error is shown without an owner window and names the module by its address.
        QVERIFY(!f.prompts.messages[0].hadOwner);
        QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
        QVERIFY(f.prompts.messages[0].text.startsWith(
            QStringLiteral("IP: 10.0.0.2\nLogin fail! Error code:-5")));
    }
}

void TestConfigDialog::loadsTheShownModule()
{
    ConfigFixture f;
    FakeModule m = FakeDeviceSdk::makeModule(0);
    m.envMode = 1;
    // The main interface and interfaces[1] get the same gateway, DHCP setting and report location,
    // so the page shows them whichever it reads.
    for (FakeInterface *i : {&m.mainInterface(), &m.interfaces[1]}) {
        i->gateway = inet_addr("10.0.0.254");
        i->ipConfig = QXCI_IPCONFIG_DHCP;
        i->location = IpLocation{"10.0.0.200", 4000, 0};
    }
    f.add(m);
    f.add(FakeDeviceSdk::makeModule(1));

    // Whatever the last opening left is gone.
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{1});
    f.tick("ServerChkBox");
    f.tick("PasswordCheckBox");
    f.type("PasswordEdit", QStringLiteral("left"));
    // With rows 0 and 1 selected, row 0 is the one shown and row 1 the last selected.
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0, 1});

    QCOMPARE(f.dialog.shownRow(), 0);
    QCOMPARE(f.dialog.lastSelectedRow(), 1);
    QCOMPARE(f.edit("Servername")->text(), QStringLiteral("Module-1"));
    QCOMPARE(f.combo("ModeSelectBox")->currentText(), QStringLiteral("Developing"));
    QCOMPARE(f.edit("IPEditItem")->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(f.edit("NetmaskEditItem")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(f.edit("GatewayEditItem")->text(), QStringLiteral("10.0.0.254"));
    QCOMPARE(f.combo("IPconfigComboBox")->currentText(), QStringLiteral("DHCP"));
    QCOMPARE(f.edit("HostipEdit")->text(), QStringLiteral("10.0.0.200"));
    QCOMPARE(f.edit("UdpportEdit")->text(), QStringLiteral("4000"));
    QCOMPARE(f.edit("RepTimeEdit")->text(), QString()); // 0: not set
    // Every group box starts unticked after a load, even the two ticked before it.
    for (const char *name : {"ServerChkBox", "PasswordCheckBox", "EtherCheckBox", "SerialChkBox",
                             "PrivateCheckBox", "ReportCheckBox"})
        QVERIFY2(!f.box(name)->isChecked(), name);
    QCOMPARE(f.edit("PasswordEdit")->text(), QString());
    // A field of an unticked group is disabled and without the window colour.
    QVERIFY(!f.edit("Servername")->isEnabled());
    QVERIFY(!hasWindowColour(*f.edit("Servername")));
    // A programmable model shows both further pages, and a load returns to page 0.
    QVERIFY(f.pages()->isTabVisible(1) && f.pages()->isTabVisible(2));
    QCOMPARE(f.pages()->currentIndex(), 0);

    // The shown module's pending address holds what the page shows.
    const PendingAddress &p = f.table.devices[0].pendingAddresses.at(0);
    // ipConfig 1 is the DHCP entry, row 1 of IPconfigComboBox.
    QCOMPARE(p.ip, inet_addr("10.0.0.1"));
    QCOMPARE(p.gateway, inet_addr("10.0.0.254"));
    QCOMPARE(p.ipConfig, 1u);
    // The working copy holds one entry for each loaded row.
    QCOMPARE(f.dialog.workingCopy().size(), size_t(2));

    // A standard model shows the first page only.
    ConfigFixture standard;
    standard.add(FakeDeviceSdk::makeModule(0));
    // Clearing programmable makes this entry a standard model whatever its model id says.
    standard.table.devices[0].programmable = false;
    standard.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    QVERIFY(!standard.pages()->isTabVisible(1) && !standard.pages()->isTabVisible(2));
    // isVisibleTo asks about the dialog's own layout; the dialog is never shown here, so plain
    // isVisible would be false for every control.
    QVERIFY(!standard.combo("ModeSelectBox")->isVisibleTo(&standard.dialog));
}

void TestConfigDialog::loadsAnAddressReachedElsewhere()
{
    ConfigFixture f;
    FakeModule m = FakeDeviceSdk::makeModule(4);
    m.reply.ifAddress = inet_addr("192.168.1.20");
    f.add(m);
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    QCOMPARE(f.edit("IPEditItem")->text(), QStringLiteral("10.0.0.5(192.168.1.20)"));
    // Both the box and its label are disabled.
    QVERIFY(!f.edit("IPEditItem")->isEnabled());
    QVERIFY(!f.child<QLabel>("IPStaticText")->isEnabled());

    // Ticked, the two addresses are no address: leaving the page is refused
    // until the box holds one.
    f.tick("EtherCheckBox");
    // A page change made in code runs the same leave check as a user's; refused, it leaves page 0
    // current.
    f.pages()->setCurrentIndex(1);
    QCOMPARE(f.prompts.texts(), QStringList{"Invalid IP address!"});
    QCOMPARE(f.pages()->currentIndex(), 0);
    f.type("IPEditItem", QStringLiteral("10.0.0.5"));
    f.pages()->setCurrentIndex(1);
    // Once the box holds one address, the change goes through.
    QCOMPARE(f.pages()->currentIndex(), 1);
}

void TestConfigDialog::privateKeyLimit_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("limit");
    // Only the exact switch, in this letter case and length, raises both private-key limits from
    // 15 to 16; the password stays at 15 and is echoed masked.
    QTest::newRow("the switch") << "-XQRTZ" << 16;
    QTest::newRow("other letter case") << "-xqrtz" << 15;
    QTest::newRow("longer") << "-XQRTZ1" << 15;
    QTest::newRow("none") << "" << 15;
}

void TestConfigDialog::privateKeyLimit()
{
    QFETCH(QString, argument);
    QFETCH(int, limit);
    ConfigFixture f(argument);
    QCOMPARE(f.edit("PrivateEdit")->maxLength(), limit);
    QCOMPARE(f.edit("ConfirmPrvEdit")->maxLength(), limit);
    QCOMPARE(f.edit("PasswordEdit")->maxLength(), 15);
    QCOMPARE(f.edit("PasswordEdit")->echoMode(), QLineEdit::Password);
}

void TestConfigDialog::serialRowsAndCombos()
{
    ConfigFixture f;
    FakeModule m = FakeDeviceSdk::makeModule(0, 0xC109);
    m.serialIoctls[0] = SerialIoctl{115200, 0x1F, 3, {}}; // 8 data, 2 stop, even; DTR/DSR
    m.serialIoctls[1] = SerialIoctl{14400, 0x10, 2, {}};  // no such speed nor parity
    // FIFO 0 reads Disable and 1 Enable; interfaces 0 and 2 read Serial(TTL) and RS-485(2W) for
    // this model.
    m.serialFifos = {0, 1};
    m.serialInterfaces = {0, 2};
    f.add(m);
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});

    QCOMPARE(f.ports()->topLevelItemCount(), 2);
    // Cells run port, interface, speed, parity, data bits, stop bits, flow control, FIFO.
    QCOMPARE(f.portRow(0), (QStringList{"Port1", "Serial(TTL)", "115200", "Even", "8", "2",
                                        "DTR/DSR FlowCtrl", "Disable"}));
    // Values no row holds leave their own cells empty; the others stay put.
    QCOMPARE(f.portRow(1),
             (QStringList{"Port2", "RS-485(2W)", "", "", "5", "1", "SW FlowCtrl", "Enable"}));
    QCOMPARE(f.combo("PortType")->itemText(0), QStringLiteral("Serial(TTL)"));
    // The disabled combos show the first port.
    QCOMPARE(f.combo("Speed")->currentText(), QStringLiteral("115200"));
    QCOMPARE(f.combo("Parity")->currentText(), QStringLiteral("Even"));
    QCOMPARE(f.combo("Stopbit")->currentText(), QStringLiteral("2/1.5"));
    QCOMPARE(f.combo("Flowctrl")->currentIndex(), -1); // DTR/DSR is not offered
    QVERIFY(!f.ports()->isEnabled());
    QVERIFY(!f.combo("Speed")->isEnabled());

    f.tick("SerialChkBox");
    QVERIFY(f.ports()->isEnabled());
    QVERIFY(!f.combo("Speed")->isEnabled()); // no row selected yet
    f.selectPorts({0});
    QVERIFY(f.combo("Speed")->isEnabled());
    QVERIFY(hasWindowColour(*f.combo("Speed")));
    // The interface combo stays disabled even with a row selected.
    QVERIFY(!f.combo("PortType")->isEnabled());
    // Clearing the selection disables the combos again.
    f.selectPorts({});
    QVERIFY(!f.combo("Speed")->isEnabled());
    f.tick("SerialChkBox", false);
    QVERIFY(!f.ports()->isEnabled());
}

void TestConfigDialog::serialPicks()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    f.tick("SerialChkBox");
    auto lineFormat = [&f](int port) {
        // Reads the dialog's working copy, which picks change, not the table.
        return f.dialog.workingCopy()[0].serialIoctls[size_t(port)].lineFormat;
    };

    // Each pick changes only its part of the line-format byte (0x03: 8N1).
    struct Pick
    {
        const char *combo;
        int index;
        uint8_t format;
        const char *cell;
        int column;
    };
    f.selectPorts({0});
    // From 0x03: Space sets the parity bits to 0x38, giving 0x3B; 7 data bits change the low bits
    // to 2, giving 0x3A; 2 stop bits add 0x04, giving 0x3E; Odd replaces 0x38 with 0x08, giving
    // 0x0E.
    for (const Pick &p : {Pick{"Parity", 4, 0x3B, "Space", 3}, Pick{"Databit", 2, 0x3A, "7", 4},
                          Pick{"Stopbit", 1, 0x3E, "2", 5}, Pick{"Parity", 2, 0x0E, "Odd", 3}}) {
        f.pick(p.combo, p.index);
        QCOMPARE(lineFormat(0), p.format);
        QCOMPARE(f.portRow(0)[p.column], QString::fromLatin1(p.cell));
    }
    // Port 1 was not selected and keeps 0x03.
    QCOMPARE(lineFormat(1), uint8_t(0x03));

    // Both rows: both ports change.
    f.selectPorts({0, 1});
    // Row 16 of the speed combo is 115200 and FIFO row 0 is Disable; both selected ports take
    // them.
    f.pick("Speed", 16);
    f.pick("Fifo", 0);
    for (int port : {0, 1}) {
        QCOMPARE(f.dialog.workingCopy()[0].serialIoctls[size_t(port)].baud, 115200u);
        QCOMPARE(f.portRow(port)[2], QStringLiteral("115200"));
        QCOMPARE(f.dialog.workingCopy()[0].serialFifos[size_t(port)], uint8_t(0));
        QCOMPARE(f.portRow(port)[7], QStringLiteral("Disable"));
    }
    // The table entry itself is untouched until a write.
    QCOMPARE(f.table.devices[0].serialIoctls[0].baud, 9600u);
}

void TestConfigDialog::lastPortFlowControl()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    f.tick("SerialChkBox");
    auto flow = [&f](int port) {
        return f.dialog.workingCopy()[0].serialIoctls[size_t(port)].flowControl;
    };
    auto items = [&f] {
        QStringList all;
        for (int i = 0; i < f.combo("Flowctrl")->count(); ++i)
            all << f.combo("Flowctrl")->itemText(i);
        return all;
    };

    f.selectPorts({1});
    // For the last port the list has no hardware flow control.
    QCOMPARE(items(), (QStringList{"None", "SW Flow Control"}));
    // Row 1 here is SW, value 2; on port 0 row 1 is HW, value 1, since the two lists differ.
    f.pick("Flowctrl", 1);
    QCOMPARE(flow(1), uint8_t(2));
    QCOMPARE(f.portRow(1)[6], QStringLiteral("SW FlowCtrl"));

    f.selectPorts({0});
    QCOMPARE(items(), (QStringList{"None", "HW Flow Control", "SW Flow Control"}));
    f.pick("Flowctrl", 1);
    QCOMPARE(flow(0), uint8_t(1));
    QCOMPARE(f.portRow(0)[6], QStringLiteral("HW FlowCtrl"));

    // Hardware flow control with both rows: the last port cannot take it
    // and keeps its own; "None" goes to both.
    f.selectPorts({0, 1});
    // With both rows the full list is offered, so row 1 is HW.
    f.pick("Flowctrl", 1);
    QCOMPARE(flow(0), uint8_t(1));
    QCOMPARE(flow(1), uint8_t(2));
    QCOMPARE(f.portRow(1)[6], QStringLiteral("SW FlowCtrl"));
    f.pick("Flowctrl", 0);
    QCOMPARE(flow(0), uint8_t(0));
    QCOMPARE(flow(1), uint8_t(0));
}

void TestConfigDialog::groupsEnableTheirFields()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});

    f.tick("ServerChkBox");
    QVERIFY(f.edit("Servername")->isEnabled() && f.combo("ModeSelectBox")->isEnabled());
    QVERIFY(hasWindowColour(*f.edit("Servername")));
    // The mode label stays disabled though its combo is enabled.
    QVERIFY(!f.child<QLabel>("Mode_static_text")->isEnabled());

    // Unticking keeps the texts.
    for (const char *group : {"PasswordCheckBox", "PrivateCheckBox", "ReportCheckBox"}) {
        // The first edit of each group; the report group's is the host box.
        const char *first = QByteArray(group) == "PasswordCheckBox"  ? "PasswordEdit"
                            : QByteArray(group) == "PrivateCheckBox" ? "PrivateEdit"
                                                                     : "HostipEdit";
        QVERIFY(!f.edit(first)->isEnabled());
        f.tick(group);
        QVERIFY2(f.edit(first)->isEnabled() && hasWindowColour(*f.edit(first)), group);
        f.type(first, QStringLiteral("1234"));
        f.tick(group, false);
        // Unticked, the edit is disabled and loses the window colour, but its text stays, as the
        // retick shows.
        QVERIFY(!f.edit(first)->isEnabled() && !hasWindowColour(*f.edit(first)));
        f.tick(group);
        QCOMPARE(f.edit(first)->text(), QStringLiteral("1234"));
    }

    // Ethernet with DHCP: the selector only; "Static IP" then opens the boxes.
    f.combo("IPconfigComboBox")->setCurrentIndex(1);
    f.tick("EtherCheckBox");
    QVERIFY(f.combo("IPconfigComboBox")->isEnabled());
    for (const char *name : {"IPEditItem", "NetmaskEditItem", "GatewayEditItem"})
        QVERIFY2(!f.edit(name)->isEnabled() && !hasWindowColour(*f.edit(name)), name);
    f.pick("IPconfigComboBox", 0);
    for (const char *name : {"IPEditItem", "NetmaskEditItem", "GatewayEditItem"})
        QVERIFY2(f.edit(name)->isEnabled() && hasWindowColour(*f.edit(name)), name);
    // A pick writes the selector's row straight into the shown module's pending address in the
    // table.
    QCOMPARE(f.table.devices[0].pendingAddresses[0].ipConfig, 0u);
    f.pick("IPconfigComboBox", 3);
    // Row 3 also leaves the address boxes closed.
    QVERIFY(!f.edit("IPEditItem")->isEnabled());
    QCOMPARE(f.table.devices[0].pendingAddresses[0].ipConfig, 3u);
    f.tick("EtherCheckBox", false);
    QVERIFY(!f.combo("IPconfigComboBox")->isEnabled());
}

void TestConfigDialog::keyFiltersAndNumberRanges()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    f.tick("EtherCheckBox");
    f.tick("ReportCheckBox");

    for (const char *name : {"IPEditItem", "NetmaskEditItem", "GatewayEditItem"}) {
        // Only digits and dots get through: 1a0.-0 .x0.7 loses a, -, the blank and x and leaves
        // 10.0.0.7.
        f.type(name, QStringLiteral("1a0.-0 .x0.7"));
        QCOMPARE(f.edit(name)->text(), QStringLiteral("10.0.0.7"));
        // Backspace passes the filter.
        QTest::keyClick(f.edit(name), Qt::Key_Backspace);
        QCOMPARE(f.edit(name)->text(), QStringLiteral("10.0.0."));
    }
    // The host box has no filter.
    f.type("HostipEdit", QStringLiteral("host-1"));
    QCOMPARE(f.edit("HostipEdit")->text(), QStringLiteral("host-1"));

    // The report period takes digits only.
    f.type("RepTimeEdit", QStringLiteral("6x0."));
    QCOMPARE(f.edit("RepTimeEdit")->text(), QStringLiteral("60"));
    f.type("UdpportEdit", QStringLiteral("655359"));
    QCOMPARE(f.edit("UdpportEdit")->text(), QStringLiteral("65535")); // five characters
    // 65535 is in range, so no message yet.
    QVERIFY(f.prompts.messages.empty());
    // 65536 is out of range: the box is emptied and a message shown; the same happens for a report
    // period of 99999.
    f.type("UdpportEdit", QStringLiteral("65536"));
    QCOMPARE(f.edit("UdpportEdit")->text(), QString());
    f.type("RepTimeEdit", QStringLiteral("99999"));
    QCOMPARE(f.edit("RepTimeEdit")->text(), QString());
    QCOMPARE(f.prompts.texts(), (QStringList{"Invalid port number!", "Invalid report period!"}));
}

void TestConfigDialog::pageLeaveChecks_data()
{
    QTest::addColumn<QStringList>("setup"); // box=1 ticks, edit=text types
    // The page the test starts on; it then moves to page 2 from page 1 and to page 1 from any
    // other.
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page"); // where the dialog is afterwards
    QTest::addColumn<int>("subPage");

    QTest::newRow("no group") << QStringList{} << 0 << "" << 1 << 0;
    // Passwords compare case-sensitively; a failed check moves the dialog to the page of the bad
    // field, page 0 here though the move was from 1 to 2.
    QTest::newRow("passwords differ in case")
        << QStringList{"PasswordCheckBox", "PasswordEdit=abc", "ConfirmEdit=ABC"} << 1
        << "Please re-type your new password." << 0 << 0;
    QTest::newRow("equal passwords")
        << QStringList{"PasswordCheckBox", "PasswordEdit=abc", "ConfirmEdit=abc"} << 0 << "" << 1
        << 0;
    // Empty private keys count as equal.
    QTest::newRow("empty private keys") << QStringList{"PrivateCheckBox"} << 0 << "" << 1 << 0;
    // Unequal keys send the dialog to page 2.
    QTest::newRow("private keys differ")
        << QStringList{"PrivateCheckBox", "PrivateEdit=k1", "ConfirmPrvEdit=k2"} << 0
        << "Please re-type your new private key." << 2 << 0;
    QTest::newRow("bad netmask stays") << QStringList{"EtherCheckBox", "NetmaskEditItem=0.0.0.0"}
                                       << 0 << "Invalid netmask!" << 0 << 0;
    QTest::newRow("bad gateway stays") << QStringList{"EtherCheckBox", "GatewayEditItem=10.0.0.0"}
                                       << 0 << "Invalid gateway IP address!" << 0 << 0;
    // Every ticked group is checked, not only the first one ticked.
    QTest::newRow("good password, bad address")
        << QStringList{"PasswordCheckBox", "PasswordEdit=a", "ConfirmEdit=a", "EtherCheckBox",
                       "IPEditItem=10.0.0.0"}
        << 0 << "Invalid IP address!" << 0 << 0;
    // The report host follows the host rule, so a fourth octet of 0 fails.
    QTest::newRow("good address, bad report host")
        << QStringList{"EtherCheckBox", "ReportCheckBox", "HostipEdit=192.168.1.0"} << 0
        << "Invalid IP address!" << 0 << 0;
}

void TestConfigDialog::pageLeaveChecks()
{
    QFETCH(QStringList, setup);
    QFETCH(int, from);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(int, subPage);

    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    f.pages()->setCurrentIndex(from);
    f.apply(setup);
    // Setting up shows no message; only the page change checks.
    QVERIFY(f.prompts.messages.empty());

    f.pages()->setCurrentIndex(from == 1 ? 2 : 1);
    QCOMPARE(f.prompts.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
        QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Warning);
        // The message is owned by the dialog.
        QCOMPARE(f.prompts.messages[0].owner.data(), &f.dialog);
    }
    QCOMPARE(f.pages()->currentIndex(), message.isEmpty() ? (from == 1 ? 2 : 1) : page);
    // The sub-page stays at 0 in every row.
    QCOMPARE(f.child<QTabWidget>("AdvPageControl")->currentIndex(), subPage);
}

void TestConfigDialog::subPageLeaveChecks()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    f.dialog.LoadDeviceSettings(std::vector<int32_t>{0});
    QTabWidget *sub = f.child<QTabWidget>("AdvPageControl");
    f.pages()->setCurrentIndex(2);

    f.tick("PrivateCheckBox");
    f.type("PrivateEdit", QStringLiteral("key"));
    // Leaving the sub-page runs the private-key check too: key against an empty confirm is refused
    // and sub-page 0 stays.
    sub->setCurrentIndex(1);
    QCOMPARE(f.prompts.texts(), QStringList{"Please re-type your new private key."});
    QCOMPARE(sub->currentIndex(), 0);

    // Keys equal now, but the report host is checked as well.
    f.type("ConfirmPrvEdit", QStringLiteral("key"));
    f.tick("ReportCheckBox");
    f.type("HostipEdit", QStringLiteral("192.168.1.0"));
    sub->setCurrentIndex(1);
    // Messages accumulate, so the newest is the last.
    QCOMPARE(f.prompts.texts().last(), QStringLiteral("Invalid IP address!"));
    QCOMPARE(sub->currentIndex(), 0);
    f.type("HostipEdit", QStringLiteral("192.168.1.9"));
    sub->setCurrentIndex(1);
    QCOMPARE(sub->currentIndex(), 1);
    // The allowed change adds no message.
    QCOMPARE(f.prompts.messages.size(), size_t(2));
}

void TestConfigDialog::closeRuleAndSecrets()
{
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    bool stayedOpen = false;
    // Runs inside the dialog's modal loop; the fixture cancels afterwards.
    f.open({0}, [&] {
        f.tick("PasswordCheckBox");
        f.type("PasswordEdit", QStringLiteral("new1"));
        f.type("ConfirmEdit", QStringLiteral("new2"));
        f.tick("PrivateCheckBox");
        f.type("PrivateEdit", QStringLiteral("key1"));
        f.type("ConfirmPrvEdit", QStringLiteral("key1"));
        QCOMPARE(f.edit("ConfirmPrvEdit")->text(), QStringLiteral("key1"));
        f.pages()->setCurrentIndex(1);
        // Drops any message from the page change, so only the save's is counted.
        f.prompts.messages.clear();
        // Saving checks the groups first; the password mismatch refuses it, returns to page 0 and
        // keeps closing refused.
        f.save();
        QCOMPARE(f.prompts.texts(), QStringList{"Please re-type your new password."});
        QCOMPARE(f.pages()->currentIndex(), 0);
        QVERIFY(!f.dialog.closeAllowed());
        f.dialog.close(); // the title bar's close button
        // Recorded inside the loop: the title-bar close is refused while closeAllowed is false.
        stayedOpen = f.dialog.isVisible();
        // Cancel always closes (the fixture presses it).
    });
    QVERIFY(stayedOpen);
    QVERIFY(!f.dialog.isVisible());
    QVERIFY(!f.dialog.wroteModules());
    // Nothing was written, so no SetPassword was sent.
    QCOMPARE(f.sdk.count("SetPassword"), 0);
    // Nothing typed as a secret outlives the dialog.
    QCOMPARE(f.edit("PasswordEdit")->text(), QString());
    QCOMPARE(f.edit("ConfirmEdit")->text(), QString());
    QCOMPARE(f.edit("PrivateEdit")->text(), QString());
    QCOMPARE(f.edit("ConfirmPrvEdit")->text(), QString());
    // The working copy is emptied as the dialog closes.
    QVERIFY(f.dialog.workingCopy().empty());
}

QTEST_MAIN(TestConfigDialog)
#include "tst_configdialog.moc"
