/*
 * Checks an upgrade image before upload in two stages: first the leading magic bytes against the
 * requested kind, then the library's dsc_GetImageInfo, whose reported type must match. Every
 * refusal in checkImage is a UsageError. compareVersions then sets a module's running kernel and
 * AP versions beside the checked image's and builds one text that names each difference.
 */
#include "image_check.h"

#include "text_util.h"
#include "usage_error.h"

#include <cstring>
#include <fstream>

namespace qxcli {

CheckedImage checkImage(const std::string &path, ImageKind kind)
{
    CheckedImage out;
    out.path = path;
    out.kind = kind;
    // The buffer is zeroed so a file shorter than four bytes leaves known bytes; got still guards
    // each comparison.
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError("image " + path + ": cannot be read");
    in.read(magic, sizeof magic);
    const size_t got = size_t(in.gcount());
    const bool apMagic =
        got >= 2 && (std::memcmp(magic, "AP", 2) == 0 || std::memcmp(magic, "ap", 2) == 0);
    // A Kernel download has no required magic here; if such a file starts with the firmware magic,
    // it is marked as a web kernel.
    const bool firmwareMagic = got >= 4 && std::memcmp(magic, "*FRM", 4) == 0;
    if ((kind == ImageKind::AP && !apMagic) || (kind == ImageKind::Firmware && !firmwareMagic))
        throw UsageError("image " + path + ": File type error! (not " +
                         (kind == ImageKind::AP ? "an AP image" : "a firmware image") + ")");
    out.webKernel = kind == ImageKind::Kernel && firmwareMagic;

    int32_t rc = dsc_GetImageInfo(path.c_str(), &out.info);
    if (rc != QXCI_OK)
        throw UsageError("image " + path + ": " + qxci_strerror(rc) + " (" + std::to_string(rc) +
                         ")");
    // This is the library type the image must report. For the Kernel kind it follows webKernel:
    // for example, a *FRM file given as a kernel must report QXCI_IMAGE_FIRMWARE.
    const uint32_t wanted = kind == ImageKind::AP ? QXCI_IMAGE_AP
                            : kind == ImageKind::Kernel
                                ? (out.webKernel ? QXCI_IMAGE_FIRMWARE : QXCI_IMAGE_KERNEL)
                                : QXCI_IMAGE_FIRMWARE;
    if (out.info.type != wanted)
        throw UsageError("image " + path + ": File type error! (an image of another kind)");
    return out;
}

VersionCheck compareVersions(const CheckedImage &image, const KernelInfo &kernel, const ApInfo &ap,
                             uint32_t apId)
{
    VersionCheck c;
    // Appends one part per difference, separated by commas, for example "kernel A (the image has
    // B), AP ...".
    auto differs = [&](const std::string &what, const std::string &runs, const std::string &holds) {
        c.mismatch +=
            (c.mismatch.empty() ? "" : ", ") + what + " " + runs + " (the image has " + holds + ")";
    };
    const ImageInfo &i = image.info;
    // An AP image carries no kernel, so the kernel version is compared only for the Kernel and
    // Firmware kinds.
    const bool kernelPart = image.kind != ImageKind::AP;
    if (kernelPart && kernel.version != i.kernelVersion)
        differs("kernel", kernelVersionText(kernel.version), kernelVersionText(i.kernelVersion));
    // A kernel download takes only the kernel, even from a firmware image.
    const bool apPart = (i.flags & QXCI_IMAGE_FLAG_HAS_AP) && image.kind != ImageKind::Kernel;
    // The AP id counts as well as the version: the same version under another AP id is still a
    // mismatch.
    if (apPart && (ap.version != i.apVersion || apId != i.apId)) {
        char runs[64], holds[64];
        std::snprintf(runs, sizeof runs, "0x%x %s", unsigned(apId),
                      apVersionText(ap.version).c_str());
        std::snprintf(holds, sizeof holds, "0x%x %s", unsigned(i.apId),
                      apVersionText(i.apVersion).c_str());
        differs("AP", runs, holds);
    }
    // The image is up to date exactly when no compared part differed; parts the image does not
    // carry are never compared.
    c.upToDate = c.mismatch.empty();
    return c;
}

} // namespace qxcli
