// qxci get: every setting of the target modules, as JSON or CSV.
#include "commands.h"
#include "csv_file.h"
#include "settings_fields.h"
#include "table_output.h"
#include "targets.h"
#include "text_util.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qxcli {
namespace {

struct GetOptions
{
    TargetOptions targets;
    bool csv = false;
};

int run(const GetOptions &o)
{
    // Members whose state could not be read have no state and carry the step and status that
    // failed.
    std::vector<Member> members = selectTargets(o.targets, true);
    int status = kExitOk;
    // The largest port count among readable modules sets the CSV columns, so every row has the
    // same width.
    size_t ports = 0;
    for (const auto &m : members) {
        if (m.state) {
            ports = std::max(ports, m.state->ports.size());
            continue;
        }
        // An unreadable module is reported on stderr and makes the exit status failed, but the
        // other modules are still printed.
        std::fprintf(stderr, "qxci: %s %s: reading %s failed: %s (%d)\n",
                     formatMac(m.reply.mac).c_str(), dottedAddress(m.reply.ip).c_str(),
                     m.readStep.c_str(), qxci_strerror(m.readStatus), m.readStatus);
        status = kExitFailed;
    }
    if (o.csv) {
        // The whole CSV is built in one string and written with a single fputs.
        std::string out = csvLine(settingsCsvHeader(ports));
        for (const auto &m : members)
            if (m.state)
                out += csvLine(settingsCsvRow(*m.state, ports));
        std::fputs(out.c_str(), stdout);
    } else {
        // The JSON output is always an array, empty when no module could be read.
        Json list = Json::array();
        for (const auto &m : members)
            if (m.state)
                list.push_back(settingsJson(*m.state));
        printJson(list);
    }
    return status;
}

} // namespace

Command addGetCommand(CLI::App &app)
{
    // Shared so the options that CLI fills while parsing are still alive when the returned
    // callback runs.
    auto o = std::make_shared<GetOptions>();
    CLI::App *sub = app.add_subcommand(
        "get", "print every setting of the target modules (JSON; --csv: one line per module)");
    addTargetOptions(*sub, o->targets);
    sub->add_flag("--csv", o->csv, "CSV with a header line instead of JSON");
    return {sub, [o] { return run(*o); }};
}

} // namespace qxcli
