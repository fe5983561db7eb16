/*
 * Applies the LoginRule chosen per command to the steps every command shares: the
 * single-connection check against open debug windows, the password step, the SDK login and the
 * logout. A DeviceLogin is built once per command run and keeps a reference into kRules. The
 * caller runs checkSingleConnection before any SDK call. It then calls login() for each selected
 * module and, when that returns LoggedIn, calls logout() once the module's calls are done. Prompts
 * and error reports run on the ui object's thread and are waited for, while the entry's password
 * and failed flag are changed in place.
 */
#include "device_login.h"

#include "debug_window_list.h"
#include "device_sdk.h"
#include "device_table.h"
#include "error_report.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "prompts.h"
#include "step_texts.h"
#include "ui_thread.h"

#include <algorithm>

namespace {

// Lowest kernel version value that passes the kernel2OrLaterOnly test in login().
constexpr uint32_t kKernel2 = 0x2000000u;

// One row per LoginCommand, in its order.
constexpr LoginRule kRules[] = {
    // Opening the configuration dialog proves each new kernel's password.
    {true, true, CancelRule::EndCommand, LoginFailRule::EndCommand, LogoutRule::RightAfterLogin},
    // Writing the configuration.
    {false, false, CancelRule::EndIfAloneElseFailNext, LoginFailRule::NextModule,
     LogoutRule::Reported},
    // Downloading an image.
    {true, false, CancelRule::FailNextIfSeveralElseEmpty, LoginFailRule::FailNextModule,
     LogoutRule::Reported},
    // Factory default.
    {true, false, CancelRule::EndCommand, LoginFailRule::NextModule, LogoutRule::Ignored},
    // Clearing the AP.
    {false, false, CancelRule::EndCommand, LoginFailRule::EndCommand,
     LogoutRule::ReportedEndsCommand},
};

// False for an entry without kernel info, so such a module logs in with an empty password and is
// never prompted.
bool needsPassword(const DeviceEntry &entry)
{
    return entry.kernelInfo && (entry.kernelInfo->flags & QXCI_KERNEL_FLAG_PASSWORD) != 0;
}

const DeviceEntry *entryAt(const DeviceTable &table, int32_t index)
{
    // The index is checked against both the live count and the array capacity, so a negative or
    // stale index from a selection or a debug slot gives null, which callers skip instead of
    // reading past the table.
    if (index < 0 || index >= table.deviceCount || index >= DeviceTable::kCapacity)
        return nullptr;
    return &table.devices[static_cast<size_t>(index)];
}

} // namespace

const LoginRule &loginRule(LoginCommand command)
{
    // Indexes kRules by the enumerator's value, so the rows must stay in LoginCommand's order; the
    // returned reference points at static storage and outlives any DeviceLogin that keeps it.
    return kRules[static_cast<size_t>(command)];
}

bool singleConnectionCheck(Prompts &prompts, QWidget *mainWindow, const DeviceTable &table,
                           const DebugWindowList &debugWindows, std::span<const int32_t> selected)
{
    // Clamping to kSlots means a debugCount larger than the slot array only reads the slots that
    // exist.
    const int open = std::min<int>(debugWindows.debugCount, DebugWindowList::kSlots);
    for (const int32_t index : selected) {
        const DeviceEntry *module = entryAt(table, index);
        if (module == nullptr)
            continue;
        for (int slot = 0; slot < open; ++slot) {
            const DeviceEntry *debugged =
                entryAt(table, debugWindows.debugEntries[static_cast<size_t>(slot)]);
            // Modules are matched by reply address alone, so two different table rows with the
            // same address count as one connection; the first match shows the warning once and
            // ends the whole check.
            if (debugged == nullptr || debugged->reply.ip != module->reply.ip)
                continue;
            prompts.messageBox(mainWindow, QStringLiteral("Warning"),
                               QString::fromLatin1(kSingleConnectionText), PromptIcon::Warning);
            return false;
        }
    }
    return true;
}

bool passwordStep(Prompts &prompts, DeviceEntry &entry)
{
    if (!needsPassword(entry)) {
        // Emptying the stored text here means nothing stored earlier is sent once the kernel no
        // longer asks for a password.
        entry.password.fill('\0');
        return true;
    }
    // A non-empty stored password is reused without asking; an empty one, including one emptied by
    // a refused login, brings the prompt back.
    if (entry.password[0] != '\0')
        return true;
    const auto typed = prompts.askPassword(ipToText(entry.reply.ip), fixedText(entry.moduleName));
    if (!typed)
        return false;
    // Typed empty text stores an empty password, so the next password step for this entry prompts
    // again.
    setFixedText(entry.password, typed->toLatin1().constData());
    return true;
}

DeviceLogin::DeviceLogin(DeviceSdk &sdk, Prompts &prompts, LoginCommand command, QObject *ui)
    : sdk(sdk), prompts(prompts), rule_(loginRule(command)), ui(ui)
{}

bool DeviceLogin::checkSingleConnection(QWidget *mainWindow, const DeviceTable &table,
                                        const DebugWindowList &debugWindows,
                                        std::span<const int32_t> selected) const
{
    if (!rule_.singleConnectionCheck)
        return true;
    return singleConnectionCheck(prompts, mainWindow, table, debugWindows, selected);
}

bool DeviceLogin::runPasswordStep(DeviceEntry &entry)
{
    bool goOn = false;
    // goOn and entry are captured by reference and goOn is read after the call, which relies on
    // runOnThreadOf returning only once the lambda has run on the ui thread.
    runOnThreadOf(ui, [&] { goOn = passwordStep(prompts, entry); });
    return goOn;
}

void DeviceLogin::report(QWidget *owner, const QString &text)
{
    runOnThreadOf(ui, [&] { showErrorReport(prompts, owner, text); });
}

LoginOutcome DeviceLogin::login(DeviceEntry &entry, int selectedCount, QWidget *reportOwner)
{
    // A module with no kernel info counts as below the version, so under such a rule it returns
    // NotNeeded with no prompt and no SDK call.
    if (rule_.kernel2OrLaterOnly && !(entry.kernelInfo && entry.kernelInfo->version >= kKernel2))
        return LoginOutcome::NotNeeded;

    if (!runPasswordStep(entry)) {
        // Example: WriteConfiguration with three modules selected and the prompt cancelled marks
        // this entry failed and returns SkipModule; with one selected it returns EndCommand and
        // marks nothing.
        switch (rule_.cancel) {
        case CancelRule::EndCommand:
            return LoginOutcome::EndCommand;
        case CancelRule::EndIfAloneElseFailNext:
            if (selectedCount <= 1)
                return LoginOutcome::EndCommand;
            entry.failed = true;
            return LoginOutcome::SkipModule;
        case CancelRule::FailNextIfSeveralElseEmpty:
            entry.failed = true;
            if (selectedCount > 1)
                return LoginOutcome::SkipModule;
            // Only this case goes on to the SDK login, with the password emptied and the entry
            // already marked failed.
            entry.password.fill('\0');
            break;
        }
    }

    const int32_t status = sdk.Login(entry.handle, entry.password.data());
    if (status != QXCI_OK) {
        report(reportOwner, errorTextWithAddress(entry.reply.ip, StepText::Login, status));
        // Whatever the cause, the next command asks for the password again.
        entry.password.fill('\0');
        switch (rule_.loginFail) {
        case LoginFailRule::EndCommand:
            return LoginOutcome::EndCommand;
        case LoginFailRule::NextModule:
            return LoginOutcome::SkipModule;
        case LoginFailRule::FailNextModule:
            entry.failed = true;
            return LoginOutcome::SkipModule;
        }
        // Reached only for a value outside the listed enumerators.
        return LoginOutcome::EndCommand;
    }
    // The status of this logout is not checked, and logout() later returns Done for this rule
    // without calling the SDK.
    if (rule_.logout == LogoutRule::RightAfterLogin)
        sdk.Logout(entry.handle);
    return LoginOutcome::LoggedIn;
}

LogoutOutcome DeviceLogin::logout(DeviceEntry &entry, QWidget *reportOwner)
{
    if (rule_.logout == LogoutRule::RightAfterLogin)
        return LogoutOutcome::Done; // already logged out by login()
    const int32_t status = sdk.Logout(entry.handle);
    // Ignored drops any failure without a report; Reported and ReportedEndsCommand both show the
    // box and differ only in the outcome returned.
    if (status == QXCI_OK || rule_.logout == LogoutRule::Ignored)
        return LogoutOutcome::Done;
    report(reportOwner, errorTextWithAddress(entry.reply.ip, StepText::Logout, status));
    return rule_.logout == LogoutRule::ReportedEndsCommand ? LogoutOutcome::EndCommand
                                                           : LogoutOutcome::Failed;
}
