// Options that every subcommand acting on modules shares: output, audit
// log, parallel runs, restart wait, login password.
#pragma once

#include "secrets.h"

#include <string>

namespace CLI {
class App;
}

namespace qxcli {

struct FleetOptions
{
    bool json = false;
    std::string logPath;
    size_t parallel = 4;
    int restartTimeoutS = 60;
    int windowMs = 1000;
    PasswordOptions password;
};

// --json, --log, --parallel, --restart-timeout, --password-file; --window
// when withWindow (subcommands without target options).
void addFleetOptions(CLI::App &app, FleetOptions &options, bool withWindow);

} // namespace qxcli
