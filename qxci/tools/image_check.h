// The image file of an upgrade, checked before any upload: the file-type
// rules (an AP image starts with "AP" or "ap", a firmware image with
// "*FRM"; a kernel download takes a kernel image or, as a web kernel, a
// firmware image) and the library's check of the whole file.
#pragma once

#include "qxci_sdk.h"

#include <string>

namespace qxcli {

enum class ImageKind { AP, Kernel, Firmware };

struct CheckedImage
{
    std::string path;
    ImageKind kind = ImageKind::AP;
    bool webKernel = false; // a kernel download of a firmware image
    ImageInfo info{};
};

// Reads and checks the image; a UsageError saying why it is refused.
CheckedImage checkImage(const std::string &path, ImageKind kind);

// What a module runs of the image's content and what the image holds, as
// texts for the result ("kernelVersion", "apVersion", "apId").
struct VersionCheck
{
    bool upToDate = false;
    std::string mismatch; // what differs, when not up to date
};
VersionCheck compareVersions(const CheckedImage &image, const KernelInfo &kernel, const ApInfo &ap,
                             uint32_t apId);

} // namespace qxcli
