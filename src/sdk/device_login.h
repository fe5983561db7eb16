// Logging in to a module for a command that changes it or reads what it
// protects: the single-connection check, the password step (the module's
// known password, or the prompt), dsc_Login and dsc_Logout with their error
// reports. The steps are the same for every command; what a cancelled
// prompt, a failed login or a logout means differs per command, so each
// command names its LoginRule.
#pragma once

#include <QString>

#include <cstdint>
#include <span>

class DeviceSdk;
class Prompts;
class QObject;
class QWidget;
struct DebugWindowList;
struct DeviceEntry;
struct DeviceTable;

enum class LoginCommand {
    OpenConfiguration,
    WriteConfiguration,
    Download, // AP, kernel or firmware
    FactoryDefault,
    ClearAp,
};

// What a cancelled password prompt does.
enum class CancelRule {
    EndCommand,
    // One module selected: the command ends; several: the module is marked
    // failed and the next one follows.
    EndIfAloneElseFailNext,
    // The module is marked failed; several selected: the next one follows;
    // one: it logs in with the empty password all the same.
    FailNextIfSeveralElseEmpty,
};

// What a refused login does (after its report).
enum class LoginFailRule {
    EndCommand,
    NextModule,
    FailNextModule, // the module is marked failed, the next one follows
};

enum class LogoutRule {
    RightAfterLogin, // the login only proves the password; result ignored
    Ignored,
    Reported,
    ReportedEndsCommand,
};

struct LoginRule
{
    bool singleConnectionCheck;
    // Only modules whose kernel version is 2.0 or later log in.
    bool kernel2OrLaterOnly;
    CancelRule cancel;
    LoginFailRule loginFail;
    LogoutRule logout;
};

const LoginRule &loginRule(LoginCommand command);

enum class LoginOutcome {
    LoggedIn,   // go on with the module's calls, then logout()
    NotNeeded,  // this module does not log in under the rule; go on
    SkipModule, // leave this module; go on with the next
    EndCommand, // stop the command here
};

enum class LogoutOutcome {
    Done,       // logged out, or the result does not count
    Failed,     // reported; the command goes on
    EndCommand, // reported; the command stops
};

inline constexpr char kSingleConnectionText[] =
    "Please make sure only one unique IP address Tarvolink SDK device with TCP.";

// True when no module of `selected` (entry indexes, in list order) shares
// its address with a module that has an open debug window. Otherwise shows
// the warning, modal to `mainWindow`, and returns false: the command must
// end before any dialog or SDK call. UI thread only.
bool singleConnectionCheck(Prompts &prompts, QWidget *mainWindow, const DeviceTable &table,
                           const DebugWindowList &debugWindows, std::span<const int32_t> selected);

// The password step: a module without the password flag logs in with the
// empty text (whatever was stored); one with a known password uses it; else
// the prompt asks and its text (possibly empty) becomes the module's
// password. False when the prompt was cancelled. UI thread only.
bool passwordStep(Prompts &prompts, DeviceEntry &entry);

// The login and logout of one command run. May be used from a worker
// thread: the prompt and the reports then run on the thread of `ui` (the UI
// thread), and the worker waits for them.
class DeviceLogin final
{
public:
    DeviceLogin(DeviceSdk &sdk, Prompts &prompts, LoginCommand command, QObject *ui);

    const LoginRule &rule() const { return rule_; }

    // The single-connection check when the command runs it; true otherwise.
    bool checkSingleConnection(QWidget *mainWindow, const DeviceTable &table,
                               const DebugWindowList &debugWindows,
                               std::span<const int32_t> selected) const;

    // Password step and dsc_Login for `entry`, one of `selectedCount`
    // modules. A refused login is reported (modal to `reportOwner`; null: no
    // owner) and empties the password, so the next command asks again. For
    // a rule that logs out right after the login, this logs out too.
    LoginOutcome login(DeviceEntry &entry, int selectedCount, QWidget *reportOwner);

    // dsc_Logout once the command's calls on `entry` are done.
    LogoutOutcome logout(DeviceEntry &entry, QWidget *reportOwner);

private:
    bool runPasswordStep(DeviceEntry &entry);
    void report(QWidget *owner, const QString &text);

    DeviceSdk &sdk;
    Prompts &prompts;
    const LoginRule &rule_;
    QObject *ui;
};
