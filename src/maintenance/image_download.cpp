#include "image_download.h"

#include "device_login.h"
#include "device_table.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "progress_dlg.h"
#include "progress_record.h"
#include "prompts.h"
#include "ui_wait.h"
#include "upg_rep_dlg.h"
#include "upgrade_thrd.h"

#include <QProgressBar>

namespace {

constexpr int kApStartWaitMs = 300;
constexpr int kCloseWaitMs = 1000;

bool validEntry(const DeviceTable &table, int32_t index)
{
    return index >= 0 && index < table.deviceCount && index < DeviceTable::kCapacity;
}

// The address cell of a report row: the answering interface's address as
// the module reports it when the module is reached under that address,
// else the address it is reached under.
QString reportAddress(const DeviceEntry &entry)
{
    const int count = std::min<int>(entry.ifCount, static_cast<int>(entry.addresses.size()));
    for (int i = 0; i < count; ++i) {
        const InterfaceAddress &a = entry.addresses[static_cast<size_t>(i)];
        if (a.ip == entry.reply.ifAddress)
            return entry.reply.ifAddress == entry.reply.ip ? fixedText(a.ipText)
                                                           : ipToText(entry.reply.ip);
    }
    return ipToText(entry.reply.ip);
}

} // namespace

ImageDownloader::ImageDownloader(DeviceSdk &sdk, Prompts &prompts, PauseFn pause,
                                 QWidget *mainWindow, DeviceTable &table,
                                 const DebugWindowList &debugWindows,
                                 std::function<void()> broadcastSearch)
    : QObject(mainWindow), sdk(sdk), prompts(prompts), pause(std::move(pause)),
      mainWindow(mainWindow), table(table), debugWindows(debugWindows),
      broadcastSearch(std::move(broadcastSearch)), ProgressDlg(new TProgressDlg(mainWindow)),
      UpgRepDlg(new TUpgRepDlg(mainWindow))
{
    ProgressDlg->OnClose = [this] { closeRule(); };
    UpgRepDlg->closeProgress = [this] { closeRule(); };
}

ImageDownloader::~ImageDownloader()
{
    shutdown();
}

void ImageDownloader::shutdown()
{
    if (downloadThread && downloadThread->isRunning()) {
        downloadThread->requestCancel();
        waitServingUi(*downloadThread);
    }
}

void ImageDownloader::waitForWorker()
{
    if (downloadThread)
        waitServingUi(*downloadThread);
}

bool ImageDownloader::checkFile(ImageKind kind, const QString &path)
{
    const ImageFileCheck check = checkImageFile(kind, path);
    if (check == ImageFileCheck::Ok)
        return true;
    prompts.messageBox(mainWindow, QStringLiteral("Error"), imageFileCheckText(check, path),
                       PromptIcon::Warning);
    return false;
}

void ImageDownloader::download(ImageKind kind, std::span<const int32_t> selected)
{
    DeviceLogin login(sdk, prompts, LoginCommand::Download, mainWindow);
    if (!login.checkSingleConnection(mainWindow, table, debugWindows, selected))
        return;
    const QString path = prompts.openFile(mainWindow, QStringLiteral("Open"), imageFileFilter(),
                                          imageFilterIndex(kind));
    if (path.isEmpty())
        return;
    if (!checkFile(kind, path))
        return;

    // A stopped worker may still be ending its module: it must be gone
    // before this download takes the table and the progress dialog.
    waitForWorker();
    // Its end and report come before this download takes their place,
    // also when a tick saw the end and its report waits in the event queue.
    if (displayStep() || reportQueued) {
        reportQueued = false;
        fillReport();
        prompts.runModal(*UpgRepDlg);
    }
    downloadThread.reset();

    downloadType = kind;
    imagePath = path;
    selectedEntries.assign(selected.begin(), selected.end());
    selectedCount = static_cast<int32_t>(selectedEntries.size());
    // Marks left by an earlier command (a locate) are not this download's.
    for (const int32_t index : selectedEntries)
        if (validEntry(table, index))
            table.devices[static_cast<size_t>(index)].failed = false;
    progress = std::make_shared<ProgressRecord>();
    shownDoneCount = 0;
    dialogShown = false;
    ProgressDlg->prepare(progressCaption(kind), selectedCount * imageWeight(kind));

    downloadThread = std::make_unique<UpgradeThrd>(
        sdk, prompts, pause, mainWindow, ProgressDlg, table,
        DownloadJob{kind, imagePath, selectedEntries}, progress, downloadRunning);
    // The end shows at once rather than at the next tick.
    connect(downloadThread.get(), &QThread::finished, this, &ImageDownloader::tick,
            Qt::QueuedConnection);
    downloadThread->start();
    downloadRunning.store(true, std::memory_order_release);
    if (kind == ImageKind::Ap)
        pauseServingUi(pause, kApStartWaitMs);

    dialogShown = true;
    prompts.runModal(*ProgressDlg);

    if (kind == ImageKind::Ap) {
        waitForWorker();
        broadcastSearch();
    }
}

void ImageDownloader::tick()
{
    if (!displayStep())
        return;
    // Shown from the event loop, not from inside this tick: the main
    // window's timer does not tick again while its own handler runs, and
    // the search at the report's close needs its ticks.
    reportQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!reportQueued)
                return; // a new download showed it first
            reportQueued = false;
            fillReport();
            prompts.runModal(*UpgRepDlg);
        },
        Qt::QueuedConnection);
}

bool ImageDownloader::displayStep()
{
    if (!downloadRunning.load(std::memory_order_acquire) || !dialogShown || !progress)
        return false;
    const ProgressFields f = progress->read();
    ProgressDlg->showModule(fixedText(f.nameText), fixedText(f.ipText));
    const int w = imageWeight(downloadType);
    QProgressBar *bar = ProgressDlg->bar();
    if (f.doneCount == shownDoneCount) {
        const int target = w * (f.doneCount + 1) * 9 / 10;
        if (bar->value() < target)
            bar->setValue(bar->value() + 1);
    } else if (f.doneCount > shownDoneCount) {
        bar->setValue(w * f.doneCount);
        shownDoneCount = f.doneCount;
    }
    if (!f.finished)
        return false;
    bar->setValue(w * selectedCount);
    downloadRunning.store(false, std::memory_order_release);
    ProgressDlg->showFinished();
    shownDoneCount = 0;
    UpgRepDlg->clearRows();
    return true;
}

void ImageDownloader::fillReport()
{
    UpgRepDlg->clearRows();
    for (const int32_t index : selectedEntries) {
        if (!validEntry(table, index))
            continue;
        DeviceEntry &entry = table.devices[static_cast<size_t>(index)];
        UpgRepDlg->addRow(fixedText(entry.moduleName), reportAddress(entry),
                          entry.failed ? QStringLiteral("Fail") : QStringLiteral("Ok"));
        entry.failed = false;
    }
}

void ImageDownloader::closeRule()
{
    if (progress && progress->read().finished) {
        pauseServingUi(pause, kCloseWaitMs);
        if (downloadType != ImageKind::Ap || table.restartPending) {
            waitForWorker();
            broadcastSearch();
        }
        progress->setFinished(false);
    } else if (downloadThread) {
        // Stop: the dialog stays, showing that it stops, until the worker
        // has ended; the report that follows closes it.
        downloadThread->requestCancel();
        ProgressDlg->showStopping();
        return;
    }
    ProgressDlg->done(QDialog::Rejected);
}
