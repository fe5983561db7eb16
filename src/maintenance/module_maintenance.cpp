/*
 * Runs the factory-default, clear-AP and locate commands over the selected device-table entries.
 * Each command turns indexes into entries through entryAt, skipping invalid ones, calls the SDK
 * per module and lists the outcome in a report dialog. Factory default and clear AP log in per
 * module through DeviceLogin. Factory default borrows the shared upgrade report dialog and hands
 * it back set up for downloads. Clear AP fills its dialog and runs the clearing loop from the
 * dialog's Yes button over the indexes kept in clearing.
 */
#include "module_maintenance.h"

#include "device_login.h"
#include "device_sdk.h"
#include "device_table.h"
#include "error_codes.h"
#include "error_report.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "maintenance_dialogs.h"
#include "prompts.h"
#include "report_list.h"
#include "ui_wait.h"
#include "upg_rep_dlg.h"

#include <QTreeWidget>

#include <algorithm>

namespace {

// Pause after each module that cleared, restarted and logged out, including the last.
constexpr int kClearApPauseMs = 1000;

const QString kOk = QStringLiteral("OK.");
const QString kFail = QStringLiteral("Fail.");

// A linear search of the error-code table. clearApFailText uses it to choose between the plain
// text and the text with advice.
bool hasErrorRow(int32_t status)
{
    const auto rows = errorCodeTable();
    return std::any_of(rows.begin(), rows.end(),
                       [status](const ErrorCodeRow &row) { return row.code == status; });
}

} // namespace

ModuleMaintenance::ModuleMaintenance(DeviceSdk &sdk, Prompts &prompts, PauseFn pause,
                                     QWidget *mainWindow, DeviceTable &table,
                                     const DebugWindowList &debugWindows, TUpgRepDlg &report,
                                     std::function<void()> broadcastSearch)
    : QObject(mainWindow), sdk(sdk), prompts(prompts), pause(std::move(pause)),
      mainWindow(mainWindow), table(table), debugWindows(debugWindows), UpgRepDlg(report),
      broadcastSearch(std::move(broadcastSearch)), FactDefDlg(new TFactDefDlg(mainWindow)),
      ClearApDlg(new TClearApDlg(mainWindow)), LocRepDlg(new TLocRepDlg(mainWindow))
{
    ClearApDlg->clearModules = [this] { clearModules(); };
}

DeviceEntry *ModuleMaintenance::entryAt(int32_t index)
{
    // Both the table's current count and its capacity bound the index. Negative or stale indexes
    // give null, and callers skip them.
    if (index < 0 || index >= table.deviceCount || index >= DeviceTable::kCapacity)
        return nullptr;
    return &table.devices[static_cast<size_t>(index)];
}

void ModuleMaintenance::report(QWidget *owner, const QString &text)
{
    showErrorReport(prompts, owner, text);
}

// Only clear AP and locate use this. Factory default checks its selection through
// checkSingleConnection instead.
bool ModuleMaintenance::noSelection(std::span<const int32_t> selected)
{
    if (!selected.empty())
        return false;
    prompts.messageBox(mainWindow, QStringLiteral("Error"), QStringLiteral("No select device."),
                       PromptIcon::Warning);
    return true;
}

void ModuleMaintenance::factoryDefault(std::span<const int32_t> selected)
{
    DeviceLogin login(sdk, prompts, LoginCommand::FactoryDefault, mainWindow);
    if (!login.checkSingleConnection(mainWindow, table, debugWindows, selected))
        return;
    // Anything but Next (1) ends the command before any module is touched, including Cancel's 2
    // and Esc's 0.
    if (prompts.runModal(*FactDefDlg) != 1)
        return;

    UpgRepDlg.setTitleText(QStringLiteral("Set to Factory Default Report"));
    UpgRepDlg.closesProgress = false;
    UpgRepDlg.clearRows();
    // However the command ends, the dialog serves the downloads again.
    struct Restore
    {
        // Restore's destructor runs on every return, including the early return on EndCommand. So
        // the report dialog always gets its download title and closesProgress back.
        TUpgRepDlg &dialog;
        ~Restore()
        {
            dialog.setTitleText(TUpgRepDlg::downloadTitle());
            dialog.closesProgress = true;
        }
    } restore{UpgRepDlg};

    // The full selection size, invalid indexes included, goes to every login.
    const int count = static_cast<int>(selected.size());
    for (const int32_t index : selected) {
        DeviceEntry *entry = entryAt(index);
        if (entry == nullptr)
            continue;
        // The row is added before the login, so a module whose login fails still shows as Fail.
        const int row = UpgRepDlg.addRow(fixedText(entry->moduleName), ipToText(entry->reply.ip));
        const LoginOutcome outcome = login.login(*entry, count, nullptr);
        // Leaves at once: the modules done so far get no report and no search runs.
        if (outcome == LoginOutcome::EndCommand)
            return; // a cancelled prompt: no report, no search
        if (outcome != LoginOutcome::LoggedIn) {
            UpgRepDlg.setStatus(row, kFail);
            continue;
        }
        // Save and restart run only after the default succeeded. status keeps the code of
        // whichever call failed, for the message.
        int32_t status = sdk.SetToFactoryDefault(entry->handle);
        if (status != QXCI_OK) {
            report(mainWindow,
                   errorTextWithoutAddress(MaintenanceText::SetToFactoryDefault, status));
            entry->failed = true;
            UpgRepDlg.setStatus(row, kFail);
        } else if ((status = sdk.SaveAndRestart(entry->handle)) != QXCI_OK) {
            report(mainWindow,
                   errorTextWithAddress(entry->reply.ip, MaintenanceText::SaveAndRestart, status));
            // After a failed save only the stored password is wiped; the failed mark is left as it
            // was. Logout still follows.
            entry->password.fill('\0');
            UpgRepDlg.setStatus(row, kFail);
        } else {
            UpgRepDlg.setStatus(row, kOk);
        }
        // Every module that logged in is logged out, whatever the SDK results were.
        login.logout(*entry, mainWindow);
    }
    prompts.runModal(UpgRepDlg);
    // The search runs after the report closes, so the list shows the modules after their restart.
    broadcastSearch();
}

void ModuleMaintenance::clearAp(std::span<const int32_t> selected)
{
    if (noSelection(selected))
        return;
    QTreeWidget &list = *ClearApDlg->list();
    list.clear();
    // Only valid indexes are kept, in selection order. clearModules walks them later, from inside
    // the dialog.
    clearing.clear();
    for (const int32_t index : selected) {
        const DeviceEntry *entry = entryAt(index);
        if (entry == nullptr)
            continue;
        clearing.push_back(index);
        // The AP name cell is empty for an entry with no apInfo.
        addReportRow(list, {fixedText(entry->moduleName), ipToText(entry->reply.ip),
                            entry->apInfo ? fixedText(entry->apInfo->name) : QString()});
    }
    // The search runs only after Yes, and only when clearModules restarted at least one module.
    if (prompts.runModal(*ClearApDlg) == 1 && table.restartPending)
        broadcastSearch();
}

QString ModuleMaintenance::clearApFailText(uint32_t ip, int32_t status)
{
    // Code -1 gets its own line asking to stop the application first. Other codes in the error
    // table get the stop-AP advice, and codes not in the table get the plain text.
    if (status == -1)
        return QString::asprintf("IP: %s\n%s%d\n%s", ipToText(ip).toLatin1().constData(),
                                 MaintenanceText::ClearUserAP, status,
                                 "Please stop the application prior to clear it. (code: -1)");
    if (!hasErrorRow(status))
        return errorTextWithAddress(ip, MaintenanceText::ClearUserAP, status);
    return errorTextWithAdvice(ip, MaintenanceText::ClearUserAP, status, "Please stop ap first.");
}

void ModuleMaintenance::clearModules()
{
    // Reset on every Yes, so restartPending tells only whether this run restarted a module.
    table.restartPending = false;
    DeviceLogin login(sdk, prompts, LoginCommand::ClearAp, mainWindow);
    const int count = static_cast<int>(clearing.size());
    for (const int32_t index : clearing) {
        DeviceEntry *entry = entryAt(index);
        if (entry == nullptr)
            continue;
        // Any outcome but LoggedIn ends the loop. Modules already cleared stay cleared.
        if (login.login(*entry, count, ClearApDlg) != LoginOutcome::LoggedIn)
            return;
        int32_t status = sdk.ClearUserAP(entry->handle);
        // The first failure stops the loop: report, wipe the stored password and log out through
        // the SDK directly.
        if (status != QXCI_OK) {
            report(ClearApDlg, clearApFailText(entry->reply.ip, status));
            entry->password.fill('\0');
            sdk.Logout(entry->handle);
            return;
        }
        status = sdk.SaveAndRestart(entry->handle);
        if (status != QXCI_OK) {
            report(ClearApDlg,
                   errorTextWithAddress(entry->reply.ip, MaintenanceText::SaveAndRestart, status));
            entry->password.fill('\0');
            sdk.Logout(entry->handle);
            return;
        }
        // Set before the logout, so a module that restarted still triggers clearAp's search even
        // if its logout fails.
        table.restartPending = true;
        // A failed logout wipes the password and ends the loop without the pause.
        if (login.logout(*entry, ClearApDlg) != LogoutOutcome::Done) {
            entry->password.fill('\0');
            return;
        }
        pauseServingUi(pause, kClearApPauseMs);
    }
}

bool ModuleMaintenance::setLocating(DeviceEntry &entry, bool on)
{
    // 1 turns the Ready-light flashing on and 0 turns it off.
    const int32_t status = sdk.Locate(entry.handle, on ? 1 : 0);
    if (status == QXCI_OK)
        return true;
    report(mainWindow, errorTextWithoutAddress(MaintenanceText::Locate, status));
    entry.failed = true;
    return false;
}

void ModuleMaintenance::locate(std::span<const int32_t> selected)
{
    if (noSelection(selected))
        return;
    QTreeWidget &list = *LocRepDlg->list();
    list.clear();
    for (const int32_t index : selected) {
        if (DeviceEntry *entry = entryAt(index)) {
            // The row's status reflects only the switch-on call.
            const bool located = setLocating(*entry, true);
            addReportRow(list, {fixedText(entry->moduleName), ipToText(entry->reply.ip),
                                located ? kOk : kFail});
        }
    }
    // The modules flash while the report is open. After it closes, every valid selected module is
    // switched off, including those that failed to switch on. A failure there reports again and
    // marks the entry failed.
    prompts.runModal(*LocRepDlg);
    for (const int32_t index : selected)
        if (DeviceEntry *entry = entryAt(index))
            setLocating(*entry, false);
}
