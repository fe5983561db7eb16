// The search commands of the main window.
#include "manager.h"

#include "board_inf_dlg.h"
#include "broadcast_thrd.h"
#include "device_list_view.h"
#include "device_sdk.h"
#include "fixed_text.h"
#include "image_download.h"
#include "ip_search_dlg.h"
#include "prompts.h"
#include "tool_application.h"

#include <QCoreApplication>
#include <QDialog>

namespace {

const QString kStatusFirstLine = QStringLiteral("Search Tarvolink.");

} // namespace

void TFManager::MBroadcastClick()
{
    if (debugList.anyOpen()) {
        prompts.messageBox(this, QStringLiteral("Error"),
                           QStringLiteral("Please close debug windows!"), PromptIcon::Critical);
        return;
    }
    table.searchByIp = false;
    clearListForSearch();
    table.searchIp.fill('\0');
    startSearch(
        QStringLiteral("Broadcast"),
        QStringLiteral("%1\n%2").arg(kStatusFirstLine, QStringLiteral("Broadcast Searching.....")));
}

void TFManager::MSearchbyIPClick()
{
    if (debugList.anyOpen()) {
        prompts.messageBox(this, QStringLiteral("Error"),
                           QStringLiteral("Please close debug windows!"), PromptIcon::Critical);
        return;
    }
    table.searchByIp = true;
    IPSearchDlg->clearAddress();
    if (prompts.runModal(*IPSearchDlg) != QDialog::Accepted)
        return;
    const QString address = IPSearchDlg->acceptedAddress();
    // The dialog accepts only a searchable address; never search elsewhere.
    if (!TIPSearchDlg::isSearchableAddress(address))
        return;
    setFixedText(table.searchIp, address.toLatin1().constData());
    // The previous modules' handles are given back here too: kept, they
    // would pile up in the library with every search by IP.
    clearListForSearch();
    startSearch(QStringLiteral("Search by IP"),
                QStringLiteral("%1\nIP: %2").arg(kStatusFirstLine, address));
}

void TFManager::clearListForSearch()
{
    // A stopped download may still be ending its module with the handles
    // about to be detached.
    imageDownloader->waitForWorker();
    // The previous worker has set searchDone; let its run() return first.
    if (searchThread) {
        searchThread->wait();
        searchThread.reset();
    }
    if (!table.searchDone.load(std::memory_order_acquire))
        return;
    for (int32_t i = 0; i < table.deviceCount && i < DeviceTable::kCapacity; ++i)
        sdk.Detach(table.devices[static_cast<size_t>(i)].handle);
    applyingMarks = true;
    ManListview->clear();
    applyingMarks = false;
    // The mode belonged to the rows just removed.
    selectionMode = kNoSelectionMode;
    table.clear();
}

void TFManager::showWorkerException(const QString &text)
{
    if (auto *app = qobject_cast<ToolApplication *>(QCoreApplication::instance()))
        app->showException(text);
    else
        prompts.messageBox(nullptr, QCoreApplication::applicationName(), text,
                           PromptIcon::Critical);
}

void TFManager::startSearch(const QString &caption, const QString &status)
{
    BoardInfDlg->startSearch(caption, status);
    searchThread = std::make_unique<BroadcastThrd>(
        SearchServices{sdk, prompts, pause,
                       [this](const QString &text) { showWorkerException(text); }},
        [this](const DeviceTable &found) { ManListview->addRows(found); }, *BoardInfDlg, table,
        table.searchByIp);
    searchThread->start();
    prompts.runModal(*BoardInfDlg);
}
