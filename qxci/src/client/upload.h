// Image upload: file checks, the windowed transfer and the module's final
// check. See PROTOCOL.md, "Uploads".
#pragma once

#include "handle.h"

#include "proto/image.h"

namespace qxci::client {

int32_t upload(Handle &h, proto::UploadKind kind, const char *path, const FsInfo *fsInfo);

} // namespace qxci::client
