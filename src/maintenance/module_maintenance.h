// Factory default, clear AP and locate: short commands that act on the
// selected modules one after the other on the UI thread, each with its
// dialog and report.
#pragma once

#include "pause.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

class DeviceSdk;
class Prompts;
class QWidget;
class TClearApDlg;
class TFactDefDlg;
class TLocRepDlg;
class TUpgRepDlg;
struct DebugWindowList;
struct DeviceEntry;
struct DeviceTable;

// First lines of the reports of these commands.
namespace MaintenanceText {
inline constexpr char SetToFactoryDefault[] = "Set to factory default fail! Error code:";
inline constexpr char SaveAndRestart[] = "Save and restart fail! Error code:";
inline constexpr char ClearUserAP[] = "Clear user AP fail! Error code:";
inline constexpr char Locate[] = "Locate server fail! Error code:";
} // namespace MaintenanceText

class ModuleMaintenance final : public QObject
{
    Q_OBJECT
public:
    // Dialogs are modal to `mainWindow`; the factory default borrows the
    // downloads' `report`; `broadcastSearch` is the main window's search
    // command. Everything given outlives this object. UI thread only.
    ModuleMaintenance(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, QWidget *mainWindow,
                      DeviceTable &table, const DebugWindowList &debugWindows, TUpgRepDlg &report,
                      std::function<void()> broadcastSearch);

    // MAFactoryDefClick, MACleanAPClick, MLocateClick for `selected` (entry
    // indexes, in list order).
    void factoryDefault(std::span<const int32_t> selected);
    void clearAp(std::span<const int32_t> selected);
    void locate(std::span<const int32_t> selected);

    // The report text of a refused dsc_ClearUserAP.
    static QString clearApFailText(uint32_t ip, int32_t status);

private:
    // TClearApDlg's OKBtnClick loop.
    void clearModules();
    bool noSelection(std::span<const int32_t> selected);
    // dsc_Locate with its report; a failure marks the module.
    bool setLocating(DeviceEntry &entry, bool on);
    DeviceEntry *entryAt(int32_t index);
    void report(QWidget *owner, const QString &text);

    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;
    QWidget *mainWindow;
    DeviceTable &table;
    const DebugWindowList &debugWindows;
    TUpgRepDlg &UpgRepDlg;
    std::function<void()> broadcastSearch;
    TFactDefDlg *FactDefDlg;
    TClearApDlg *ClearApDlg;
    TLocRepDlg *LocRepDlg;
    std::vector<int32_t> clearing; // the Clear AP command's selection
};
