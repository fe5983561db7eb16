/*
 * Registers the shared fleet options on a CLI11 subcommand and binds each option to a field of
 * FleetOptions, so parsing fills that struct directly. CLI11 checks the ranges at parse time.
 */
#include "fleet_options.h"

#include <CLI/CLI.hpp>

namespace qxcli {

void addFleetOptions(CLI::App &app, FleetOptions &o, bool withWindow)
{
    app.add_flag("--json", o.json, "print one JSON result record per module at the end");
    app.add_option("--log", o.logPath,
                   "append JSON Lines audit records to this file: one before a module is "
                   "touched, one with its result");
    // A value outside 1 to 64 is a parse error; it is not clamped to the range.
    app.add_option("--parallel", o.parallel, "modules worked on at once")
        ->check(CLI::Range(1, 64))
        ->default_val(4);
    app.add_option("--restart-timeout", o.restartTimeoutS,
                   "seconds a module may take to come back after its restart")
        ->check(CLI::Range(1, 3600))
        ->default_val(60);
    // --window is only registered when asked for; otherwise windowMs keeps its default of 1000.
    if (withWindow)
        app.add_option("--window", o.windowMs, "listening window of the search in ms")
            ->check(CLI::Range(100, 60000))
            ->default_val(1000);
    addPasswordOptions(app, o.password);
}

} // namespace qxcli
