// The toolbar and menu images, drawn at start-up: one flat, consistent set
// on a 16-unit grid, so they stay sharp at any size and ship with no files.
#pragma once

#include <QIcon>

// Image indexes shared by menu items and tool buttons.
enum class CommandImage {
    Broadcast = 0,
    SearchByIp = 1,
    Locate = 2,
    Configuration = 3,
    DownloadAp = 4,
    DownloadKernel = 5,
    DownloadFirmware = 6,
    RunDebug = 7,
    Help = 8,
    SelectAll = 9,
    DeselectAll = 10,
    About = 11,
    ClearAp = 12,
};

inline constexpr int kCommandImageCount = 13;

// The image at `index` (0 .. kCommandImageCount-1); a null icon otherwise.
// UI thread only.
QIcon commandIcon(int index);

// The program's own icon (window caption, About box).
QIcon applicationIcon();
