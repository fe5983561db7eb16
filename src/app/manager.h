// The main window: the device table, the list of modules and the commands.
#pragma once

#include "debug_window_list.h"
#include "device_table.h"
#include "pause.h"

#include <QMainWindow>

#include <memory>

class BroadcastThrd;
class DeviceListView;
class DeviceSdk;
class Prompts;
class QAction;
class QTimer;
class TBoardInfDlg;

class TFManager final : public QMainWindow
{
    Q_OBJECT
public:
    // Every module call goes through `sdk`, every dialog through `prompts`,
    // every fixed wait through `pause`; all three outlive the window.
    TFManager(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, QWidget *parent = nullptr);
    ~TFManager() override;

    DeviceTable &deviceTable() { return table; }
    DebugWindowList &debugWindows() { return debugList; }

    // "&Broadcast Search": clears the previous search's table, runs a new
    // search with its modal dialog, and returns when the dialog has closed.
    void MBroadcastClick();

private:
    // Every 100 ms on the UI thread.
    void BrdTimerFunc();
    // Enables the commands that fit the selection.
    void commandStateUpdate();

    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;

    DeviceTable table;
    DebugWindowList debugList;

    DeviceListView *ManListview;
    QAction *MBroadcast;
    QTimer *BrdTimer;
    TBoardInfDlg *BoardInfDlg;
    std::unique_ptr<BroadcastThrd> searchThread;
};
