// qxci search: what a search finds, as a table or JSON.
#include "commands.h"
#include "settings_fields.h"
#include "table_output.h"
#include "targets.h"
#include "text_util.h"
#include "usage_error.h"
#include "value_tables.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace qxcli {

using qxrules::modeTable;
using qxrules::rowOfValue;

namespace {

// Options of the search subcommand. addSearchCommand sets targets.implicitAll before CLI11 binds
// the fields, and run reads them only after parsing.
struct SearchOptions
{
    TargetOptions targets;
    bool json = false;
};

// The identity and versions of one module, with get's field names.
Json searchJson(const Member &m)
{
    // Every record has mac, ip and model, with "unknown" for a model id that is not in the model
    // table. A module whose state could not be read gets only these fields plus error.
    Json out;
    out["mac"] = formatMac(m.reply.mac);
    out["ip"] = dottedAddress(m.reply.ip);
    const ModelRow *model = findModel(m.reply.modelId);
    out["model"] = model ? model->name : "unknown";
    if (!m.state) {
        // The error names the failed step, the status text and the raw status, so a status of -5
        // ends the text with " (-5)".
        out["error"] = "reading " + m.readStep + " failed: " + qxci_strerror(m.readStatus) + " (" +
                       std::to_string(m.readStatus) + ")";
        return out;
    }
    const ModuleState &s = *m.state;
    // The programmable bit of the model id decides whether apId, apVersion and mode are filled;
    // otherwise they are null. apId is also null when the reply carries 0.
    const bool programmable = m.reply.modelId & QXCI_MODEL_PROGRAMMABLE;
    out["name"] = s.name;
    out["netmask"] = dottedAddress(s.shownInterface().netmask);
    out["apName"] = s.ap.name;
    out["apId"] = programmable && m.reply.apId ? Json(m.reply.apId) : Json(nullptr);
    out["apVersion"] = programmable ? Json(apVersionText(s.ap.version)) : Json(nullptr);
    out["kernelVersion"] = kernelVersionText(s.kernel.version);
    out["serialNo"] = s.kernel.serialNo;
    const auto *mode = rowOfValue(modeTable(), uint32_t(s.envMode));
    // mode is also null when envMode has no row in the mode table.
    out["mode"] = programmable && mode ? Json(mode->text) : Json(nullptr);
    out["passwordRequired"] = s.needsPassword();
    return out;
}

std::vector<std::string> tableRow(const Json &j)
{
    // A null or missing field prints "?" in a record with an error, where the value is unknown,
    // and "N/A" otherwise, where it does not apply. apId prints in hex, so 255 becomes "0xff";
    // other non-strings print as their JSON text.
    auto text = [&](const char *key) -> std::string {
        if (!j.contains(key) || j[key].is_null())
            return j.contains("error") ? "?" : "N/A";
        if (j[key].is_string())
            return j[key].get<std::string>();
        if (std::string(key) == "apId") {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", j[key].get<unsigned>());
            return hex;
        }
        return j[key].dump();
    };
    // The eleven cells follow the header order in run, so a change to one must be made to the
    // other.
    return {text("model"),  text("name"),     text("ip"),        text("netmask"),
            text("apName"), text("apId"),     text("apVersion"), text("kernelVersion"),
            text("mac"),    text("serialNo"), text("mode")};
}

int run(const SearchOptions &o)
{
    std::vector<Member> members = selectTargets(o.targets, true);
    Json list = Json::array();
    int status = kExitOk;
    // An unreadable module still gets a record and a row. Its error also goes to stderr and makes
    // the exit status failed.
    for (const auto &m : members) {
        Json j = searchJson(m);
        if (j.contains("error")) {
            std::fprintf(stderr, "qxci: %s %s: %s\n", j["mac"].get<std::string>().c_str(),
                         j["ip"].get<std::string>().c_str(), j["error"].get<std::string>().c_str());
            status = kExitFailed;
        }
        list.push_back(std::move(j));
    }
    if (o.json) {
        printJson(list);
    } else if (list.empty()) {
        std::printf("No module found.\n");
    } else {
        std::vector<std::vector<std::string>> rows;
        for (const auto &j : list)
            rows.push_back(tableRow(j));
        printTable({"Model Name", "Module Name", "IP Address", "Subnet Mask", "AP Name", "AP ID",
                    "AP Version", "Kernel Version", "MAC Address", "Serial No.", "OP Mode"},
                   rows);
    }
    // Finding no module fails, although the text path only prints a notice. Otherwise the status
    // is failed only if some module could not be read.
    return list.empty() ? kExitFailed : status;
}

} // namespace

Command addSearchCommand(CLI::App &app)
{
    // The options live in a shared pointer owned by the returned closure, so the values CLI11
    // writes while parsing are still there when run is called later.
    auto o = std::make_shared<SearchOptions>();
    o->targets.implicitAll = true;
    CLI::App *sub = app.add_subcommand(
        "search", "find the modules on every IPv4 interface that is up and list them");
    addTargetOptions(*sub, o->targets, false);
    sub->add_flag("--json", o->json, "JSON: one record per module");
    return {sub, [o] { return run(*o); }};
}

} // namespace qxcli
