#include "upgrade_thrd.h"

#include "device_login.h"
#include "device_sdk.h"
#include "device_table.h"
#include "error_report.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "progress_record.h"
#include "ui_thread.h"

#include <QFile>

namespace {

// The library calls the progress callback on the thread that uploads, so
// the callback reaches the worker that made the call, whichever download
// the main window has started since.
thread_local UpgradeThrd *uploadingWorker = nullptr;

constexpr int kPauseAfterModuleMs = 3000;
constexpr int32_t kFirmwareTimeoutMs = 85000;
constexpr char kStartApFail[] = "Start user AP fail! Error code:";

} // namespace

UpgradeThrd::UpgradeThrd(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, QObject *ui,
                         QWidget *reportOwner, DeviceTable &table, DownloadJob job,
                         std::shared_ptr<ProgressRecord> progress, std::atomic<bool> &running)
    : sdk(sdk), prompts(prompts), pause(std::move(pause)), ui(ui), reportOwner(reportOwner),
      table(table), job(std::move(job)), filePath(QFile::encodeName(this->job.path)),
      progress(std::move(progress)), running(running)
{}

int32_t UpgradeThrd::progressCallback(uint32_t, uint32_t, uint32_t, uint32_t)
{
    // A Stop holds for every later wait of the call: a library that asks
    // again (while the module writes or restarts) hears it again.
    const UpgradeThrd *worker = uploadingWorker;
    return worker != nullptr && worker->cancelAsked() ? 0 : 1;
}

void UpgradeThrd::report(const QString &text)
{
    runOnThreadOf(ui, [&] { showErrorReport(prompts, reportOwner, text); });
}

int32_t UpgradeThrd::upload(uint32_t handle)
{
    const char *path = filePath.constData();
    // The AP is stopped (and so started again afterwards) whenever this
    // returns; a Stop that came meanwhile ends the module here.
    const auto stopAp = [&] {
        sdk.RunOrStopUserAp(handle, 0);
        return !cancelAsked();
    };
    switch (job.kind) {
    case ImageKind::Ap:
        if (!stopAp())
            break;
        return sdk.UpgradeAP(handle, path);
    case ImageKind::Kernel:
        if (isFirmwareFormat(job.path)) {
            FsInfo record{};
            sdk.GetFsInfo(handle, &record);
            if (!stopAp())
                break;
            return sdk.Upgrade_WebKernel(handle, path, &record);
        }
        if (!stopAp())
            break;
        return sdk.UpgradeKernel(handle, path);
    case ImageKind::Firmware:
        sdk.LibSetUpgTimeout(handle, kFirmwareTimeoutMs);
        if (!stopAp())
            break;
        return sdk.UpgradeAPKernel(handle, path);
    }
    return QXCI_E_USER_BREAK;
}

void UpgradeThrd::restartAp(const DeviceEntry &entry)
{
    // The download stopped the AP; a module that kept its old one would
    // otherwise stay idle after a failed or stopped upload.
    if (!entry.programmable || entry.reply.apId == 0)
        return;
    const int32_t status = sdk.RunOrStopUserAp(entry.handle, 1);
    if (status != QXCI_OK)
        report(errorTextWithAddress(entry.reply.ip, kStartApFail, status));
}

void UpgradeThrd::run()
{
    // A Stop also ends the pause after a kernel or firmware module.
    const PauseStop pauseStop([this] { return cancelAsked(); });
    uploadingWorker = this;
    table.restartPending = false;
    DeviceLogin login(sdk, prompts, LoginCommand::Download, ui);
    const int selectedCount = static_cast<int>(job.selected.size());
    const QByteArray apName = downloadedApName(job.path);
    const auto valid = [this](int32_t index) {
        return index >= 0 && index < table.deviceCount && index < DeviceTable::kCapacity;
    };
    int32_t done = 0;
    // Position in the selection of the first module that a Stop leaves
    // unfinished: it and every one after it fail.
    size_t unfinished = job.selected.size();

    for (size_t position = 0; position < job.selected.size(); ++position) {
        const int32_t index = job.selected[position];
        if (!valid(index))
            continue;
        if (cancelAsked()) {
            unfinished = position;
            break;
        }
        DeviceEntry &entry = table.devices[static_cast<size_t>(index)];
        current.store(index, std::memory_order_relaxed);
        progress->setModule(ipToText(entry.reply.ip).toLatin1().constData(),
                            fixedText(entry.moduleName).toLatin1().constData());

        if (login.login(entry, selectedCount, reportOwner) != LoginOutcome::LoggedIn)
            continue; // the prompt or the refused login marked the module
        if (cancelAsked()) {
            // Logged in while the Stop came: nothing on the module changed.
            login.logout(entry, reportOwner);
            unfinished = position;
            break;
        }

        progress->setDoneCount(done);
        running.store(true, std::memory_order_release);
        sdk.LibSetProc(entry.handle, &UpgradeThrd::progressCallback, 0);

        const int32_t result = upload(entry.handle);
        // A failure after a Stop is the Stop's doing (a library that did not
        // ask in time gives up otherwise): no report, as for -4.
        const bool stopped = result != QXCI_OK && (result == QXCI_E_USER_BREAK || cancelAsked());
        if (result != QXCI_OK) {
            if (!stopped)
                report(errorTextWithoutAddress(upgradeFailPrefix(job.kind), result));
            entry.failed = true;
            restartAp(entry);
        }
        login.logout(entry, reportOwner);

        if (entry.apInfo)
            setFixedText(entry.apInfo->name, apName.constData());
        ++done;
        if (stopped) {
            unfinished = position;
            break;
        }
        if (cancelAsked()) {
            // The module finished before the Stop reached it: it keeps its
            // result, the ones after it are not begun.
            unfinished = position + 1;
            break;
        }
        if (job.kind != ImageKind::Ap)
            pause(kPauseAfterModuleMs);
    }

    for (size_t position = unfinished; position < job.selected.size(); ++position)
        if (valid(job.selected[position]))
            table.devices[static_cast<size_t>(job.selected[position])].failed = true;
    uploadingWorker = nullptr;
    progress->setFinished(true);
}
