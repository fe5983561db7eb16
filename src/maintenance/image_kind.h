// The three kinds of image a module takes, with what differs between them:
// the bar's weight per module, captions, the file dialog's line, the
// failure prefix; the check of a chosen file before any module is touched;
// the AP name a module shows after a download.
#pragma once

#include <QString>

#include <cstdint>

enum class ImageKind : int32_t { Ap = 1, Kernel = 2, Firmware = 3 };

// Progress bar units per module (100 ms each, nominally).
int imageWeight(ImageKind kind);
// Caption of the progress dialog: "Upgrade AP", "Upgrade Kernel", ...
QString progressCaption(ImageKind kind);
// First line of the report of a failed download.
const char *upgradeFailPrefix(ImageKind kind);

// The file dialog's filter lines, and the kind's line among them (from 1).
QString imageFileFilter();
int imageFilterIndex(ImageKind kind);

// The largest image file the library takes: a 128-byte header and a body
// of up to 16 MiB.
inline constexpr qint64 kMaxImageFileSize = 128 + (qint64(16) << 20);

enum class ImageFileCheck {
    Ok,
    Unreadable, // cannot be opened or read
    Empty,
    TooLarge,
    WrongType, // "File type error!"
};

// Checks `path` for a download of `kind`: readable, not empty, not larger
// than the library takes, and for AP and firmware images the magic ("AP" or
// "ap"; "*FRM", case-sensitive). Reads only the magic.
ImageFileCheck checkImageFile(ImageKind kind, const QString &path);

// The message for a failed check of `path`.
QString imageFileCheckText(ImageFileCheck check, const QString &path);

// True when the file starts with "*FRM": a kernel taken from a firmware
// image. False when it cannot be read or is shorter.
bool isFirmwareFormat(const QString &path);

// The AP name a module shows after a download of `path`: the file name with
// everything behind its first "." replaced by "exe" ("exe" appended when it
// has none), cut to 39 characters.
QByteArray downloadedApName(const QString &path);
