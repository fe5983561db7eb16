// Logging in to a module: the single-connection check, the password step
// and its prompt, dsc_Login and dsc_Logout, and what each command makes of
// a cancelled prompt, a refused login and a failed logout.
#include "debug_window_list.h"
#include "device_login.h"
#include "device_table.h"
#include "fake_device_sdk.h"
#include "fixed_text.h"
#include "scripted_prompts.h"

#include <QTest>
#include <QThread>
#include <QWidget>

#include <memory>

// QTest::addColumn and QFETCH need these enums registered as metatypes to carry them through the
// data tables.
Q_DECLARE_METATYPE(LoginCommand)
Q_DECLARE_METATYPE(LoginOutcome)
Q_DECLARE_METATYPE(LogoutOutcome)

namespace {

// Marker text that answer() turns into a cancelled prompt (an empty optional) instead of a typed
// password.
constexpr char kCancel[] = "<cancel>";

// Members are built in declaration order, so the fake SDK and the prompts exist before the owner
// widget and the device table that the tests point at them.
struct Fixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    QWidget owner;
    DeviceTable table;

    Fixture()
    {
        // Each test starts with three attached modules; a failed attach stops the run at once
        // instead of letting later checks fail for an unrelated reason.
        for (int n = 0; n < 3; ++n) {
            sdk.addModule(FakeDeviceSdk::makeModule(n));
            uint32_t handle = 0;
            if (sdk.Attach(&sdk.module(n).reply, &handle) != QXCI_OK)
                qFatal("module %d did not attach", n);
        }
        // Clearing the recorded calls means call checks such as callsOn(...).front() and
        // count("Logout") only see what DeviceLogin does.
        sdk.clearCalls();
    }

    // Module `n` as a search lists it, with or without the password flag.
    DeviceEntry &entry(int n, bool needsPassword = true)
    {
        // Copying the fake module's reply and handle into the entry makes DeviceLogin's calls land
        // on the same module that the SDK records them under.
        DeviceEntry &e = table.devices[size_t(n)];
        e.reply = sdk.module(n).reply;
        e.handle = FakeDeviceSdk::handleOf(n);
        e.kernelInfo =
            KernelInfo{0x02010000, 0, 1001, needsPassword ? QXCI_KERNEL_FLAG_PASSWORD : 0};
        // Names count from one, so entry 1 shows as "Module-2", which is what the prompt checks
        // expect.
        setFixedText(e.moduleName, ("Module-" + std::to_string(n + 1)).c_str());
        // deviceCount grows to cover the highest entry used: calling entry(2) alone gives a count
        // of 3.
        table.deviceCount = std::max(table.deviceCount, n + 1);
        return e;
    }

    // The prompt's next answer: a text, or kCancel.
    void answer(const QString &typed)
    {
        // Every call queues exactly one answer; "" queues the empty text rather than nothing, and
        // rows that expect no prompt simply leave it unused.
        if (typed == QLatin1String(kCancel))
            prompts.passwords.push_back(std::nullopt);
        else
            prompts.passwords.push_back(typed);
    }

    // The text passed to each Login call, in call order and across all modules.
    QStringList loginPasswords() const
    {
        QStringList out;
        for (const auto &call : sdk.calls())
            if (call.op == "Login")
                out << QString::fromStdString(call.text);
        return out;
    }
};

} // namespace

class TestDeviceLogin : public QObject
{
    Q_OBJECT
private slots:
    void passwordStep_data();
    void passwordStep();
    void refusedLoginAsksAgain();
    void commandRules_data();
    void commandRules();
    void configurationProvesNewKernelsOnly();
    void logout_data();
    void logout();
    void singleConnectionCheck_data();
    void singleConnectionCheck();
    void promptFromWorkerRunsOnUiThread();
};

// Each row gives the password flag, the text already stored in the entry, the prompt's answer,
// whether a prompt is expected, the text Login should receive, and what the entry stores
// afterwards.
void TestDeviceLogin::passwordStep_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("answer"); // empty list of answers when ""
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<QString>("loginWith");
    QTest::addColumn<QString>("storedAfter");

    // Without the flag, login still runs once with the empty text, and the stored "old" is cleared
    // rather than sent.
    QTest::newRow("no password flag: stored text discarded, no prompt") << false << "old"
                                                                        << "" << false << ""
                                                                        << "";
    QTest::newRow("no password flag and nothing stored: no prompt") << false << ""
                                                                    << "" << false << ""
                                                                    << "";
    QTest::newRow("known password used without asking") << true << "secret"
                                                        << "" << false << "secret"
                                                        << "secret";
    QTest::newRow("prompted text logs in and is kept") << true << ""
                                                       << "pw1" << true << "pw1"
                                                       << "pw1";
    QTest::newRow("OK on an empty field logs in with the empty text") << true << ""
                                                                      << "" << true << ""
                                                                      << "";
    // Fifteen characters go through unchanged in both the login call and the stored field.
    QTest::newRow("fifteen characters, the most a password holds")
        << true << ""
        << "abcdefghijklmno" << true << "abcdefghijklmno"
        << "abcdefghijklmno";
}

// Login is asked with two modules selected; every row expects LoggedIn, so only the password path
// changes.
void TestDeviceLogin::passwordStep()
{
    QFETCH(bool, flag);
    QFETCH(QString, stored);
    QFETCH(QString, answer);
    QFETCH(bool, prompted);
    QFETCH(QString, loginWith);
    QFETCH(QString, storedAfter);

    Fixture f;
    DeviceEntry &e = f.entry(1, flag);
    setFixedText(e.password, stored.toLatin1().constData());
    f.answer(answer);
    DeviceLogin login(f.sdk, f.prompts, LoginCommand::Download, &f.owner);

    QCOMPARE(login.login(e, 2, &f.owner), LoginOutcome::LoggedIn);
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(prompted ? 1 : 0));
    if (prompted) {
        // The prompt names the module it asks for: entry 1's address text, as the fake module
        // builds it, and its display name.
        QCOMPARE(f.prompts.passwordPrompts[0].ipText, QStringLiteral("10.0.0.2"));
        QCOMPARE(f.prompts.passwordPrompts[0].moduleName, QStringLiteral("Module-2"));
    }
    QCOMPARE(f.loginPasswords(), QStringList{loginWith});
    // Login must be the first call on this module's handle, with nothing sent to it before.
    QCOMPARE(f.sdk.callsOn(e.handle).front().op, std::string("Login"));
    QCOMPARE(fixedText(e.password), storedAfter);
    QVERIFY(!e.failed);
    // A successful login shows no message at all.
    QCOMPARE(f.prompts.texts(), QStringList());
}

void TestDeviceLogin::refusedLoginAsksAgain()
{
    Fixture f;
    DeviceEntry &e = f.entry(0);
    setFixedText(e.password, "stale");
    // The failure code is set for module 0's Login and applies to both attempts below.
    f.sdk.fail(0, "Login", -5);
    f.answer("wrong");
    DeviceLogin login(f.sdk, f.prompts, LoginCommand::WriteConfiguration, &f.owner);

    // A known password is tried without a prompt; refused, it is forgotten.
    QCOMPARE(login.login(e, 2, &f.owner), LoginOutcome::SkipModule);
    QCOMPARE(fixedText(e.password), QString());
    // The refusal is reported once, as a warning owned by the given widget, and includes the SDK's
    // code.
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    const auto &report = f.prompts.messages[0];
    QCOMPARE(report.title, QStringLiteral("Error"));
    QCOMPARE(report.icon, PromptIcon::Warning);
    QCOMPARE(report.owner.data(), &f.owner);
    QCOMPARE(report.text, QStringLiteral("IP: 10.0.0.1\nLogin fail! Error code:-5\n"
                                         "Private key mismatch. (code: -5)"));

    // So the next command asks, and a refusal forgets the typed text too.
    QCOMPARE(login.login(e, 2, &f.owner), LoginOutcome::SkipModule);
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(1));
    QCOMPARE(fixedText(e.password), QString());
    QCOMPARE(f.loginPasswords(), (QStringList{"stale", "wrong"}));
    // A refused login is never followed by a logout.
    QCOMPARE(f.sdk.count("Logout"), 0);
}

// Rows cover each command with one or more selected modules and either a cancelled prompt or a
// typed password that the module refuses.
void TestDeviceLogin::commandRules_data()
{
    QTest::addColumn<LoginCommand>("command");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("cancel"); // else the prompt answers and the login is refused
    QTest::addColumn<LoginOutcome>("outcome");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QStringList>("logins");

    using C = LoginCommand;
    using O = LoginOutcome;
    const QStringList none;
    const QStringList typed{"pw"};
    QTest::newRow("configuration: cancel ends the command")
        << C::OpenConfiguration << 3 << true << O::EndCommand << false << none;
    QTest::newRow("write, one module: cancel ends the command")
        << C::WriteConfiguration << 1 << true << O::EndCommand << false << none;
    // With one module selected, a cancel while writing ends the command; with two, it only marks
    // the module failed and moves on.
    QTest::newRow("write, several: cancel fails the module, next follows")
        << C::WriteConfiguration << 2 << true << O::SkipModule << true << none;
    QTest::newRow("download, several: cancel fails the module, next follows")
        << C::Download << 2 << true << O::SkipModule << true << none;
    // Download with a single module is the one case where a cancel still logs in, with the empty
    // text, while marking the module failed.
    QTest::newRow("download, one: cancel fails it but logs in with the empty text")
        << C::Download << 1 << true << O::LoggedIn << true << QStringList{""};
    QTest::newRow("factory default: cancel ends the command")
        << C::FactoryDefault << 2 << true << O::EndCommand << false << none;
    QTest::newRow("clear AP: cancel ends the command")
        << C::ClearAp << 2 << true << O::EndCommand << false << none;

    QTest::newRow("configuration: refused login ends the command")
        << C::OpenConfiguration << 2 << false << O::EndCommand << false << typed;
    // A refused login marks the module failed only for Download; Write and FactoryDefault skip it
    // without marking.
    QTest::newRow("write: refused login, next module follows")
        << C::WriteConfiguration << 2 << false << O::SkipModule << false << typed;
    QTest::newRow("download: refused login fails the module, next follows")
        << C::Download << 2 << false << O::SkipModule << true << typed;
    QTest::newRow("factory default: refused login, next module follows")
        << C::FactoryDefault << 2 << false << O::SkipModule << false << typed;
    QTest::newRow("clear AP: refused login ends the command")
        << C::ClearAp << 2 << false << O::EndCommand << false << typed;
}

// Entry 0 carries the password flag and stores nothing, so every row goes through the prompt.
void TestDeviceLogin::commandRules()
{
    QFETCH(LoginCommand, command);
    QFETCH(int, selected);
    QFETCH(bool, cancel);
    QFETCH(LoginOutcome, outcome);
    QFETCH(bool, failed);
    QFETCH(QStringList, logins);

    Fixture f;
    DeviceEntry &e = f.entry(0);
    f.answer(cancel ? kCancel : "pw");
    // The module refuses only when the prompt gets answered, so each row tests one path: cancel or
    // refusal.
    if (!cancel)
        f.sdk.fail(0, "Login", -2);
    DeviceLogin login(f.sdk, f.prompts, command, &f.owner);

    QCOMPARE(login.login(e, selected, &f.owner), outcome);
    QCOMPARE(e.failed, failed);
    QCOMPARE(f.loginPasswords(), logins);
    // A cancel is never reported; a refused login always is, once.
    QCOMPARE(f.prompts.messages.size(), size_t(cancel ? 0 : 1));
    // Neither path leaves a password behind: a cancel stores nothing, and a refusal forgets the
    // typed text.
    QCOMPARE(fixedText(e.password), QString());
}

// For OpenConfiguration the kernel version decides whether the login step applies at all.
void TestDeviceLogin::configurationProvesNewKernelsOnly()
{
    Fixture f;
    DeviceEntry &old = f.entry(0);
    old.kernelInfo->version = 0x01FF3000; // 1.FF: before 2.0
    DeviceEntry &current = f.entry(1);
    // The exact boundary value still needs a login, so the comparison includes it.
    current.kernelInfo->version = 0x02000000;
    f.answer("pw");
    DeviceLogin login(f.sdk, f.prompts, LoginCommand::OpenConfiguration, &f.owner);

    // An older kernel gets NotNeeded without a prompt or any SDK call.
    QCOMPARE(login.login(old, 2, &f.owner), LoginOutcome::NotNeeded);
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(0));
    QVERIFY(f.sdk.callsOn(old.handle).empty());

    // The login only proves the password: the session ends at once.
    QCOMPARE(login.login(current, 2, &f.owner), LoginOutcome::LoggedIn);
    QCOMPARE(login.logout(current, &f.owner), LogoutOutcome::Done);
    QStringList calls;
    for (const auto &call : f.sdk.callsOn(current.handle))
        calls << QString::fromStdString(call.op);
    QCOMPARE(calls, (QStringList{"Login", "Logout"}));
    // A successful login keeps the typed password for later commands.
    QCOMPARE(fixedText(current.password), QStringLiteral("pw"));
}

// A status of 1 stands for a successful logout; any other status is set as the fake module's
// Logout failure.
void TestDeviceLogin::logout_data()
{
    QTest::addColumn<LoginCommand>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<LogoutOutcome>("outcome");
    QTest::addColumn<bool>("reported");

    using C = LoginCommand;
    using O = LogoutOutcome;
    QTest::newRow("write: failure reported") << C::WriteConfiguration << -2 << O::Failed << true;
    QTest::newRow("download: failure reported") << C::Download << -12 << O::Failed << true;
    // FactoryDefault ignores a failed logout and reports nothing; ClearAp turns it into EndCommand
    // with a report.
    QTest::newRow("factory default: result ignored") << C::FactoryDefault << -2 << O::Done << false;
    QTest::newRow("clear AP: failure ends the command")
        << C::ClearAp << -2 << O::EndCommand << true;
    QTest::newRow("clear AP: success") << C::ClearAp << 1 << O::Done << false;
}

void TestDeviceLogin::logout()
{
    QFETCH(LoginCommand, command);
    QFETCH(int, status);
    QFETCH(LogoutOutcome, outcome);
    QFETCH(bool, reported);

    Fixture f;
    // Entry 2 without the password flag logs in with no prompt, so only the logout path varies
    // between rows.
    DeviceEntry &e = f.entry(2, false);
    if (status != 1)
        f.sdk.fail(2, "Logout", status);
    DeviceLogin login(f.sdk, f.prompts, command, &f.owner);
    QCOMPARE(login.login(e, 1, &f.owner), LoginOutcome::LoggedIn);

    QCOMPARE(login.logout(e, &f.owner), outcome);
    // Exactly one Logout call is made, whatever its outcome: a failure is not retried.
    QCOMPARE(f.sdk.count("Logout"), 1);
    if (!reported) {
        QCOMPARE(f.prompts.texts(), QStringList());
        return;
    }
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    QCOMPARE(f.prompts.messages[0].owner.data(), &f.owner);
    // Only the start of the report is fixed: the module's address line and the status; the rest is
    // not checked.
    QVERIFY(f.prompts.messages[0].text.startsWith(
        QStringLiteral("IP: 10.0.0.3\nLogout fail! Error code:%1\n").arg(status)));
}

// Rows pick which entries have an open debug window, which rows are selected, and whether entry 2
// shares entry 0's address.
void TestDeviceLogin::singleConnectionCheck_data()
{
    QTest::addColumn<QList<int>>("debugged"); // entry indexes with an open debug window
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("sameAddressAs0"); // entry 2 answers at entry 0's address
    QTest::addColumn<LoginCommand>("command");
    QTest::addColumn<bool>("passes");

    using C = LoginCommand;
    QTest::newRow("no debug window")
        << QList<int>{} << QList<int>{0, 1} << false << C::Download << true;
    QTest::newRow("a selected module is being debugged")
        << QList<int>{1} << QList<int>{0, 1} << false << C::Download << false;
    // Entry 0 is selected and entry 2 is debugged at the same address, so the check fails even
    // though entry 2 itself is not selected.
    QTest::newRow("another entry at the same address is being debugged")
        << QList<int>{2} << QList<int>{0} << true << C::FactoryDefault << false;
    QTest::newRow("the debugged module is not selected")
        << QList<int>{2} << QList<int>{0, 1} << false << C::OpenConfiguration << true;
    QTest::newRow("clear AP does not check")
        << QList<int>{0} << QList<int>{0} << false << C::ClearAp << true;
}

void TestDeviceLogin::singleConnectionCheck()
{
    QFETCH(QList<int>, debugged);
    QFETCH(QList<int>, selected);
    QFETCH(bool, sameAddressAs0);
    QFETCH(LoginCommand, command);
    QFETCH(bool, passes);

    Fixture f;
    // All three entries are filled in so the check can compare the addresses of selected and
    // debugged entries.
    for (int n = 0; n < 3; ++n)
        f.entry(n);
    if (sameAddressAs0)
        f.table.devices[2].reply.ip = f.table.devices[0].reply.ip;
    DebugWindowList debugWindows;
    for (int index : debugged)
        debugWindows.add(index);
    const std::vector<int32_t> rows(selected.begin(), selected.end());
    DeviceLogin login(f.sdk, f.prompts, command, &f.owner);

    // The check only reads the table and the debug windows; no row makes any SDK call.
    QCOMPARE(login.checkSingleConnection(&f.owner, f.table, debugWindows, rows), passes);
    QVERIFY(f.sdk.calls().empty());
    if (passes) {
        QCOMPARE(f.prompts.texts(), QStringList());
        return;
    }
    // A failed check shows exactly one warning, with this fixed text, owned by the given widget.
    QCOMPARE(f.prompts.texts(),
             QStringList{"Please make sure only one unique IP address Tarvolink SDK device with "
                         "TCP."});
    QCOMPARE(f.prompts.messages[0].title, QStringLiteral("Warning"));
    QCOMPARE(f.prompts.messages[0].icon, PromptIcon::Warning);
    QCOMPARE(f.prompts.messages[0].owner.data(), &f.owner);
}

// Login and logout run on a worker thread, while both the password prompt and the logout failure
// report must be shown on the UI thread.
void TestDeviceLogin::promptFromWorkerRunsOnUiThread()
{
    Fixture f;
    DeviceEntry &e = f.entry(0);
    f.answer("pw");
    f.sdk.fail(0, "Logout", -2);
    DeviceLogin login(f.sdk, f.prompts, LoginCommand::Download, &f.owner);

    // Both start at values other than the expected ones, so the comparisons below fail if the
    // worker never assigns them.
    LoginOutcome outcome = LoginOutcome::EndCommand;
    LogoutOutcome logoutOutcome = LogoutOutcome::Done;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        outcome = login.login(e, 1, &f.owner);
        logoutOutcome = login.logout(e, &f.owner);
    }));
    worker->start();
    // The worker waits for the UI thread, which keeps serving it here.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 5000);
    // The thread must have finished before the unique_ptr destroys it; destroying a QThread that
    // is still running aborts the program.
    worker->wait();

    QCOMPARE(outcome, LoginOutcome::LoggedIn);
    QCOMPARE(logoutOutcome, LogoutOutcome::Failed);
    QCOMPARE(f.prompts.passwordPrompts.size(), size_t(1));
    QVERIFY(f.prompts.passwordPrompts[0].onUiThread);
    QCOMPARE(f.prompts.messages.size(), size_t(1));
    QVERIFY(f.prompts.messages[0].onUiThread);
    QCOMPARE(f.loginPasswords(), QStringList{"pw"});
}

// QTEST_MAIN creates the application object and event loop that the UI-thread prompts and the
// QTRY_ wait depend on.
QTEST_MAIN(TestDeviceLogin)
#include "tst_devicelogin.moc"
