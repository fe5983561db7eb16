/*
 * Keeps what differs between the image kinds in one table indexed by kind. It also checks a chosen
 * image file by its size and its leading bytes before any module is touched. Weight, caption and
 * failure prefix come from the kind's row. checkImageFile and isFirmwareFormat read only the
 * leading bytes. downloadedApName derives the name that a module shows from the file name.
 */
#include "image_kind.h"

#include "qxci_sdk.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct KindRow
{
    int weight;
    const char *caption;
    const char *failPrefix;
};

// row() subtracts one, so Ap, Kernel and Firmware (1 to 3) take rows 0 to 2. These rows must stay
// in the enum's order.
constexpr KindRow kKinds[] = {
    {20, "Upgrade AP", "Upgrade AP fail! Error code:"},
    {250, "Upgrade Kernel", "Upgrade Kernel fail! Error code:"},
    {270, "Upgrade Firmware", "Upgrade firmware fail! Error code:"},
};

const KindRow &row(ImageKind kind)
{
    return kKinds[static_cast<int>(kind) - 1];
}

// Gives an empty array when the file cannot be opened. A shorter file gives fewer bytes, and those
// then compare unequal to any magic.
QByteArray readMagic(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(size);
}

} // namespace

int imageWeight(ImageKind kind)
{
    return row(kind).weight;
}

QString progressCaption(ImageKind kind)
{
    return QString::fromLatin1(row(kind).caption);
}

const char *upgradeFailPrefix(ImageKind kind)
{
    return row(kind).failPrefix;
}

QString imageFileFilter()
{
    return QStringLiteral("AP file(*.ap);;Kernal file(*.rom);;Firmware file(*.frm)");
}

// The filter line equals the enum value: Ap 1 is the *.ap line, Kernel 2 is *.rom, Firmware 3 is
// *.frm.
int imageFilterIndex(ImageKind kind)
{
    return static_cast<int>(kind);
}

ImageFileCheck checkImageFile(ImageKind kind, const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    // A directory fails isFile, so it is reported as Unreadable.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return ImageFileCheck::Unreadable;
    const qint64 size = file.size();
    if (size == 0)
        return ImageFileCheck::Empty;
    // The limit is 128 + 16777216 = 16777344 bytes. One byte more gives TooLarge.
    if (size > kMaxImageFileSize)
        return ImageFileCheck::TooLarge;
    switch (kind) {
    case ImageKind::Ap: {
        // Only all upper case or all lower case passes, so "Ap" gives WrongType.
        const QByteArray magic = file.read(2);
        return magic == "AP" || magic == "ap" ? ImageFileCheck::Ok : ImageFileCheck::WrongType;
    }
    case ImageKind::Firmware:
        return file.read(4) == "*FRM" ? ImageFileCheck::Ok : ImageFileCheck::WrongType;
    case ImageKind::Kernel:
        // No bytes are read for a kernel image, so any non-empty file within the limit passes.
        break; // the library tells a wrong kernel file by its result
    }
    return ImageFileCheck::Ok;
}

QString imageFileCheckText(ImageFileCheck check, const QString &path)
{
    switch (check) {
    case ImageFileCheck::Ok:
        break;
    case ImageFileCheck::Unreadable:
        return QStringLiteral("The file %1 cannot be read.").arg(path);
    case ImageFileCheck::Empty:
        return QStringLiteral("The file %1 is empty.").arg(path);
    case ImageFileCheck::TooLarge:
        return QStringLiteral("The file %1 is larger than an image can be (%2 bytes at most).")
            .arg(path)
            .arg(kMaxImageFileSize);
    case ImageFileCheck::WrongType:
        return QStringLiteral("File type error!");
    }
    // Ok has no message, so it gives an empty string.
    return {};
}

bool isFirmwareFormat(const QString &path)
{
    return readMagic(path, 4) == "*FRM";
}

QByteArray downloadedApName(const QString &path)
{
    QByteArray name = QFileInfo(path).fileName().toLatin1();
    // "my.ap.v2" has its first dot at 2 and becomes "my." then "my.exe". "image" has no dot and
    // becomes "imageexe". The result is then cut to QXCI_AP_NAME_SIZE - 1 bytes.
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot + 1);
    name.append("exe");
    return name.left(QXCI_AP_NAME_SIZE - 1);
}
