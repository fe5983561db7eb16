// The download worker: walks the selected modules one after the other and,
// for each, logs in, stops the user application, hands the image file to
// the SDK library (starting the application again when the upload fails or
// is stopped) and logs out, noting a failure in the module's `failed`
// mark. After a Stop it ends the module it is on and touches no further
// module; the module it was on and those it did not reach are marked
// failed, those it finished keep their result. The password prompt and
// every report run on the UI thread while the worker waits. Where it
// stands goes to a ProgressRecord, which it marks finished last.
#pragma once

#include "image_kind.h"
#include "pause.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DeviceSdk;
class Prompts;
class ProgressRecord;
class QWidget;
struct DeviceEntry;
struct DeviceTable;

struct DownloadJob
{
    ImageKind kind = ImageKind::Ap;
    QString path;
    std::vector<int32_t> selected; // entry indexes, in list order
};

class UpgradeThrd final : public QThread
{
    Q_OBJECT
public:
    // `table` and `running` outlive the worker, and nothing clears the table
    // while it runs. Reports are modal to `reportOwner` and run on the
    // thread of `ui`.
    UpgradeThrd(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, QObject *ui, QWidget *reportOwner,
                DeviceTable &table, DownloadJob job, std::shared_ptr<ProgressRecord> progress,
                std::atomic<bool> &running);

    // Stop: from now on every progress callback of this worker cancels its
    // upload (-4), and the worker begins no further step of the module it
    // is on and no further module. Any thread.
    void requestCancel() { cancelRequested.store(true, std::memory_order_release); }
    bool cancelAsked() const { return cancelRequested.load(std::memory_order_acquire); }

    ImageKind imageKind() const { return job.kind; }
    int32_t currentEntry() const { return current.load(std::memory_order_relaxed); }

    // Progress callback handed to the library: 1 to go on, 0 to cancel.
    static int32_t progressCallback(uint32_t handle, uint32_t done, uint32_t total, uint32_t user);

protected:
    void run() override;

private:
    // Returns the status of the kind's upload call, or -4 without it when a
    // Stop came once the AP was stopped.
    int32_t upload(uint32_t handle);
    // After an upload that failed or was stopped: starts the module's old
    // AP again, and reports a module that refuses.
    void restartAp(const DeviceEntry &entry);
    void report(const QString &text);

    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;
    QObject *ui;
    QWidget *reportOwner;
    DeviceTable &table;
    const DownloadJob job;
    const QByteArray filePath; // the path as the file system spells it
    std::shared_ptr<ProgressRecord> progress;
    std::atomic<bool> &running;
    std::atomic<int32_t> current{-1};
    std::atomic<bool> cancelRequested{false};
};
