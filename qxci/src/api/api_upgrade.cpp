// Uploads and their settings.
#include "guard.h"

#include "client/upload.h"

#include <algorithm>
#include <cstring>

using namespace qxci;
using client::Handle;
using proto::UploadKind;

namespace {

int32_t upgrade(uint32_t handle, UploadKind kind, const char *path, const FsInfo *fsInfo)
{
    // Every upload kind goes through client::upload under the handle's lock. Within this file,
    // only the web-kernel entry passes a non-null fsInfo.
    return api::withHandle(handle,
                           [&](Handle &h) { return client::upload(h, kind, path, fsInfo); });
}

} // namespace

extern "C" {

int32_t dsc_LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user)
{
    // Stores the callback and its user value on the handle. Because withHandle holds the lock, any
    // call already running on the handle finishes before these change.
    return api::withHandle(handle, [&](Handle &h) {
        h.progress = callback;
        h.progressUser = user;
        return int32_t(QXCI_OK);
    });
}

int32_t dsc_LibSetUpgTimeout(uint32_t handle, int32_t timeout_ms)
{
    // Accepts 1 second to 1 hour in milliseconds. For example, 500 is refused, and 60000 equals
    // the handle's initial value.
    if (timeout_ms < 1000 || timeout_ms > 3600000)
        return QXCI_E_INVALID_ARG;
    return api::withHandle(handle, [&](Handle &h) {
        h.uploadTimeoutMs = timeout_ms;
        return int32_t(QXCI_OK);
    });
}

int32_t dsc_UpgradeAP(uint32_t handle, const char *path)
{
    return upgrade(handle, UploadKind::AP, path, nullptr);
}

int32_t dsc_UpgradeKernel(uint32_t handle, const char *path)
{
    return upgrade(handle, UploadKind::Kernel, path, nullptr);
}

int32_t dsc_Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo)
{
    if (!fsInfo)
        return QXCI_E_INVALID_ARG;
    return upgrade(handle, UploadKind::WebKernel, path, fsInfo);
}

int32_t dsc_GetImageInfo(const char *path, ImageInfo *info)
{
    // Needs no handle, since it only reads the image header from the file. info is written only on
    // success, so it stays untouched on any failure.
    if (!path || !info)
        return QXCI_E_INVALID_ARG;
    return api::guarded([&] {
        proto::ImageHeader h;
        size_t size = 0;
        int32_t rc = client::readImageInfo(path, h, size);
        if (rc != QXCI_OK)
            return rc;
        ImageInfo out{};
        out.type = uint32_t(h.type);
        out.size = uint32_t(size);
        // An AP-only image reports kernel version 0.
        out.kernelVersion = h.type == proto::ImageType::AP ? 0 : h.kernelVersion;
        if (h.carriesAp()) {
            out.flags |= QXCI_IMAGE_FLAG_HAS_AP;
            out.apId = h.apId;
            out.apVersion = h.apVersion;
            // Copies at most the smaller of the two name fields, then forces a zero into the last
            // byte, so an unterminated header name is cut short.
            std::memcpy(out.apName, h.apName, std::min(sizeof out.apName, sizeof h.apName));
            out.apName[sizeof out.apName - 1] = 0;
        }
        *info = out;
        return int32_t(QXCI_OK);
    });
}

int32_t dsc_UpgradeAPKernel(uint32_t handle, const char *path)
{
    return upgrade(handle, UploadKind::Firmware, path, nullptr);
}

} // extern "C"
