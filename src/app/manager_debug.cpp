// The debug-window command of the main window.
#include "manager.h"

#include "debug_launch.h"
#include "device_list_view.h"

void TFManager::MMonitorClick()
{
    const std::vector<int32_t> selected = ManListview->selectedEntries();
    debugLauncher->launch(selected);
}
