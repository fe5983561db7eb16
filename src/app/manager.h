// The main window: the device table, the list of modules and the commands.
#pragma once

#include "debug_window_list.h"
#include "device_table.h"
#include "main_commands.h"
#include "pause.h"
#include "selection_marks.h"

#include <QMainWindow>

#include <memory>

class BroadcastThrd;
class DebugLauncher;
class DeviceListView;
class DeviceSdk;
class ImageDownloader;
class ModuleMaintenance;
class Iphelp;
class Prompts;
class QLabel;
class QMenu;
class QTimer;
class TAboutBox;
class TBoardInfDlg;
class TFConfig;
class TIPSearchDlg;

class TFManager final : public QMainWindow
{
    Q_OBJECT
public:
    // Every module call goes through `sdk`, every dialog through `prompts`,
    // every fixed wait through `pause`; all three outlive the window.
    // `arguments` are the tool's command-line arguments, program name first.
    TFManager(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, const QStringList &arguments = {},
              QWidget *parent = nullptr);
    ~TFManager() override;

    DeviceTable &deviceTable() { return table; }
    DebugWindowList &debugWindows() { return debugList; }
    const MainCommands &commands() const { return *mainCommands; }
    // The debug-window programs started and their launch records.
    const DebugLauncher &debugLaunches() const { return *debugLauncher; }

    // "&Broadcast Search": clears the previous search's table, runs a new
    // search with its modal dialog, and returns when the dialog has closed.
    void MBroadcastClick();
    // "Search by &IP": asks for an address, then searches there as above.
    void MSearchbyIPClick();
    // "&Configuration": the configuration dialog for the selected modules;
    // after it wrote to them, a broadcast search.
    void MConfigurationClick();
    // "&Run Application / Debug": a debug window for each selected module.
    void MMonitorClick();
    // The downloads, each of which returns when its progress dialog has closed.
    void MAPDownloadClick();
    void MKernelClick();
    void MFirmwareClick();
    // Factory default, clear AP and locate.
    void MAFactoryDefClick();
    void MACleanAPClick();
    void MLocateClick();

    ImageDownloader &downloads() { return *imageDownloader; }

    // Enables the commands that fit the selection; runs on every tick.
    void commandStateUpdate();

    // Whether a right-click on the list opens the popup menu.
    bool popupEnabled() const { return autoPopup; }

private:
    void BrdTimerFunc();
    void FormDestroy();

    // Search commands.
    void startSearch(const QString &caption, const QString &status);
    // Detaches and removes the last search's modules.
    void clearListForSearch();
    // An exception that ended a worker, shown as one from an event handler.
    void showWorkerException(const QString &text);

    // Selection.
    void ManListviewSelectItem();
    void ManListviewClick();
    void ManListviewPopup(const QPoint &position);
    void showModeConflict();

    // The small commands.
    void MSelectAllClick();
    void MCleanClick();
    void MUsageHelpClick();
    void MAboutClick();
    void MExitClick();

    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;

    DeviceTable table;
    DebugWindowList debugList;
    // What the list was last drawn with, to redraw it when a debug window
    // opens or closes.
    DebugWindowList drawnDebugList;
    int selectionMode = kNoSelectionMode;
    bool applyingMarks = false;
    bool autoPopup = false;

    DeviceListView *ManListview;
    QMenu *PopupMenu;
    std::unique_ptr<MainCommands> mainCommands;
    QLabel *StatusPanel;
    QTimer *BrdTimer;
    TBoardInfDlg *BoardInfDlg;
    TAboutBox *AboutBox;
    TIPSearchDlg *IPSearchDlg;
    TFConfig *FConfig;
    std::unique_ptr<BroadcastThrd> searchThread;
    // The workstation's ARP and route tables with their two locks, and the
    // debug-window programs that use them.
    std::unique_ptr<Iphelp> localTables;
    std::unique_ptr<DebugLauncher> debugLauncher;
    // Image downloads with their worker, progress and report; the other
    // maintenance commands, which share the report.
    std::unique_ptr<ImageDownloader> imageDownloader;
    std::unique_ptr<ModuleMaintenance> moduleMaintenance;
};
