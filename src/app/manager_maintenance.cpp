// The maintenance commands of the main window: image downloads, factory
// default, clear AP and locate.
#include "manager.h"

#include "device_list_view.h"
#include "image_download.h"
#include "module_maintenance.h"

// Each maintenance command reads the current list selection at the moment of the click and passes
// it on unchanged; the helper decides what an empty selection does.
void TFManager::MAPDownloadClick()
{
    imageDownloader->download(ImageKind::Ap, ManListview->selectedEntries());
}

void TFManager::MKernelClick()
{
    imageDownloader->download(ImageKind::Kernel, ManListview->selectedEntries());
}

// Firmware differs from the AP and kernel downloads only by the image kind passed.
void TFManager::MFirmwareClick()
{
    imageDownloader->download(ImageKind::Firmware, ManListview->selectedEntries());
}

void TFManager::MAFactoryDefClick()
{
    moduleMaintenance->factoryDefault(ManListview->selectedEntries());
}

void TFManager::MACleanAPClick()
{
    moduleMaintenance->clearAp(ManListview->selectedEntries());
}

void TFManager::MLocateClick()
{
    moduleMaintenance->locate(ManListview->selectedEntries());
}
