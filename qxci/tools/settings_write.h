// Writes settings to a logged-in module: only what differs, in the order a
// module takes them (name, mode, new password, addresses and IP
// configuration per interface, serial ports, private key, IP report), then
// save and restart when anything was written. The first operation the
// module refuses ends the write without a save: the caller's logout then
// leaves the module with its settings as they were.
#pragma once

#include "module_state.h"

#include <optional>
#include <string>
#include <vector>

namespace qxcli {

// New secrets to write with the settings; never printed.
struct NewSecrets
{
    std::optional<std::string> password;
    std::optional<std::string> privateKey;
};

struct WriteOutcome
{
    bool wrote = false;                // a set operation went out
    bool saved = false;                // the module took the save-and-restart
    std::vector<std::string> failures; // "set netmask: ... (-2)"
};

WriteOutcome writeSettings(uint32_t handle, const ModuleState &current, const ModuleState &desired,
                           const NewSecrets &secrets);

} // namespace qxcli
