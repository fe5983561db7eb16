// The configuration command of the main window.
#include "manager.h"

#include "config_dialog.h"
#include "config_opening.h"
#include "device_list_view.h"

// Opens the configuration for the rows selected in the list at the moment of the click.
void TFManager::MConfigurationClick()
{
    const std::vector<int32_t> selected = ManListview->selectedEntries();
    const ConfigOpening opening{sdk, prompts, table, debugList, this};
    // A true result runs a new broadcast search, which first detaches and clears the rows listed
    // now.
    if (::MConfigurationClick(opening, *FConfig, selected))
        MBroadcastClick();
}
