// Save&Restart against the scripted SDK: what each ticked group sends and
// when, failures that do not stop the rest, the password paths, the pause
// between modules and the restart flag.
#include "config_fixture.h"
#include "fixed_text.h"

#include <QTest>

#include <arpa/inet.h>

namespace {

using Ops = std::vector<std::string>;

// What the write sends to a module that gets nothing (the calls of the
// opening are left out).
const Ops kNothingWritten = {"Login", "Logout"};

// Names both of two modules "Renamed", the second of which has that name
// already; `more` acts on the dialog before the save.
void renameTwo(ConfigFixture &f, const std::function<void()> &more = {})
{
    // Module 0 keeps the name makeModule gives it, so it is the only one of the two whose name
    // differs from the typed one and that gets SetName.
    f.add(FakeDeviceSdk::makeModule(0));
    FakeModule named = FakeDeviceSdk::makeModule(1);
    named.name = "Renamed";
    f.add(named);
    // The lambda runs while the dialog is open, so every tick, edit and the save reach the dialog
    // before open returns.
    f.open({0, 1}, [&] {
        f.tick("ServerChkBox");
        f.type("Servername", QStringLiteral("Renamed"));
        // `more` runs before the save, so its changes go out in the same write as the new name.
        if (more)
            more();
        f.save();
    });
}

} // namespace

// Each slot builds its own ConfigFixture, so scripted failures, prompt answers and recorded calls
// never carry over from one case to the next.
class TestConfigWriter : public QObject
{
    Q_OBJECT
private slots:
    void noGroupTicked();
    void unchangedNameAndMode();
    void nameAndMode();
    void restartPendingWhenAnyModuleRestarts();
    void dhcpSendsOnlyTheConfiguration();
    void staticAddressesAndAFailingSetIp();
    void staticAddressOfAnotherModule_data();
    void staticAddressOfAnotherModule();
    void serialDifferencesToEveryModule();
    void serialValueNotOffered();
    void secretsAndReport();
    void failedCheckSendsNothing_data();
    void failedCheckSendsNothing();
    void passwordCancelled_data();
    void passwordCancelled();
    void loginRefusedSkipsTheModule();
};

// Even with no group ticked, each opened module is logged into and out of once, and nothing asks
// for a restart.
void TestConfigWriter::noGroupTicked()
{
    ConfigFixture f;
    f.addModules(2);
    // Set beforehand to show that a write in which no module restarts clears the flag rather than
    // leaving it set.
    f.table.restartPending = true;
    const bool wrote = f.open({0, 1}, [&] { f.save(); });
    QVERIFY(wrote);
    QCOMPARE(f.ops(0), kNothingWritten);
    QCOMPARE(f.ops(1), kNothingWritten);
    // One pause of 1000 follows each module that was logged into, so two modules give two entries;
    // loginRefusedSkipsTheModule and the two-module case of passwordCancelled each skip one module
    // and get one entry.
    QCOMPARE(f.pause.durations(), (std::vector<int>{1000, 1000}));
    QVERIFY(!f.table.restartPending);
    QVERIFY(f.prompts.messages.empty());
}

// Ticking the name group without changing the name or the mode sends nothing, so the write
// compares the page with what the module already has.
void TestConfigWriter::unchangedNameAndMode()
{
    ConfigFixture f;
    f.addModules(1);
    f.open({0}, [&] {
        f.tick("ServerChkBox");
        f.save();
    });
    QCOMPARE(f.ops(0), kNothingWritten);
}

void TestConfigWriter::nameAndMode()
{
    ConfigFixture f;
    renameTwo(f, [&] { f.pick("ModeSelectBox", 1); });
    // The module that already has the name gets only the mode.
    QCOMPARE(f.ops(0), (Ops{"Login", "SetName", "SetSDKDevFlag", "SaveAndRestart", "Logout"}));
    QCOMPARE(f.ops(1), (Ops{"Login", "SetSDKDevFlag", "SaveAndRestart", "Logout"}));
    // Only module 0 gets SetName, so the last such call carries the typed name.
    QCOMPARE(f.sdk.lastCall("SetName")->text, std::string("Renamed"));
    // Index 1 picked in the mode box is sent as the flag value 1.
    QCOMPARE(f.sdk.lastCall("SetSDKDevFlag")->values, (std::vector<int64_t>{1}));
    // A SaveAndRestart went out, so the table is flagged for a restart.
    QVERIFY(f.table.restartPending);
}

void TestConfigWriter::restartPendingWhenAnyModuleRestarts()
{
    // The first module is renamed and restarts; the second has the name
    // already and is not written.
    ConfigFixture f;
    renameTwo(f);
    QCOMPARE(f.ops(0), (Ops{"Login", "SetName", "SaveAndRestart", "Logout"}));
    QCOMPARE(f.ops(1), kNothingWritten);
    // One restarted module is enough for the flag, though the other module got no setting at all.
    QVERIFY(f.table.restartPending);
}

void TestConfigWriter::dhcpSendsOnlyTheConfiguration()
{
    // Several modules may go to DHCP at once: none gets the page's address.
    ConfigFixture f;
    f.addModules(2);
    f.open({0, 1}, [&] {
        f.tick("EtherCheckBox");
        f.type("IPEditItem", QStringLiteral("1.2.3")); // greyed out and not sent with DHCP
        // Index 1 of the configuration box selects DHCP, which each module gets below as the value
        // 1.
        f.pick("IPconfigComboBox", 1);
        f.save();
    });
    QVERIFY(f.prompts.messages.empty());
    for (int module : {0, 1}) {
        QCOMPARE(f.ops(module), (Ops{"Login", "SetIPConfig", "SaveAndRestart", "Logout"}));
        // lastCall is filtered by the module's handle, so each module's own SetIPConfig is checked
        // rather than the last one sent overall.
        const auto call = *f.sdk.lastCall("SetIPConfig", FakeDeviceSdk::handleOf(module));
        QCOMPARE(call.arg, 1); // the interface number of the first record
        QCOMPARE(call.values, (std::vector<int64_t>{1}));
    }
}

void TestConfigWriter::staticAddressesAndAFailingSetIp()
{
    ConfigFixture f;
    f.addModules(2);
    // Only SetIP of module 0 is scripted to fail; the calls after it and the restart still go out.
    f.sdk.fail(0, "SetIP", QXCI_E_FIRMWARE);
    f.open({0}, [&] {
        f.tick("EtherCheckBox");
        f.type("IPEditItem", QStringLiteral("10.0.0.77"));
        f.type("NetmaskEditItem", QStringLiteral("255.255.0.0"));
        // A cleared gateway field is sent as the address 0 rather than being skipped.
        f.edit("GatewayEditItem")->clear();
        f.tick("SerialChkBox");
        f.selectPorts({0});
        // Speed index 13 on port 0 differs from the module's setting, which adds the one
        // SetSerialIOCtl to the sequence.
        f.pick("Speed", 13);
        f.save();
    });
    const Ops full = {"Login",       "SetIP",          "SetNetmask",     "SetGateway",
                      "SetIPConfig", "SetSerialIOCtl", "SaveAndRestart", "Logout"};
    QCOMPARE(f.ops(0), full);
    // Module 1 is listed but not opened, so it gets no call at all, not even Login.
    QVERIFY(f.ops(1).empty());
    const uint32_t h = FakeDeviceSdk::handleOf(0);
    // Addresses are compared as inet_addr returns them, in network byte order.
    QCOMPARE(f.sdk.lastCall("SetIP", h)->values, (std::vector<int64_t>{inet_addr("10.0.0.77")}));
    QCOMPARE(f.sdk.lastCall("SetNetmask", h)->values,
             (std::vector<int64_t>{inet_addr("255.255.0.0")}));
    QCOMPARE(f.sdk.lastCall("SetGateway", h)->values, (std::vector<int64_t>{0}));
    // The configuration box was left at index 0, the static setting, and that index is what is
    // sent.
    QCOMPARE(f.sdk.lastCall("SetIPConfig", h)->values, (std::vector<int64_t>{0}));
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    // The failure message belongs to the dialog, and it is the only message for the whole write.
    QCOMPARE(f.prompts.messages[0].owner.data(), &f.dialog);
    // The report names the module by the address it is reached at, then the failed call and its
    // error code.
    QVERIFY(f.prompts.messages[0].text.startsWith(
        QStringLiteral("IP: 10.0.0.1\nSet IP address fail! Error code:-1")));
}

void TestConfigWriter::staticAddressOfAnotherModule_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("refused");
    // Module 2 of the list (not selected) is at 10.0.0.2 and configured
    // with 10.0.0.12.
    QTest::newRow("its reached address") << "10.0.0.2" << true;
    QTest::newRow("its configured address") << "10.0.0.12" << true;
    QTest::newRow("the module's own address") << "10.0.0.1" << false;
    QTest::newRow("a free address") << "10.0.0.3" << false;
}

void TestConfigWriter::staticAddressOfAnotherModule()
{
    QFETCH(QString, address);
    QFETCH(bool, refused);
    ConfigFixture f;
    f.add(FakeDeviceSdk::makeModule(0));
    FakeModule other = FakeDeviceSdk::makeModule(1);
    // The configured address differs from the one the module is reached at, and a clash with
    // either refuses the save.
    other.reply.ifAddress = inet_addr("10.0.0.12");
    // The name is quoted in the refusal message.
    other.name = "Pump";
    f.add(other);
    const bool wrote = f.open({0}, [&] {
        f.tick("EtherCheckBox");
        f.type("IPEditItem", address);
        f.save();
    });
    // open returns false when the save is refused and true when it wrote.
    QCOMPARE(wrote, !refused);
    if (refused) {
        QCOMPARE(f.prompts.texts(),
                 QStringList{address + " is the IP address of another module in the list (Pump). "
                                       "Give this module an address that no other module has."});
        QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Error"));
        // The clash is found before any module is logged into, so the SDK records no call.
        QVERIFY(f.sdk.calls().empty());
    } else {
        QVERIFY(f.prompts.messages.empty());
        // An accepted address is sent unchanged to module 0.
        QCOMPARE(f.sdk.lastCall("SetIP")->values,
                 (std::vector<int64_t>{inet_addr(qPrintable(address))}));
    }
}

void TestConfigWriter::serialDifferencesToEveryModule()
{
    ConfigFixture f;
    f.addModules(2);
    FakeModule third = FakeDeviceSdk::makeModule(2);
    third.serialIoctls[1].baud = 115200; // port 2 already as the dialog will have it
    // Port 1 of the third module already has the line format that Parity index 4 gives the other
    // modules.
    third.serialIoctls[0].lineFormat = 0x3B;
    // Its FIFO setting for port 1 already matches the Fifo pick, so no SetSerialFIFO goes to it.
    third.serialFifos = {0, 1};
    f.add(third);
    f.open({0, 1, 2}, [&] {
        f.tick("SerialChkBox");
        // Speed 16 applies to both selected ports; the picks after the selection is narrowed apply
        // to port 0 alone.
        f.selectPorts({0, 1});
        f.pick("Speed", 16);
        f.selectPorts({0});
        f.pick("Parity", 4);
        f.pick("Fifo", 0);
        f.save();
    });
    for (int module : {0, 1}) {
        // For each port, SetSerialIOCtl comes first and then SetSerialFIFO if that differs, port 1
        // before port 2.
        QCOMPARE(f.ops(module), (Ops{"Login", "SetSerialIOCtl", "SetSerialFIFO", "SetSerialIOCtl",
                                     "SaveAndRestart", "Logout"}));
        // callsOn lists the module's calls in order, so index 0 is Login and indexes 1 to 3 are
        // the serial calls.
        const auto calls = f.sdk.callsOn(FakeDeviceSdk::handleOf(module));
        QCOMPARE(calls[1].arg, 1);
        // Port 1 gets speed 16 and the line format from Parity index 4, while port 2 keeps 0x03.
        QCOMPARE(calls[1].values, (std::vector<int64_t>{16, 0x3B, 0}));
        QCOMPARE(calls[2].values, (std::vector<int64_t>{0}));
        // The arg of SetSerialIOCtl is the port number counted from 1.
        QCOMPARE(calls[3].arg, 2);
        QCOMPARE(calls[3].values, (std::vector<int64_t>{16, 0x03, 0}));
    }
    // The third module differs only in the speed of its first port.
    QCOMPARE(f.ops(2), (Ops{"Login", "SetSerialIOCtl", "SaveAndRestart", "Logout"}));
    QCOMPARE(f.sdk.lastCall("SetSerialIOCtl", FakeDeviceSdk::handleOf(2))->arg, 1);

    // Changed, then unticked: nothing serial is sent.
    ConfigFixture g;
    g.addModules(1);
    g.open({0}, [&] {
        g.tick("SerialChkBox");
        g.selectPorts({0});
        g.pick("Speed", 16);
        // Unticking the group after the change drops the serial settings from the write.
        g.tick("SerialChkBox", false);
        g.save();
    });
    QCOMPARE(g.ops(0), kNothingWritten);
}

void TestConfigWriter::serialValueNotOffered()
{
    ConfigFixture f;
    FakeModule odd = FakeDeviceSdk::makeModule(0);
    odd.serialIoctls[0].baud = 14400;
    odd.serialIoctls[1].flowControl = 3;
    f.add(odd);
    // The second module has the defaults, so with no change on the page it has nothing to receive
    // either.
    f.add(FakeDeviceSdk::makeModule(1));
    f.open({0, 1}, [&] {
        f.tick("SerialChkBox");
        f.save();
    });
    // Neither the unknown speed nor DTR/DSR on the last port is sent; the
    // user is told once.
    QCOMPARE(f.ops(0), kNothingWritten);
    QCOMPARE(f.ops(1), kNothingWritten);
    // Both unknown values are reported in one warning, not one per value.
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Warning);
    // The warning begins with the first port and its speed.
    QVERIFY(f.prompts.messages[0].text.startsWith(QStringLiteral("Port1: 14400 baud")));
}

void TestConfigWriter::secretsAndReport()
{
    ConfigFixture f("-XQRTZ");
    f.addModules(1);
    f.open({0}, [&] {
        f.tick("PasswordCheckBox");
        f.type("PasswordEdit", QStringLiteral("Pw-1"));
        f.type("ConfirmEdit", QStringLiteral("Pw-1"));
        f.tick("PrivateCheckBox");
        f.type("PrivateEdit", QStringLiteral("0123456789abcdef"));
        f.type("ConfirmPrvEdit", QStringLiteral("0123456789abcdef"));
        f.tick("ReportCheckBox");
        f.type("HostipEdit", QStringLiteral("10.0.0.200"));
        f.type("UdpportEdit", QStringLiteral("4001"));
        f.type("RepTimeEdit", QStringLiteral("30"));
        f.save();
    });
    // The secrets and the report location go out in this order, all before the single
    // SaveAndRestart.
    QCOMPARE(f.ops(0), (Ops{"Login", "SetPassword", "SetPrivateKey", "SetIPLocation",
                            "SaveAndRestart", "Logout"}));
    QCOMPARE(f.sdk.lastCall("SetPassword")->text, std::string("Pw-1"));
    QCOMPARE(f.sdk.lastCall("SetPrivateKey")->text, std::string("0123456789abcdef"));
    const auto location = *f.sdk.lastCall("SetIPLocation");
    QCOMPARE(location.arg, 1);
    // The UDP port and report time are sent as numbers; the host is not among the values but is
    // kept in the table's first location record.
    QCOMPARE(location.values, (std::vector<int64_t>{4001, 30}));
    // fixedText reads the fixed-size host field back as text.
    QCOMPARE(fixedText(f.table.devices[0].ipLocations[0].host), QStringLiteral("10.0.0.200"));
}

void TestConfigWriter::failedCheckSendsNothing_data()
{
    // Each setup entry is a checkbox name to tick or a "name=value" pair to type, applied in order
    // by apply.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("message");
    // page is the dialog page a failed check must switch to, and subPage the tab of
    // AdvPageControl.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("subPage");

    // Only the first key field is typed, so the confirmation stays empty and the two differ.
    QTest::newRow("private keys differ") << QStringList{"PrivateCheckBox", "PrivateEdit=a"}
                                         << "Please re-type your new private key." << 2 << 0;
    QTest::newRow("static address")
        << QStringList{"EtherCheckBox", "IPEditItem=10.0.0.0"} << "Invalid IP address!" << 0 << 0;
    QTest::newRow("report host") << QStringList{"ReportCheckBox", "HostipEdit=255.255.255.255"}
                                 << "Invalid IP address!" << 2 << 1;
    // A passing group does not end the checks.
    QTest::newRow("good keys, bad host")
        << QStringList{"PrivateCheckBox", "ReportCheckBox", "HostipEdit=1.2.3"}
        << "Invalid IP address!" << 2 << 1;
    QTest::newRow("netmask not contiguous")
        << QStringList{"EtherCheckBox", "NetmaskEditItem=255.0.255.0"} << "Invalid netmask!" << 0
        << 0;
    // Both selected modules would end on the one address of the page.
    QTest::newRow("static address for two modules")
        << QStringList{"EtherCheckBox", "IPEditItem=10.0.0.77"}
        << "Static IP would give all 2 selected modules the same IP address 10.0.0.77. Select one "
           "module to give it a static address, or choose DHCP."
        << 0 << 0;
    // 01 in the last part is refused instead of being read as 1.
    QTest::newRow("gateway with a leading zero")
        << QStringList{"EtherCheckBox", "GatewayEditItem=10.0.0.01"}
        << "Invalid gateway IP address!" << 0 << 0;
}

void TestConfigWriter::failedCheckSendsNothing()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(int, subPage);
    ConfigFixture f;
    f.addModules(2);
    const bool wrote = f.open({0, 1}, [&] {
        // Starting on another page proves that the failed check switches to the page of the bad
        // field.
        f.pages()->setCurrentIndex(page == 0 ? 1 : 0); // away from the failing page
        f.apply(setup);
        // Typing alone raises no message; the checks run only on save.
        QVERIFY(f.prompts.messages.empty());
        f.save();
        QCOMPARE(f.prompts.texts(), QStringList{message});
        QCOMPARE(f.pages()->currentIndex(), page);
        QCOMPARE(f.child<QTabWidget>("AdvPageControl")->currentIndex(), subPage);
        // The dialog stays open so the field can be corrected.
        QVERIFY(f.dialog.isVisible());
    });
    QVERIFY(!wrote);
    // No module is logged into when a check fails.
    QVERIFY(f.sdk.calls().empty());
}

void TestConfigWriter::passwordCancelled_data()
{
    QTest::addColumn<int>("modules");
    QTest::newRow("one module") << 1;
    QTest::newRow("two modules") << 2;
}

void TestConfigWriter::passwordCancelled()
{
    QFETCH(int, modules);
    ConfigFixture f;
    for (int n = 0; n < modules; ++n)
        f.add(protectedModule(n));
    // Proved at the opening, then forgotten, as after a refused login.
    f.prompts.passwords = {QStringLiteral("p0")};
    if (modules == 2)
        f.prompts.passwords.push_back(QStringLiteral("p1"));
    // nullopt answers the prompt at save, as if the user cancelled it.
    f.prompts.passwords.push_back(std::nullopt);
    bool stayedOpen = false;
    const std::vector<int32_t> rows =
        modules == 1 ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1};
    const bool wrote = f.open(rows, [&] {
        // Clearing the stored password of module 0 makes the save ask for it again.
        f.table.devices[0].password.fill('\0');
        f.tick("ServerChkBox");
        f.type("Servername", QStringLiteral("New"));
        f.save();
        stayedOpen = f.dialog.isVisible();
        // When the dialog stays open, the typed name is kept for another try.
        if (stayedOpen)
            QCOMPARE(f.edit("Servername")->text(), QStringLiteral("New"));
    });
    // With one module, cancelling ends the save and sends nothing; with two, only module 0 is
    // dropped and marked failed, and module 1 is still written with one pause.
    if (modules == 1) {
        QVERIFY(stayedOpen);
        QVERIFY(!wrote);
        QVERIFY(f.sdk.calls().empty());
    } else {
        QVERIFY(!stayedOpen);
        QVERIFY(wrote);
        // The cancelled module gets no call, not even Login.
        QVERIFY(f.ops(0).empty());
        QVERIFY(f.table.devices[0].failed);
        QCOMPARE(f.ops(1), (Ops{"Login", "SetName", "SaveAndRestart", "Logout"}));
        QCOMPARE(f.pause.durations(), (std::vector<int>{1000}));
    }
}

void TestConfigWriter::loginRefusedSkipsTheModule()
{
    ConfigFixture f;
    f.addModules(2);
    f.open({0, 1}, [&] {
        // Scripted inside the lambda, after the opening, so only the write's Login is refused.
        f.sdk.fail(0, "Login", QXCI_E_NETWORK);
        f.tick("ServerChkBox");
        f.type("Servername", QStringLiteral("New"));
        f.save();
    });
    // A refused Login leaves the module with no Logout and no pause.
    QCOMPARE(f.ops(0), (Ops{"Login"}));
    QCOMPARE(f.ops(1), (Ops{"Login", "SetName", "SaveAndRestart", "Logout"}));
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    QVERIFY(f.prompts.messages[0].text.startsWith(
        QStringLiteral("IP: 10.0.0.1\nLogin fail! Error code:-2")));
    QCOMPARE(f.pause.durations(), (std::vector<int>{1000}));
    // One written module is enough for wroteModules to hold.
    QVERIFY(f.dialog.wroteModules());
}

QTEST_MAIN(TestConfigWriter)
#include "tst_configwriter.moc"
