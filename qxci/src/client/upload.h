// Image upload: file checks, the windowed transfer and the module's final
// check. See PROTOCOL.md, "Uploads".
#pragma once

#include "handle.h"

#include "proto/image.h"

namespace qxci::client {

int32_t upload(Handle &h, proto::UploadKind kind, const char *path, const FsInfo *fsInfo);

// Reads and checks a whole image file, as an upload does before it sends,
// plus its body's CRC; 1, -6, -7 or -9.
int32_t readImageInfo(const char *path, proto::ImageHeader &header, size_t &size);

} // namespace qxci::client
