// The three download commands (AP, kernel, firmware) with their progress
// display and close rule: the commands check the selection and the file
// and start the worker; the main window's 100 ms tick moves the bar and, at
// the end, shows the upgrade report. A Stop leaves the progress dialog up,
// stopping, until the worker has ended; the report follows as at any end.
#pragma once

#include "image_kind.h"
#include "pause.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class DeviceSdk;
class ProgressRecord;
class Prompts;
class QWidget;
class TProgressDlg;
class TUpgRepDlg;
class UpgradeThrd;
struct DebugWindowList;
struct DeviceTable;

class ImageDownloader final : public QObject
{
    Q_OBJECT
public:
    // Dialogs are modal to `mainWindow`; `broadcastSearch` is the main
    // window's search command. Everything given outlives the downloader.
    // UI thread only.
    ImageDownloader(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, QWidget *mainWindow,
                    DeviceTable &table, const DebugWindowList &debugWindows,
                    std::function<void()> broadcastSearch);
    // Ends a running worker first (see shutdown()).
    ~ImageDownloader() override;

    // MAPDownloadClick, MKernelClick, MFirmwareClick for `selected` (entry
    // indexes, in list order). Returns when the progress dialog has closed.
    void download(ImageKind kind, std::span<const int32_t> selected);

    // The progress display; the main window runs it on every tick.
    void tick();

    // Returns once no worker runs, keeping the UI painting meanwhile. Anything
    // that clears the device table calls this first.
    void waitForWorker();

    // Cancels a running download and waits for its worker.
    void shutdown();

    TProgressDlg &progressDialog() { return *ProgressDlg; }
    TUpgRepDlg &reportDialog() { return *UpgRepDlg; }
    bool running() const { return downloadRunning.load(std::memory_order_acquire); }

private:
    // One step of the progress display; true when it saw the end and the
    // report is to be shown.
    bool displayStep();
    // TProgressDlg's OnClose: Stop (the dialog stays until the end), or
    // Close at the end.
    void closeRule();
    void fillReport();
    bool checkFile(ImageKind kind, const QString &path);

    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;
    QWidget *mainWindow;
    DeviceTable &table;
    const DebugWindowList &debugWindows;
    std::function<void()> broadcastSearch;

    TProgressDlg *ProgressDlg;
    TUpgRepDlg *UpgRepDlg;

    ImageKind downloadType = ImageKind::Ap;
    QString imagePath;
    int32_t selectedCount = 0;
    std::vector<int32_t> selectedEntries;
    std::shared_ptr<ProgressRecord> progress;
    std::unique_ptr<UpgradeThrd> downloadThread;
    std::atomic<bool> downloadRunning{false};
    int32_t shownDoneCount = 0;
    // The progress dialog has been shown for the current download: the
    // display waits for it.
    bool dialogShown = false;
    // A tick saw the end; its report waits in the event queue.
    bool reportQueued = false;
};
