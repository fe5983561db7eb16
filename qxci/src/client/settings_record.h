// A module's whole settings record, fetched in one exchange when a read needs
// it and kept on the handle, so that the other reads of that record cost no
// round trip. Any set, login, logout or restart drops it, and so does age.
// See PROTOCOL.md, "Settings, restart and reads".
#pragma once

#include "handle.h"

namespace qxci::client {

// The record is served for this long after it came.
inline constexpr std::chrono::milliseconds kRecordLifetime{2000};

// The record of h's module: the kept one, else fetched. Returns 1 with out
// set, or the failure of the fetch: the module's status, -2 for a silent
// module, -1 for a record that does not decode.
int32_t settingsRecord(Handle &h, const proto::SettingsRecord *&out);

// Forgets the kept record (before anything that may change the settings).
void forgetRecord(Handle &h);

} // namespace qxci::client
