// The subcommands of qxci. Each adds itself to the application and returns
// what runs it once the command line has been parsed; run() returns the
// exit status (usage_error.h) or throws UsageError.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace qxcli {

struct Command
{
    CLI::App *app = nullptr;
    std::function<int()> run;
};

Command addSearchCommand(CLI::App &app);
Command addGetCommand(CLI::App &app);
Command addSetCommand(CLI::App &app);
Command addUpgradeCommand(CLI::App &app);
Command addResetCommand(CLI::App &app);
Command addClearApCommand(CLI::App &app);
Command addLocateCommand(CLI::App &app);

} // namespace qxcli
