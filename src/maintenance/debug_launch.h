// "&Run Application / Debug": starts the debug-window program for each
// selected module (at most ten open at once), makes a module on another
// subnet reachable while its program runs, keeps the module in the
// debug-window list until the program ends, and cleans up after it.
#pragma once

#include "debug_window_list.h"
#include "waitprocend.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class Iphelp;
class Prompts;
class QWidget;
struct DeviceEntry;
struct DeviceTable;

// One launch record. Records are taken by whichever is free, never by the
// module's table index, and reused once their program has ended.
struct DebugLaunch
{
    int32_t entry = -1; // device-table index; -1 until first used, kept after the end
    pid_t processId = 0;
    std::unique_ptr<WaitProcessEnd> waiter; // null while no program runs under it
};

class DebugLauncher final : public QObject
{
    Q_OBJECT
public:
    // Messages go through `prompts`, modal to `mainWindow`. `table`,
    // `debugWindows` and `tables` outlive the launcher. UI thread only.
    DebugLauncher(Prompts &prompts, QWidget *mainWindow, const DeviceTable &table,
                  DebugWindowList &debugWindows, Iphelp &tables, QObject *parent = nullptr);
    // Stops the waiters (see shutdown()).
    ~DebugLauncher() override;

    // The command for `selected` (entry indexes, in list order).
    void launch(std::span<const int32_t> selected);

    // Asks every waiter to stop and waits for it. The programs keep running
    // and keep their ARP entries and routes (they still need them).
    void shutdown();

    const std::array<DebugLaunch, DebugWindowList::kSlots> &launches() const { return records; }

signals:
    // A module entered or left the debug-window list: its row changes colour.
    void debugWindowsChanged();

private:
    // Warns and returns true when `entry` may not be opened now.
    bool refusedByOpenWindows(int32_t entry, const DeviceEntry &module);
    void launchOne(int32_t entry, const DeviceEntry &module);
    DebugRoute addDebugRoute(const DeviceEntry &module);
    void processEnded(size_t record);

    Prompts &prompts;
    QWidget *mainWindow;
    const DeviceTable &table;
    DebugWindowList &debugWindows;
    Iphelp &tables;
    std::array<DebugLaunch, DebugWindowList::kSlots> records;
    bool permissionTold = false; // the missing right is told once a run
};
