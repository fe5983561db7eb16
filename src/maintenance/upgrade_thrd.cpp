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

void UpgradeThrd::abandon()
{
    abandoned.store(true, std::memory_order_release);
    requestCancel();
}

bool UpgradeThrd::takeCancel()
{
    if (abandoned.load(std::memory_order_acquire))
        return true;
    return cancelRequested.exchange(false, std::memory_order_acq_rel);
}

int32_t UpgradeThrd::progressCallback(uint32_t, uint32_t, uint32_t, uint32_t)
{
    UpgradeThrd *worker = uploadingWorker;
    return worker != nullptr && worker->takeCancel() ? 0 : 1;
}

void UpgradeThrd::report(const QString &text)
{
    runOnThreadOf(ui, [&] { showErrorReport(prompts, reportOwner, text); });
}

int32_t UpgradeThrd::upload(uint32_t handle)
{
    const char *path = filePath.constData();
    switch (job.kind) {
    case ImageKind::Ap:
        sdk.RunOrStopUserAp(handle, 0);
        return sdk.UpgradeAP(handle, path);
    case ImageKind::Kernel:
        if (isFirmwareFormat(job.path)) {
            FsInfo record{};
            sdk.GetFsInfo(handle, &record);
            sdk.RunOrStopUserAp(handle, 0);
            return sdk.Upgrade_WebKernel(handle, path, &record);
        }
        sdk.RunOrStopUserAp(handle, 0);
        return sdk.UpgradeKernel(handle, path);
    case ImageKind::Firmware:
        sdk.LibSetUpgTimeout(handle, kFirmwareTimeoutMs);
        sdk.RunOrStopUserAp(handle, 0);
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
    uploadingWorker = this;
    table.restartPending = false;
    DeviceLogin login(sdk, prompts, LoginCommand::Download, ui);
    const int selectedCount = static_cast<int>(job.selected.size());
    const QByteArray apName = downloadedApName(job.path);
    int32_t done = 0;
    bool stop = false;

    for (const int32_t index : job.selected) {
        if (index < 0 || index >= table.deviceCount || index >= DeviceTable::kCapacity)
            continue;
        if (abandoned.load(std::memory_order_acquire)) {
            stop = true;
            break;
        }
        DeviceEntry &entry = table.devices[static_cast<size_t>(index)];
        current.store(index, std::memory_order_relaxed);
        progress->setModule(ipToText(entry.reply.ip).toLatin1().constData(),
                            fixedText(entry.moduleName).toLatin1().constData());

        if (login.login(entry, selectedCount, reportOwner) != LoginOutcome::LoggedIn)
            continue; // the prompt or the refused login marked the module

        progress->setDoneCount(done);
        running.store(true, std::memory_order_release);
        sdk.LibSetProc(entry.handle, &UpgradeThrd::progressCallback, 0);

        const int32_t result = upload(entry.handle);
        if (result == QXCI_E_USER_BREAK) {
            entry.failed = true;
            stop = true;
        } else if (result != QXCI_OK) {
            report(errorTextWithoutAddress(upgradeFailPrefix(job.kind), result));
            entry.failed = true;
        }
        if (result != QXCI_OK)
            restartAp(entry);
        login.logout(entry, reportOwner);

        if (entry.apInfo)
            setFixedText(entry.apInfo->name, apName.constData());
        ++done;
        if (job.kind != ImageKind::Ap && !abandoned.load(std::memory_order_acquire))
            pause(kPauseAfterModuleMs);
        if (stop)
            break;
    }

    if (stop) {
        for (const int32_t index : job.selected)
            if (index >= 0 && index < table.deviceCount && index < DeviceTable::kCapacity)
                table.devices[static_cast<size_t>(index)].failed = true;
    }
    uploadingWorker = nullptr;
    progress->setFinished(true);
}
