// qxci set --file F: writes the settings of a file to the modules it names,
// checks every value and the addresses of all modules first, and reads every
// written value back.
#include "audit_log.h"
#include "commands.h"
#include "fleet_options.h"
#include "fleet_runner.h"
#include "interrupts.h"
#include "login_passwords.h"
#include "module_session.h"
#include "reporter.h"
#include "retry_report.h"
#include "settings_conflicts.h"
#include "settings_fields.h"
#include "settings_file.h"
#include "settings_plan.h"
#include "settings_write.h"
#include "table_output.h"
#include "targets.h"
#include "text_util.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace qxcli {
namespace {

using std::chrono::milliseconds;

// The pause between read-back attempts, so that a module that is still restarting is not polled in
// a tight loop.
constexpr milliseconds kReadBackPause{250};

// Options of set. A new password or private key is asked for when either its flag or its file
// option is given.
struct SetOptions
{
    FleetOptions fleet;
    std::string file;
    bool dryRun = false;
    bool newPassword = false;
    std::string newPasswordFile;
    bool newPrivateKey = false;
    std::string privateKeyFile;
    std::string retryReport;
};

// One module of the settings file on its way through run: it is found on the network, read and
// planned, then written and read back.
struct Job
{
    // Points into run's records. That vector is not changed after the jobs are built, so the
    // pointer stays valid.
    const SettingsRecord *record = nullptr;
    Member member;
    // The state to write, from planSettings. changes lists each field where it differs from the
    // state that was read.
    ModuleState desired;
    std::vector<Change> changes;
};

// A new secret from its file, its environment variable, or typed twice.
std::string newSecret(const std::string &file, const char *env, size_t maxLength,
                      const std::string &what)
{
    // A file wins over the environment variable, and both win over the prompt. A variable longer
    // than maxLength is refused at once. A typed secret is refused when no terminal answers, when
    // the two entries differ, or when it is longer than maxLength.
    if (!file.empty())
        return readSecretFile(file, maxLength, what);
    if (const char *text = std::getenv(env)) {
        if (std::string(text).size() > maxLength)
            throw UsageError(std::string(env) + " is longer than " + std::to_string(maxLength) +
                             " characters");
        return text;
    }
    auto first = promptSecret("New " + what + ": ");
    if (!first)
        throw UsageError("the new " + what + " needs a file, $" + env + " or a terminal");
    auto again = promptSecret("Confirm the new " + what + ": ");
    if (!again || *again != *first)
        throw UsageError("Please re-type your new " + what + ".");
    if (first->size() > maxLength)
        throw UsageError("the new " + what + " is longer than " + std::to_string(maxLength) +
                         " characters");
    return *first;
}

Json changesJson(const std::vector<Change> &changes, bool from)
{
    // Holds the old (from) or new (to) value of each changed field, keyed by field name and
    // converted by fieldJson. No changes give an empty object.
    Json out = Json::object();
    for (const auto &c : changes)
        out[c.field] = fieldJson(c.field, from ? c.from : c.to);
    return out;
}

void printDryRun(const std::vector<Job> &jobs, bool json)
{
    // In JSON every job is listed, and one without changes has empty old and new objects. In text
    // such a job prints "no change"; the others print a count, such as "2 changes", then one line
    // per field. state is set for every job, since run returns before a dry run when any module
    // was unreadable.
    Json list = Json::array();
    for (const auto &j : jobs) {
        const std::string label = formatMac(j.member.reply.mac) + " " +
                                  dottedAddress(j.member.reply.ip) + " (" + j.member.state->name +
                                  ")";
        if (json) {
            list.push_back({{"mac", formatMac(j.member.reply.mac)},
                            {"ip", dottedAddress(j.member.reply.ip)},
                            {"name", j.member.state->name},
                            {"old", changesJson(j.changes, true)},
                            {"new", changesJson(j.changes, false)}});
            continue;
        }
        if (j.changes.empty()) {
            std::printf("%s: no change\n", label.c_str());
            continue;
        }
        std::printf("%s: %zu change%s\n", label.c_str(), j.changes.size(),
                    j.changes.size() == 1 ? "" : "s");
        for (const auto &c : j.changes)
            std::printf("  %s: \"%s\" -> \"%s\"\n", c.field.c_str(), c.from.c_str(), c.to.c_str());
    }
    if (json)
        printJson(list);
}

// Waits for the module to come back and read every written value back;
// empty on success, else why not.
std::string readBack(const Job &job, Clock::time_point deadline)
{
    // Read back waits for the module after its restart. A desired static address is where the
    // module will answer; otherwise it is looked for at the address it had.
    const uint32_t hint = job.desired.shownInterface().ipConfig == QXCI_IPCONFIG_STATIC
                              ? job.desired.shownInterface().ip
                              : job.member.reply.ip;
    // This text is returned unchanged when no reply comes before the deadline or no read of the
    // restarted module succeeds.
    std::string why = "did not come back after its restart";
    while (Clock::now() < deadline) {
        auto reply = waitForModule(macOf(job.member.reply), hint, deadline);
        if (!reply)
            break;
        Member back{*reply, std::nullopt, QXCI_OK, {}};
        std::vector<Member> one{back};
        readStates(one, 1);
        if (one[0].state) {
            why.clear();
            // differences runs from desired to read, so c.from is the written value and c.to is
            // what the module holds. Fields that differ but were not written are ignored.
            for (const auto &c : differences(job.desired, *one[0].state)) {
                for (const auto &written : job.changes)
                    if (written.field == c.field)
                        why += (why.empty() ? "" : "; ") + c.field + " reads back \"" + c.to +
                               "\", not \"" + c.from + "\"";
            }
            // A mismatch is kept as the reason and the module is asked again until the deadline,
            // so the last mismatch seen is what gets reported.
            if (why.empty())
                return why;
        }
        // Perhaps still the module before its restart: ask again.
        std::this_thread::sleep_for(kReadBackPause);
    }
    return why;
}

// Keeps the records of the modules to retry.
void keepRetried(std::vector<SettingsRecord> &records, const std::vector<std::string> &macs)
{
    // A record stays only if its MAC equals one parsed from the report's list. With three records
    // and a report that names one of them, one record remains.
    std::erase_if(records, [&](const SettingsRecord &r) {
        return std::none_of(macs.begin(), macs.end(),
                            [&](const std::string &mac) { return parseMac(mac) == r.mac; });
    });
}

// Checks everything before writing anything. File problems, modules that were not found,
// unreadable modules, invalid plans and address conflicts are all handled before the first write.
// Then the secrets are asked for, and each module is written, saved and read back in parallel.
int run(const SetOptions &o)
{
    std::vector<InputProblem> problems;
    std::vector<SettingsRecord> records = readSettingsFile(o.file, problems);
    auto refuse = [&] { refuseInput("nothing was written; the settings file", problems); };
    if (!problems.empty())
        refuse();
    // Retry filtering happens before the search, so only the modules that failed earlier must
    // answer.
    if (!o.retryReport.empty())
        keepRetried(records, retryTargets(o.retryReport, "set"));
    // An empty file is a usage error. An empty retry set is a success with nothing to do, printing
    // "[]" for JSON output.
    if (records.empty()) {
        if (o.retryReport.empty())
            throw UsageError(o.file + ": no module in the file");
        std::fprintf(stderr, "set: no failed module of %s in %s\n", o.file.c_str(),
                     o.retryReport.c_str());
        if (o.fleet.json)
            std::printf("[]\n");
        return kExitOk;
    }

    // Every module of the file must answer; then every value is checked.
    SearchResult found = searchNetwork(o.fleet.windowMs, 2);
    std::vector<Job> jobs;
    for (const auto &r : records) {
        auto hit = std::find_if(found.modules.begin(), found.modules.end(),
                                [&](const SearchReply &m) { return macOf(m) == r.mac; });
        // A module that is not on the network becomes a problem tied to the record's place in the
        // file. The loop goes on, so all missing modules are reported together.
        if (hit == found.modules.end()) {
            problems.push_back({r.where, "mac", "module " + r.macText + " not found"});
            continue;
        }
        Job j;
        j.record = &r;
        j.member.reply = *hit;
        jobs.push_back(std::move(j));
    }
    if (!problems.empty())
        refuse();
    std::vector<Member> members;
    for (const auto &j : jobs)
        members.push_back(j.member);
    // members keeps the order of jobs, so after reading, index i matches again and the states are
    // copied back.
    readStates(members, 16);
    std::vector<std::string> unreadable;
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].member = members[i];
        if (!members[i].state) {
            unreadable.push_back(jobs[i].record->where + ": " + jobs[i].record->macText +
                                 ": reading " + members[i].readStep +
                                 " failed: " + qxci_strerror(members[i].readStatus));
            continue;
        }
        // planSettings reports invalid values into problems. differences then lists the fields
        // that would change.
        if (auto d = planSettings(*jobs[i].record, *members[i].state, problems)) {
            jobs[i].desired = *d;
            jobs[i].changes = differences(*members[i].state, *d);
        }
    }
    // Address conflicts need a current and a desired state for every module, so they are looked
    // for only once every module was read and planned.
    if (problems.empty() && unreadable.empty()) {
        std::vector<PlannedModule> planned;
        for (const auto &j : jobs)
            planned.push_back({j.record, &*j.member.state, &j.desired});
        findAddressConflicts(planned, found.modules, problems);
    }
    // Input problems are reported before unreadable modules.
    if (!problems.empty())
        refuse();
    if (!unreadable.empty()) {
        for (const auto &u : unreadable)
            std::fprintf(stderr, "qxci: %s\n", u.c_str());
        std::fprintf(stderr, "qxci: nothing was written\n");
        return kExitFailed;
    }
    // A dry run ends before any secret is asked for and before any login.
    if (o.dryRun) {
        printDryRun(jobs, o.fleet.json);
        return kExitOk;
    }

    // One new password and one new private key serve every module.
    NewSecrets secrets;
    if (o.newPassword || !o.newPasswordFile.empty())
        secrets.password =
            newSecret(o.newPasswordFile, "QXCI_NEW_PASSWORD", kMaxPassword, "password");
    if (o.newPrivateKey || !o.privateKeyFile.empty())
        secrets.privateKey =
            newSecret(o.privateKeyFile, "QXCI_PRIVATE_KEY", kMaxPrivateKey, "private key");
    std::vector<LoginPasswords::Need> needs;
    PasswordMap own;
    for (const auto &j : jobs) {
        needs.push_back({j.record->mac, j.member.state->needsPassword()});
        if (j.record->password)
            own[j.record->mac] = *j.record->password;
    }
    const LoginPasswords passwords(o.fleet.password, needs, std::move(own));

    AuditLog log;
    if (!o.fleet.logPath.empty())
        log.open(o.fleet.logPath);
    Reporter reporter("set", o.fleet.json, log);
    // With a secret to write, a module with no field changes is still written.
    const bool writesSecrets = secrets.password || secrets.privateKey;
    std::vector<ModuleResult> planned;
    for (const auto &j : jobs) {
        ModuleResult r;
        r.operation = "set";
        r.mac = formatMac(j.member.reply.mac);
        r.ip = dottedAddress(j.member.reply.ip);
        r.name = j.member.state->name;
        planned.push_back(r);
    }
    reporter.expect(planned);
    InterruptWatch watch([&reporter] { reporter.lastWords(); });
    // The two zeros sit where upgrade passes its canary count and failure limit, so here neither
    // applies.
    auto outcome = runFleet(jobs.size(), {o.fleet.parallel, 0, 0}, [&](size_t i) {
        const Job &j = jobs[i];
        const ModuleState &cur = *j.member.state;
        ModuleResult r = planned[i];
        r.oldValues = changesJson(j.changes, true);
        r.newValues = changesJson(j.changes, false);
        // Secrets appear in the report only as "(changed)", never as their text.
        if (secrets.password)
            r.newValues["password"] = "(changed)";
        if (secrets.privateKey)
            r.newValues["privateKey"] = "(changed)";
        {
            ResultTimer timer(r);
            // With nothing to write, the module is not logged into and the result carries "no
            // change".
            if (j.changes.empty() && !writesSecrets) {
                r.error = "no change";
            } else {
                reporter.started(r);
                const std::string pw = passwords.of(j.record->mac, cur.needsPassword());
                ModuleSession session;
                std::string error;
                WriteOutcome w;
                if (session.open(j.member.reply, pw, error) == QXCI_OK)
                    w = writeSettings(session.handle(), cur, j.desired, secrets);
                else
                    w.failures.push_back(error);
                // The session is closed before the read back, which waits for the module's
                // restart.
                session.logout();
                if (w.saved) {
                    std::string why =
                        readBack(j, Clock::now() + std::chrono::seconds(o.fleet.restartTimeoutS));
                    if (!why.empty())
                        w.failures.push_back(why);
                }
                // Without a save, the new values are cleared so that the report does not show
                // changes the module did not get.
                if (!w.saved)
                    r.newValues = Json::object(); // nothing changed on the module
                // All failures, including a read-back mismatch, are joined into one error with ";
                // ", and any error makes the result failed.
                for (const auto &f : w.failures)
                    r.error += (r.error.empty() ? "" : "; ") + f;
                if (!r.error.empty())
                    r.result = "failed";
            }
        }
        reporter.finished(r);
        return !r.failed();
    });
    // Jobs without an outcome never started. With no canary and no limit here, they are reported
    // as interrupted.
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (outcome[i])
            continue;
        ModuleResult r = planned[i];
        r.result = "not-started";
        r.error = "stopped: interrupted";
        reporter.finished(r);
    }
    return exitStatusOf(reporter.finish());
}

} // namespace

Command addSetCommand(CLI::App &app)
{
    // The options are shared with the returned closure, so the values CLI11 parses reach run.
    auto o = std::make_shared<SetOptions>();
    CLI::App *sub = app.add_subcommand(
        "set", "write the settings of a file (JSON or CSV, one record per module by MAC "
               "address, the fields of `get`) to the modules it names");
    sub->add_option("--file", o->file, "the settings file")->required();
    sub->add_flag("--dry-run", o->dryRun, "print per module what would change, and change nothing");
    sub->add_flag("--new-password", o->newPassword,
                  "also give every module a new login password (--new-password-file, "
                  "$QXCI_NEW_PASSWORD or typed twice)");
    sub->add_option("--new-password-file", o->newPasswordFile, "the new login password");
    sub->add_flag("--new-private-key", o->newPrivateKey,
                  "also give every module a new private key (--private-key-file, "
                  "$QXCI_PRIVATE_KEY or typed twice; empty removes it)");
    sub->add_option("--private-key-file", o->privateKeyFile, "the new private key");
    sub->add_option("--retry-failed", o->retryReport,
                    "only the modules of the file that failed, were not started or were "
                    "interrupted in this earlier report (--json output or --log file)");
    addFleetOptions(*sub, o->fleet, true);
    return {sub, [o] { return run(*o); }};
}

} // namespace qxcli
