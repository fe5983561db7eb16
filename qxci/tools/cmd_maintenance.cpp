// qxci reset, clear-ap and locate: the short maintenance operations, each
// on many modules at once.
#include "audit_log.h"
#include "commands.h"
#include "fleet_options.h"
#include "fleet_runner.h"
#include "interrupts.h"
#include "login_passwords.h"
#include "module_session.h"
#include "reporter.h"
#include "settings_fields.h"
#include "settings_plan.h"
#include "targets.h"
#include "text_util.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace qxcli {
namespace {

struct MaintenanceOptions
{
    FleetOptions fleet;
    TargetOptions targets;
    bool yes = false;
    // Only clear-ap registers --stop-ap and only locate registers --seconds; the other commands
    // leave the defaults.
    bool stopAp = false; // clear-ap
    int seconds = 10;    // locate
};

// What one operation does to one logged-in (or, for locate, attached)
// module; fills the result's values, returns an error text or "".
using Step = std::function<std::string(uint32_t handle, const Member &m, ModuleResult &r)>;
// What follows a step that succeeded, once the session has ended; the same
// contract.
using Followup = std::function<std::string(const Member &m, ModuleResult &r)>;

// Asks on the terminal before a change to many modules; --yes answers.
void confirm(const MaintenanceOptions &o, const std::string &question)
{
    if (o.yes)
        return;
    // Opens the terminal directly, so the question can be asked even when stdin and stdout are
    // redirected; O_NOCTTY keeps it from becoming the controlling terminal.
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw UsageError(question + " Give --yes to go ahead without a terminal.");
    std::string prompt = question + " [y/N] ";
    (void)!write(fd, prompt.data(), prompt.size());
    char answer[8] = {};
    // Only the first byte read is looked at. An empty line, end of input or any answer not
    // starting with y or Y cancels the command by throwing.
    ssize_t n = read(fd, answer, sizeof answer);
    close(fd);
    if (n <= 0 || (answer[0] != 'y' && answer[0] != 'Y'))
        throw UsageError("cancelled; nothing was done");
}

// Runs one operation on every member in parallel. Per member it reports a start record, opens a
// session (a login or, without login, an attach), runs step, logs out, then runs after. It reports
// one finished record per member and derives the exit status from the reporter.
int runOnEach(const MaintenanceOptions &o, const std::string &operation, bool login,
              const std::vector<Member> &members, const Step &step, const Followup &after = {})
{
    std::vector<LoginPasswords::Need> needs;
    for (const auto &m : members)
        needs.push_back({macOf(m.reply), login && m.state && m.state->needsPassword()});
    // A credentials file is read (and checked) even where no login is needed.
    const LoginPasswords passwords(o.fleet.password, needs);
    AuditLog log;
    if (!o.fleet.logPath.empty())
        log.open(o.fleet.logPath);
    Reporter reporter(operation, o.fleet.json, log);
    // These prefilled results are the starting point of each module's record and of the
    // not-started records written after the run.
    std::vector<ModuleResult> planned;
    for (const auto &m : members) {
        ModuleResult r;
        r.operation = operation;
        r.mac = formatMac(m.reply.mac);
        r.ip = dottedAddress(m.reply.ip);
        planned.push_back(r);
    }
    reporter.expect(planned);
    // On an interrupt, the reporter gets a chance to write what it has before the process ends.
    InterruptWatch watch([&reporter] { reporter.lastWords(); });
    auto outcome = runFleet(members.size(), {o.fleet.parallel, 0, 0}, [&](size_t i) {
        const Member &m = members[i];
        ModuleResult r = planned[i];
        {
            // The timer's scope ends before finished is reported, so the recorded duration covers
            // the session and the followup.
            ResultTimer timer(r);
            // A module whose state could not be read fails without any session being opened.
            if (!m.state) {
                r.error = statusText("reading " + m.readStep, m.readStatus);
            } else {
                r.name = m.state->name;
                reporter.started(r);
                ModuleSession session;
                int32_t rc;
                if (login) {
                    rc = session.open(
                        m.reply, passwords.of(macOf(m.reply), m.state->needsPassword()), r.error);
                } else {
                    rc = session.attach(m.reply, r.error);
                }
                // step runs only when the session was opened; otherwise r.error already holds the
                // open or attach failure.
                if (rc == QXCI_OK)
                    r.error = step(session.handle(), m, r);
                // A module that saved restarts and forgets the session, so
                // the logout's answer tells nothing.
                session.logout();
                // The followup runs only after a successful step and after the logout, for example
                // so reset can wait for the restart.
                if (rc == QXCI_OK && r.error.empty() && after)
                    r.error = after(m, r);
            }
            if (!r.error.empty())
                r.result = "failed";
        }
        reporter.finished(r);
        return !r.failed();
    });
    // Each member whose outcome is false gets a record marked not-started and interrupted.
    for (size_t i = 0; i < members.size(); ++i) {
        if (outcome[i])
            continue;
        ModuleResult r = planned[i];
        if (members[i].state)
            r.name = members[i].state->name;
        r.result = "not-started";
        r.error = "stopped: interrupted";
        reporter.finished(r);
    }
    return exitStatusOf(reporter.finish());
}

Command add(CLI::App &app, const char *name, const char *help,
            const std::function<void(CLI::App &, MaintenanceOptions &)> &extra,
            const std::function<int(const MaintenanceOptions &)> &run)
{
    auto o = std::make_shared<MaintenanceOptions>();
    CLI::App *sub = app.add_subcommand(name, help);
    addTargetOptions(*sub, o->targets);
    addFleetOptions(*sub, o->fleet, false);
    // extra adds the command's own flags; run receives the same shared options once parsing is
    // done.
    extra(*sub, *o);
    return {sub, [o, run] { return run(*o); }};
}

// Waits for a module that took a save to come back (found again by its MAC
// address), reads it, and records every setting that changed; empty on
// success, else why not. A module answers nothing new between the save and
// its restart, so the first state read after the logout is the new one.
std::string comeBackAndRead(const Member &m, ModuleResult &r, std::chrono::seconds timeout)
{
    // One deadline covers every attempt, so a module that comes back but stays unreadable still
    // gives up at the timeout.
    const auto deadline = Clock::now() + timeout;
    std::string why =
        "did not come back within " + std::to_string(timeout.count()) + " s after its restart";
    while (Clock::now() < deadline) {
        // Looks for the module by its MAC address, starting from its old IP address; no reply
        // before the deadline ends the wait with the last reason.
        auto reply = waitForModule(macOf(m.reply), m.reply.ip, deadline);
        if (!reply)
            break;
        // Wraps the reply as a one-member list so readStates can be reused to read it.
        std::vector<Member> one{Member{*reply, std::nullopt, QXCI_OK, {}}};
        readStates(one, 1);
        if (one[0].state) {
            // Records the address the module answered from, which may differ from its address
            // before the restart.
            r.ip = dottedAddress(reply->ip);
            for (const auto &c : differences(*m.state, *one[0].state)) {
                r.oldValues[c.field] = fieldJson(c.field, c.from);
                r.newValues[c.field] = fieldJson(c.field, c.to);
            }
            return {};
        }
        // If the module was found but could not be read, it waits 250 ms and tries again. The
        // message of the last failure is what gets returned at the deadline.
        why = "came back but could not be read: " + statusText(one[0].readStep, one[0].readStatus);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return why;
}

int runReset(const MaintenanceOptions &o)
{
    auto members = selectTargets(o.targets, true);
    // Asks once for all modules before any of them is touched.
    confirm(o, "Reset " + std::to_string(members.size()) +
                   " modules to their factory default settings?");
    const auto timeout = std::chrono::seconds(o.fleet.restartTimeoutS);
    return runOnEach(
        o, "reset", true, members,
        [](uint32_t h, const Member &, ModuleResult &) {
            // A factory default that fails stops the step before the save, so nothing is
            // restarted.
            int32_t rc = dsc_SetToFactoryDefault(h);
            if (rc != QXCI_OK)
                return statusText("set to factory default", rc);
            rc = dsc_SaveAndRestart(h);
            return rc == QXCI_OK ? std::string() : statusText("save and restart", rc);
        },
        [timeout](const Member &m, ModuleResult &r) { return comeBackAndRead(m, r, timeout); });
}

int runClearAp(const MaintenanceOptions &o)
{
    auto members = selectTargets(o.targets, true);
    confirm(o, "Clear the AP of " + std::to_string(members.size()) + " modules?");
    const bool stop = o.stopAp;
    return runOnEach(
        o, "clear-ap", true, members, [stop](uint32_t h, const Member &m, ModuleResult &r) {
            // The old AP name comes from the state read before the session.
            r.oldValues["apName"] = m.state->ap.name;
            if (stop)
                dsc_RunOrStopUserAp(h, 0);
            int32_t rc = dsc_ClearUserAP(h);
            // This status from the clear is taken to mean the AP is still running, and the message
            // points to --stop-ap.
            if (rc == QXCI_E_FIRMWARE)
                return statusText("clear user AP", rc) + ": the AP runs; stop it first (--stop-ap)";
            if (rc != QXCI_OK)
                return statusText("clear user AP", rc);
            r.newValues["apName"] = "";
            rc = dsc_SaveAndRestart(h);
            return rc == QXCI_OK ? std::string() : statusText("save and restart", rc);
        });
}

int runLocate(const MaintenanceOptions &o)
{
    auto members = selectTargets(o.targets, true);
    const auto seconds = std::chrono::seconds(o.seconds);
    std::fprintf(stderr, "locate: the Ready lights flash for %d s\n", o.seconds);
    // Every module flashes at once: all start, then all stop together.
    std::vector<std::string> started(members.size());
    MaintenanceOptions all = o;
    // parallel equals the number of modules, so every module runs at once; it is at least 1 so an
    // empty target list still gives a valid count.
    all.fleet.parallel = std::max<size_t>(members.size(), 1);
    // Counts the modules that have not yet made their start call.
    std::atomic<size_t> waiting{members.size()};
    return runOnEach(all, "locate", false, members,
                     [&](uint32_t h, const Member &, ModuleResult &) {
                         int32_t rc = dsc_Locate(h, 1);
                         // The count drops even when the start fails, so a failed module does not
                         // hold the others back.
                         waiting.fetch_sub(1);
                         if (rc != QXCI_OK)
                             return statusText("locate", rc);
                         // Until the time is up, or an interrupt ends it early.
                         auto until = std::chrono::steady_clock::now() + seconds;
                         // The first loop waits until every module has started or its time is up.
                         // The second waits out the rest of the time unless an interrupt comes.
                         while (waiting.load() > 0 && std::chrono::steady_clock::now() < until)
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         while (!interruptRequested() && std::chrono::steady_clock::now() < until)
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         // The light is switched off even after an interrupt, since the loops
                         // above only shorten the wait.
                         rc = dsc_Locate(h, 0);
                         return rc == QXCI_OK ? std::string() : statusText("stop locating", rc);
                     });
}

} // namespace

Command addResetCommand(CLI::App &app)
{
    return add(
        app, "reset", "restore the factory default settings of the target modules and restart them",
        [](CLI::App &sub, MaintenanceOptions &o) { sub.add_flag("--yes", o.yes, "do not ask"); },
        runReset);
}

Command addClearApCommand(CLI::App &app)
{
    return add(
        app, "clear-ap", "erase the user AP of the target modules and restart them",
        [](CLI::App &sub, MaintenanceOptions &o) {
            sub.add_flag("--yes", o.yes, "do not ask");
            sub.add_flag("--stop-ap", o.stopAp, "stop a running AP first");
        },
        runClearAp);
}

Command addLocateCommand(CLI::App &app)
{
    return add(
        app, "locate", "flash the Ready light of the target modules for a while",
        [](CLI::App &sub, MaintenanceOptions &o) {
            // Accepts 1 to 3600 seconds.
            sub.add_option("--seconds", o.seconds, "how long the lights flash")
                ->check(CLI::Range(1, 3600))
                ->default_val(10);
        },
        runLocate);
}

} // namespace qxcli
