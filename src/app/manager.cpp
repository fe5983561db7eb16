/*
 * Runs the main window: it builds the module list, the commands, the status bar and the dialogs
 * and helpers, which all share the one device table and debug-window list held here. A 100 ms
 * timer refreshes the enabled commands from the current selection, advances image downloads,
 * closes the search dialog once the search is done, and redraws the list when debug windows
 * change. Selection changes made by this code are fenced by applyingMarks, so the marking handler
 * reacts only to the user's changes. Teardown stops the timer, then resets the helpers in
 * dependency order, and only then empties the list.
 */
#include "manager.h"

#include "about_box.h"
#include "board_inf_dlg.h"
#include "broadcast_thrd.h"
#include "command_icons.h"
#include "config_dialog.h"
#include "debug_launch.h"
#include "device_list_view.h"
#include "form_scale.h"
#include "image_download.h"
#include "ip_search_dlg.h"
#include "iphelp.h"
#include "module_maintenance.h"
#include "prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

// Period of BrdTimer, which drives commandStateUpdate, download progress and the debug-window
// redraw check.
constexpr int kTimerIntervalMs = 100;
constexpr int kStatusPanelWidth = 50;
// Looked up next to the executable by MUsageHelpClick.
const char kHelpFile[] = "Varonelhlp.chm";

} // namespace

TFManager::TFManager(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, const QStringList &arguments,
                     QWidget *parent)
    : QMainWindow(parent), sdk(sdk), prompts(prompts), pause(std::move(pause)),
      ManListview(new DeviceListView(this)), PopupMenu(new QMenu(this)),
      StatusPanel(new QLabel(QStringLiteral("Status"), this)), BrdTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("TFManager"));
    setWindowTitle(QStringLiteral("QX ZER Edidede"));
    setWindowIcon(applicationIcon());
    resize(scaledSize(524, 380));
    setCentralWidget(ManListview);
    // Widths are restored once the list exists, before any rows are added.
    ManListview->restoreColumnWidths();

    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // The popup menu must exist before MainCommands fills it, and mainCommands must exist before
    // commandStateUpdate runs at the end of this constructor.
    mainCommands = std::make_unique<MainCommands>(*this, *PopupMenu);
    const MainCommands &c = *mainCommands;
    c.onTriggered(Command::Broadcast, this, [this] { MBroadcastClick(); });
    c.onTriggered(Command::SearchByIp, this, [this] { MSearchbyIPClick(); });
    c.onTriggered(Command::Exit, this, [this] { MExitClick(); });
    c.onTriggered(Command::SelectAll, this, [this] { MSelectAllClick(); });
    c.onTriggered(Command::Clean, this, [this] { MCleanClick(); });
    c.onTriggered(Command::Help, this, [this] { MUsageHelpClick(); });
    c.onTriggered(Command::About, this, [this] { MAboutClick(); });
    c.onTriggered(Command::Monitor, this, [this] { MMonitorClick(); });
    c.onTriggered(Command::Configuration, this, [this] { MConfigurationClick(); });
    c.onTriggered(Command::ApDownload, this, [this] { MAPDownloadClick(); });
    c.onTriggered(Command::Kernel, this, [this] { MKernelClick(); });
    c.onTriggered(Command::Firmware, this, [this] { MFirmwareClick(); });
    c.onTriggered(Command::FactoryDefault, this, [this] { MAFactoryDefClick(); });
    c.onTriggered(Command::ClearAp, this, [this] { MACleanAPClick(); });
    c.onTriggered(Command::Locate, this, [this] { MLocateClick(); });

    // The status bar shows the hint of the command under the mouse.
    QStatusBar *status = statusBar();
    status->setObjectName(QStringLiteral("StatusBar1"));
    QFont bold = status->font();
    bold.setBold(true);
    status->setFont(bold);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setMinimumWidth(kStatusPanelWidth);
    status->addWidget(StatusPanel);

    // The list reads debugList, a member of this window, to decide which rows to draw in red.
    ManListview->setDebugWindows(&debugList);
    ManListview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ManListview, &QTreeWidget::itemSelectionChanged, this,
            &TFManager::ManListviewSelectItem);
    connect(ManListview, &QTreeWidget::itemClicked, this, &TFManager::ManListviewClick);
    connect(ManListview, &QTreeWidget::itemDoubleClicked, this, [this] { MConfigurationClick(); });
    connect(ManListview, &QWidget::customContextMenuRequested, this, &TFManager::ManListviewPopup);

    // The forms, each created once for the whole run, in this order.
    BoardInfDlg = new TBoardInfDlg(this);
    AboutBox = new TAboutBox(this);
    IPSearchDlg = new TIPSearchDlg(prompts, this);
    // arguments.value(1) is the first argument after the program name, or an empty string when
    // there is none.
    FConfig = new TFConfig(sdk, prompts, this->pause, table, arguments.value(1), this);

    localTables = std::make_unique<Iphelp>();
    debugLauncher = std::make_unique<DebugLauncher>(prompts, this, table, debugList, *localTables);
    connect(debugLauncher.get(), &DebugLauncher::debugWindowsChanged, ManListview->viewport(),
            qOverload<>(&QWidget::update));
    // Both helpers get a callback that reruns the broadcast search. Maintenance shares the
    // downloader's report dialog, so the downloader has to outlive it.
    imageDownloader = std::make_unique<ImageDownloader>(sdk, prompts, this->pause, this, table,
                                                        debugList, [this] { MBroadcastClick(); });
    moduleMaintenance = std::make_unique<ModuleMaintenance>(
        sdk, prompts, this->pause, this, table, debugList, imageDownloader->reportDialog(),
        [this] { MBroadcastClick(); });

    BrdTimer->setObjectName(QStringLiteral("BrdTimer"));
    BrdTimer->setInterval(kTimerIntervalMs);
    connect(BrdTimer, &QTimer::timeout, this, &TFManager::BrdTimerFunc);
    BrdTimer->start();

    // Sets the commands for the still-empty list: with no rows, every selection-dependent command
    // and Select All start disabled.
    commandStateUpdate();
}

TFManager::~TFManager()
{
    FormDestroy();
}

void TFManager::FormDestroy()
{
    BrdTimer->stop();
    // A download ends at its module's next progress report.
    moduleMaintenance.reset();
    imageDownloader.reset();
    // The worker may be waiting for the UI thread (a row, a message box), so
    // keep serving it until it ends.
    if (searchThread) {
        // Polls in 10 ms steps and handles events between the waits.
        while (!searchThread->wait(10))
            QCoreApplication::processEvents();
    }
    // Debug-window programs keep running, and keep the routes they need;
    // their waiters stop before the tables' locks go.
    debugLauncher.reset();
    localTables.reset();
    // Listed modules stay attached: the process ends with the window.
    applyingMarks = true;
    ManListview->clearSelection();
    ManListview->clear();
}

void TFManager::BrdTimerFunc()
{
    // The flag is read with acquire ordering; once it is set, the search dialog is asked to close.
    if (table.searchDone.load(std::memory_order_acquire))
        BoardInfDlg->closeWhenDone();
    commandStateUpdate();
    imageDownloader->tick();
    // The debug list is compared with the copy last drawn, so the viewport is repainted only when
    // a debug window's count or entries change, not on every tick.
    if (debugList.debugCount != drawnDebugList.debugCount ||
        debugList.debugEntries != drawnDebugList.debugEntries) {
        drawnDebugList = debugList;
        ManListview->viewport()->update();
    }
}

void TFManager::commandStateUpdate()
{
    // One pass over the selection ranges, not one look-up per row.
    const std::vector<bool> selected = ManListview->selectedFlags();
    // For example, with three rows and rows 0 and 2 selected, n is 2 and lastSelected is 2. Row
    // 2's entry then decides group A, and Select All stays enabled because 2 differs from 3.
    int n = 0;
    int lastSelected = -1;
    for (size_t row = 0; row < selected.size(); ++row) {
        if (selected[row]) {
            ++n;
            lastSelected = static_cast<int>(row);
        }
    }
    const int rows = static_cast<int>(selected.size());

    // Group A needs a programmable module: the last selected row decides.
    const bool groupA =
        n > 0 && rowProgrammable(
                     table, DeviceListView::entryIndex(*ManListview->topLevelItem(lastSelected)));
    const bool groupB = n > 0;
    const MainCommands &c = *mainCommands;
    for (Command command : {Command::Monitor, Command::ApDownload, Command::ClearAp,
                            Command::FactoryDefault, Command::Firmware})
        c.setEnabled(command, groupA);
    // The popup menu follows group A, so it opens only when the last selected module is
    // programmable.
    autoPopup = groupA;
    for (Command command :
         {Command::Configuration, Command::Locate, Command::Kernel, Command::Clean})
        c.setEnabled(command, groupB);
    // Select All is disabled for an empty list and when every row is already selected.
    c.setEnabled(Command::SelectAll, rows > 0 && n != rows);
}

void TFManager::ManListviewSelectItem()
{
    if (applyingMarks)
        return;
    // A false result from markSelection is shown as the mode-conflict warning.
    if (!markSelection(*ManListview, table, selectionMode)) {
        showModeConflict();
        // The click that follows re-applies the marks; when the message box
        // swallowed it, this does.
        QTimer::singleShot(0, this, &TFManager::ManListviewClick);
    }
}

void TFManager::ManListviewClick()
{
    // applyingMarks stays set while applyMarks changes the selection, so ManListviewSelectItem
    // ignores those changes.
    applyingMarks = true;
    applyMarks(*ManListview);
    applyingMarks = false;
}

void TFManager::ManListviewPopup(const QPoint &position)
{
    // The click that asked for the menu may have just selected the row:
    // decide from the selection as it is now, not as the last tick saw it.
    commandStateUpdate();
    if (autoPopup)
        PopupMenu->popup(ManListview->viewport()->mapToGlobal(position));
}

void TFManager::showModeConflict()
{
    prompts.messageBox(this, QStringLiteral("Error"),
                       QStringLiteral("Tarvolink standard mode and programble mode conflict!"),
                       PromptIcon::Warning);
}

void TFManager::MSelectAllClick()
{
    // Fenced like ManListviewClick, so selecting every row does not run the marking handler; a
    // false result is reported as the mode conflict.
    applyingMarks = true;
    const bool selected = selectAllRows(*ManListview, table, selectionMode);
    applyingMarks = false;
    if (!selected)
        showModeConflict();
}

void TFManager::MCleanClick()
{
    applyingMarks = true;
    clearSelection(*ManListview);
    applyingMarks = false;
}

void TFManager::MUsageHelpClick()
{
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kHelpFile));
    // The warning appears when the file is missing or when opening it through the desktop fails.
    if (!QFileInfo::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        prompts.messageBox(this, QStringLiteral("Help"),
                           QStringLiteral("The help file %1 cannot be opened.").arg(path),
                           PromptIcon::Warning);
}

void TFManager::MAboutClick()
{
    // The about box is created once in the constructor and reused; here it is shown modeless and
    // brought to the front.
    AboutBox->show();
    AboutBox->raise();
    AboutBox->activateWindow();
}

void TFManager::MExitClick()
{
    close();
}
