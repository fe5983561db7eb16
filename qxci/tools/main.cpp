// qxci: finds, reads, configures and upgrades fleets of Tarvolink modules
// through the device SDK library.
#include "commands.h"
#include "usage_error.h"

#include "qx_version.h"
#include "qxci_sdk.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    using namespace qxcli;
    CLI::App app{"qxci: find, read, configure and upgrade fleets of Tarvolink modules.\n"
                 "Exit status: 0 every module succeeded, 1 a module failed, 2 bad usage or "
                 "input (nothing was done), 130 interrupted (SIGINT or SIGTERM: no new "
                 "module is started; a second signal ends at once)."};
    // Exactly one subcommand is required; CLI11 reports none, or more than one, as a parse error.
    app.require_subcommand(1);
    app.set_version_flag("--version",
                         std::string("qxci " QX_VERSION " (libqxci_sdk ") + qxci_version() + ")");
    // Each add*Command registers its subcommand and returns its App and run function; all are
    // built before parse so the subcommands exist when parsing.
    const Command commands[] = {
        addSearchCommand(app), addGetCommand(app),     addSetCommand(app),   addUpgradeCommand(app),
        addResetCommand(app),  addClearApCommand(app), addLocateCommand(app)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        // --help and --version end parsing by throwing CLI::Success; app.exit prints the text and
        // gives the success status.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // app.exit prints the parse error; the status returned is kExitUsage, whatever code CLI11
        // would give.
        app.exit(e);
        return kExitUsage;
    }
    try {
        // Only the subcommand that was parsed runs, and its status becomes the process's.
        for (const auto &c : commands)
            if (c.app->parsed())
                return c.run();
    } catch (const UsageError &e) {
        std::fprintf(stderr, "qxci: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qxci: %s\n", e.what());
        return kExitFailed;
    }
    // Reached only if no registered subcommand reports itself as parsed.
    return kExitUsage;
}
