// "&Configuration": checks that the selected modules can be configured
// together, proves the password of each module with a new kernel, then
// loads the dialog and runs it modally. UI thread only.
#pragma once

#include <cstdint>
#include <span>

class DeviceSdk;
class Prompts;
class QWidget;
class TFConfig;
struct DebugWindowList;
struct DeviceTable;

struct ConfigOpening
{
    DeviceSdk &sdk;
    Prompts &prompts;
    DeviceTable &table;
    const DebugWindowList &debugWindows;
    QWidget *mainWindow; // owner of the selection messages
};

// `selected`: device-table rows of the selected list items, in list order.
// Returns true when the dialog wrote to the modules (the caller then runs
// its broadcast search).
bool MConfigurationClick(const ConfigOpening &opening, TFConfig &dialog,
                         std::span<const int32_t> selected);
