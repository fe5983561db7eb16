// Login and logout of a handle. See PROTOCOL.md, "Login and sessions".
#pragma once

#include "handle.h"

namespace qxci::client {

int32_t login(Handle &h, const char *password);
int32_t logout(Handle &h);

} // namespace qxci::client
