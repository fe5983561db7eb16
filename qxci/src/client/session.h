// Login and logout of a handle. See PROTOCOL.md, "Login and sessions".
#pragma once

#include "handle.h"

namespace qxci::client {

int32_t login(Handle &h, const char *password);
// After a save or a kernel upload the logout is sent without waiting: the
// module restarts as it comes in. Returns 1 then.
int32_t logout(Handle &h);
// Commits the staged settings; on 1 the session takes nothing but its logout.
int32_t saveAndRestart(Handle &h);

} // namespace qxci::client
