#include "manager.h"

#include "board_inf_dlg.h"
#include "broadcast_thrd.h"
#include "device_list_view.h"
#include "device_sdk.h"
#include "prompts.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QTimer>

namespace {

constexpr int kTimerIntervalMs = 100;

} // namespace

TFManager::TFManager(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, QWidget *parent)
    : QMainWindow(parent), sdk(sdk), prompts(prompts), pause(std::move(pause)),
      ManListview(new DeviceListView(this)),
      MBroadcast(new QAction(QStringLiteral("&Broadcast Search"), this)),
      BrdTimer(new QTimer(this)), BoardInfDlg(new TBoardInfDlg(this))
{
    setObjectName(QStringLiteral("TFManager"));
    setWindowTitle(QStringLiteral("QX ZER Edidede"));
    resize(524, 380);
    setCentralWidget(ManListview);

    QMenu *searchMenu = menuBar()->addMenu(QStringLiteral("&Search"));
    MBroadcast->setObjectName(QStringLiteral("MBroadcast"));
    MBroadcast->setStatusTip(QStringLiteral("Broadcast Search"));
    MBroadcast->setToolTip(QStringLiteral("Broadcast Search"));
    searchMenu->addAction(MBroadcast);
    connect(MBroadcast, &QAction::triggered, this, &TFManager::MBroadcastClick);

    BrdTimer->setObjectName(QStringLiteral("BrdTimer"));
    BrdTimer->setInterval(kTimerIntervalMs);
    connect(BrdTimer, &QTimer::timeout, this, &TFManager::BrdTimerFunc);
    BrdTimer->start();

    commandStateUpdate();
}

TFManager::~TFManager()
{
    BrdTimer->stop();
    // The worker may be waiting for the UI thread (a row, a message box), so
    // keep serving it until it ends.
    if (searchThread) {
        while (!searchThread->wait(10))
            QCoreApplication::processEvents();
    }
}

void TFManager::MBroadcastClick()
{
    if (debugList.anyOpen()) {
        prompts.messageBox(this, QStringLiteral("Error"),
                           QStringLiteral("Please close debug windows!"), QMessageBox::Critical);
        return;
    }
    // The previous worker has set searchDone; let its run() return first.
    if (searchThread) {
        searchThread->wait();
        searchThread.reset();
    }
    table.searchByIp = false;
    if (table.searchDone.load(std::memory_order_acquire)) {
        for (int32_t i = 0; i < table.deviceCount && i < DeviceTable::kCapacity; ++i)
            sdk.Detach(table.devices[static_cast<size_t>(i)].handle);
        ManListview->clear();
        table.clear();
    }
    table.searchIp.fill('\0');

    BoardInfDlg->startSearch(
        QStringLiteral("Broadcast"),
        QStringLiteral("%1\n%2").arg(QStringLiteral("Search Tarvolink."),
                                     QStringLiteral("Broadcast Searching.....")));
    searchThread = std::make_unique<BroadcastThrd>(
        SearchServices{sdk, prompts, pause}, *ManListview, *BoardInfDlg, table, table.searchByIp);
    searchThread->start();
    prompts.runModal(*BoardInfDlg);
}

void TFManager::BrdTimerFunc()
{
    if (table.searchDone.load(std::memory_order_acquire))
        BoardInfDlg->closeWhenDone();
    commandStateUpdate();
}

void TFManager::commandStateUpdate()
{
    // Broadcast Search is never disabled; the selection-dependent commands
    // join here as they are added.
}
