// qxci upgrade: an image into many modules, a bounded number at once,
// canary modules first; every module's new version is checked after its
// restart. A failed or stopped upload leaves the module with its old image
// and its AP running again; an interrupt starts no new upload and stops
// those still sending (interrupts.h).
#include "audit_log.h"
#include "commands.h"
#include "file_digest.h"
#include "fleet_options.h"
#include "fleet_runner.h"
#include "image_check.h"
#include "interrupts.h"
#include "login_passwords.h"
#include "module_session.h"
#include "reporter.h"
#include "retry_report.h"
#include "settings_fields.h"
#include "targets.h"
#include "text_util.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace qxcli {
namespace {

using std::chrono::milliseconds;

// The pause between version polls while a module restarts.
constexpr milliseconds kVersionPollPause{250};
// 85 seconds: the upload timeout for firmware images when --upload-timeout is not given.
constexpr int32_t kFirmwareUploadTimeoutMs = 85000;

// run takes a copy of these options because --retry-failed replaces targets.targets.
struct UpgradeOptions
{
    FleetOptions fleet;
    TargetOptions targets;
    std::string image;
    ImageKind kind = ImageKind::AP;
    size_t canary = 0;
    size_t maxFailures = 0;
    bool onlyOutdated = false;
    std::string retryReport;
    int uploadTimeoutS = 0;
};

// The uploads of this run: the progress callback reaches the reporter
// through them (the callback's user value is the module's index).
struct Uploads
{
    // The progress callback gets only a 32-bit user value. It carries the module's index, which
    // looks up the MAC key and the reporter here.
    Reporter *reporter = nullptr;
    std::vector<std::string> keys;
};
// Stored with release before the fleet starts and cleared after it ends. The callback's acquire
// load therefore sees keys fully filled in.
std::atomic<const Uploads *> g_uploads{nullptr};

int32_t onProgress(uint32_t, uint32_t done, uint32_t total, uint32_t user)
{
    // The first argument is not used, and an index outside keys reports no progress.
    const Uploads *u = g_uploads.load(std::memory_order_acquire);
    if (u && user < u->keys.size())
        u->reporter->uploadProgress(u->keys[user], done, total);
    // An interrupt abandons the upload: the module keeps its old image.
    return interruptRequested() ? 0 : 1;
}

Json versionsJson(const CheckedImage &image, const KernelInfo &kernel, const ApInfo &ap,
                  uint32_t apId)
{
    // Only the versions the image touches: an AP image gives the AP fields, a kernel image the
    // kernel version, and a firmware image both.
    Json j = Json::object();
    if (image.kind != ImageKind::AP)
        j["kernelVersion"] = kernelVersionText(kernel.version);
    if (image.kind != ImageKind::Kernel) {
        j["apName"] = ap.name;
        j["apId"] = apId;
        j["apVersion"] = apVersionText(ap.version);
    }
    return j;
}

// Stops the user AP, then uploads.
int32_t upload(uint32_t h, const CheckedImage &image)
{
    // Only the upload's status is returned; an unknown kind gives QXCI_E_INVALID_ARG. A web kernel
    // upload reads the filesystem info first.
    const char *path = image.path.c_str();
    dsc_RunOrStopUserAp(h, 0);
    switch (image.kind) {
    case ImageKind::AP:
        return dsc_UpgradeAP(h, path);
    case ImageKind::Kernel:
        if (image.webKernel) {
            FsInfo fs{};
            dsc_GetFsInfo(h, &fs);
            return dsc_Upgrade_WebKernel(h, path, &fs);
        }
        return dsc_UpgradeKernel(h, path);
    case ImageKind::Firmware:
        return dsc_UpgradeAPKernel(h, path);
    }
    return QXCI_E_INVALID_ARG;
}

// Waits for the module to come back and report the image's version; empty
// on success, else why not.
std::string verify(const Member &m, const CheckedImage &image, Clock::time_point deadline,
                   Json &newValues)
{
    // Verify looks for the module at its old address. Each answer is attached, read and detached
    // again. newValues takes the versions of each good read, so a mismatch still reports what the
    // module came back with.
    std::string why = "did not come back after its restart";
    while (Clock::now() < deadline) {
        auto reply = waitForModule(macOf(m.reply), m.reply.ip, deadline);
        if (!reply)
            break;
        uint32_t h = 0;
        KernelInfo kernel{};
        ApInfo ap{};
        std::string step;
        int32_t rc = dsc_Attach(&*reply, &h);
        if (rc == QXCI_OK)
            rc = readVersions(h, kernel, ap, step);
        if (h)
            dsc_Detach(h);
        if (rc == QXCI_OK) {
            // The name is forced to end inside its buffer before it is used as text.
            ap.name[sizeof ap.name - 1] = 0;
            newValues = versionsJson(image, kernel, ap, reply->apId);
            VersionCheck c = compareVersions(image, kernel, ap, reply->apId);
            // Only an up-to-date module ends the poll. A mismatch may be the old image still
            // running, so it is asked again until the deadline.
            if (c.upToDate)
                return {};
            why = "came back with " + c.mismatch;
        }
        // Perhaps still the module before its restart: ask again.
        std::this_thread::sleep_for(kVersionPollPause);
    }
    return why;
}

// After a failed or stopped upload into a module that held an AP before:
// the module kept its old image, so its AP is started again. What to add to
// the error.
std::string restartAp(uint32_t h, const Member &m)
{
    // Nothing is done when the module could not be read or had no AP name. Otherwise the returned
    // text begins with "; " so it can follow the upload error.
    if (!m.state || m.state->ap.name[0] == 0)
        return {};
    const int32_t rc = dsc_RunOrStopUserAp(h, 1);
    if (rc != QXCI_OK)
        return "; " + statusText("starting its AP again", rc) + ": the AP stays stopped";
    return "; the old image is kept and its AP runs again";
}

int run(UpgradeOptions o)
{
    const CheckedImage image = checkImage(o.image, o.kind);
    if (!o.retryReport.empty()) {
        // --retry-failed supplies the targets, so explicit targets or --all are refused.
        if (!o.targets.targets.empty() || o.targets.all)
            throw UsageError("--retry-failed takes its modules from the report: give no "
                             "targets and no --all");
        o.targets.targets = retryTargets(o.retryReport, "upgrade");
        // A report with no failed module is a success, printing "[]" for JSON output.
        if (o.targets.targets.empty()) {
            std::fprintf(stderr, "upgrade: no failed module in %s\n", o.retryReport.c_str());
            if (o.fleet.json)
                std::printf("[]\n");
            return kExitOk;
        }
    }
    std::vector<Member> members = selectTargets(o.targets, true);

    AuditLog log;
    if (!o.fleet.logPath.empty())
        log.open(o.fleet.logPath);
    RunInfo runInfo = RunInfo::current();
    // The log records the image by file name and digest, so "/srv/img/ap.bin" is logged as
    // "ap.bin". A digest that cannot be computed is logged as empty.
    const size_t slash = image.path.find_last_of('/');
    runInfo.image = {
        {"file", slash == std::string::npos ? image.path : image.path.substr(slash + 1)},
        {"sha256", sha256OfFile(image.path).value_or("")}};
    log.setRun(runInfo);
    Reporter reporter("upgrade", o.fleet.json, log);
    auto baseResult = [](const Member &m) {
        ModuleResult r;
        r.operation = "upgrade";
        r.mac = formatMac(m.reply.mac);
        r.ip = dottedAddress(m.reply.ip);
        if (m.state)
            r.name = m.state->name;
        return r;
    };

    // Modules that cannot be read are failures; up-to-date ones are skipped
    // with --only-outdated. The others are uploaded to.
    std::vector<const Member *> work;
    // Unreadable modules are reported as failed, and up-to-date ones as skipped, right away and
    // outside the fleet. The canary count and failure limit therefore apply only to modules in
    // work.
    for (const auto &m : members) {
        if (!m.state) {
            ModuleResult r = baseResult(m);
            r.result = "failed";
            r.error = statusText("reading " + m.readStep, m.readStatus);
            reporter.finished(r);
            continue;
        }
        const VersionCheck c = compareVersions(image, m.state->kernel, m.state->ap, m.reply.apId);
        if (o.onlyOutdated && c.upToDate) {
            ModuleResult r = baseResult(m);
            r.result = "skipped";
            r.error = "already runs the image's version";
            r.oldValues = versionsJson(image, m.state->kernel, m.state->ap, m.reply.apId);
            reporter.finished(r);
            continue;
        }
        work.push_back(&m);
    }

    std::vector<LoginPasswords::Need> needs;
    for (const Member *m : work)
        needs.push_back({macOf(m->reply), m->state->needsPassword()});
    const LoginPasswords passwords(o.fleet.password, needs);

    Uploads uploads{&reporter, {}};
    for (const Member *m : work)
        uploads.keys.push_back(formatMac(m->reply.mac));
    g_uploads.store(&uploads, std::memory_order_release);
    // Explicit seconds win, so 120 becomes 120000 ms. Firmware falls back to 85000 ms. A value of
    // 0 leaves the library's timeout, since the timeout is then never set.
    const int32_t timeoutMs = o.uploadTimeoutS                ? o.uploadTimeoutS * 1000
                              : o.kind == ImageKind::Firmware ? kFirmwareUploadTimeoutMs
                                                              : 0;

    std::vector<ModuleResult> planned;
    for (const Member *m : work)
        planned.push_back(baseResult(*m));
    reporter.expect(planned);
    InterruptWatch watch([&reporter] { reporter.lastWords(); });
    auto outcome =
        runFleet(work.size(), {o.fleet.parallel, o.canary, o.maxFailures}, [&](size_t i) {
            const Member &m = *work[i];
            ModuleResult r = baseResult(m);
            r.oldValues = versionsJson(image, m.state->kernel, m.state->ap, m.reply.apId);
            reporter.started(r);
            {
                ResultTimer timer(r);
                ModuleSession session;
                std::string error;
                const std::string pw = passwords.of(macOf(m.reply), m.state->needsPassword());
                bool stopped = false;
                if (session.open(m.reply, pw, error) == QXCI_OK) {
                    const uint32_t h = session.handle();
                    // The module index is the callback's user value. The callback is removed as
                    // soon as the upload returns.
                    dsc_LibSetProc(h, onProgress, uint32_t(i));
                    if (timeoutMs)
                        dsc_LibSetUpgTimeout(h, timeoutMs);
                    reporter.uploadStarted(uploads.keys[i], uploads.keys[i] + " " + r.ip);
                    int32_t rc = upload(h, image);
                    reporter.uploadEnded(uploads.keys[i]);
                    dsc_LibSetProc(h, nullptr, 0);
                    // A user break means an interrupt stopped the upload. In either case the AP is
                    // started again while the session is still open.
                    if (rc != QXCI_OK) {
                        stopped = rc == QXCI_E_USER_BREAK;
                        error = stopped ? "the upload was stopped by an interrupt"
                                        : statusText("upload", rc);
                        error += restartAp(h, m);
                    }
                    // Verification comes after logout, since the module restarts into its new
                    // image.
                    session.logout();
                    if (rc == QXCI_OK)
                        error = verify(m, image,
                                       Clock::now() + std::chrono::seconds(o.fleet.restartTimeoutS),
                                       r.newValues);
                }
                if (!error.empty()) {
                    r.result = stopped ? "interrupted" : "failed";
                    r.error = error;
                }
            }
            reporter.finished(r);
            // Only an "ok" result counts as success for the canary count and the failure limit.
            return r.result == "ok";
        });
    // Cleared after every job has ended and before uploads goes out of scope.
    g_uploads.store(nullptr, std::memory_order_release);

    // A canary failed when any of the first min(canary, size) jobs ran and returned false. With a
    // canary count of 2, outcomes of true then false count as a canary failure.
    const bool canaryFailed =
        std::any_of(outcome.begin(), outcome.begin() + long(std::min(o.canary, outcome.size())),
                    [](const auto &x) { return x && !*x; });
    for (size_t i = 0; i < work.size(); ++i) {
        if (outcome[i])
            continue;
        ModuleResult r = planned[i];
        r.result = "not-started";
        // An interrupt is named first, then a failed canary; otherwise the failure limit is given
        // as the reason.
        r.error = interruptRequested() ? "stopped: interrupted"
                  : canaryFailed       ? "stopped: a canary module failed"
                                 : "stopped: " + std::to_string(o.maxFailures) + " modules failed";
        r.duration = milliseconds(0);
        reporter.finished(r);
    }
    return exitStatusOf(reporter.finish());
}

} // namespace

Command addUpgradeCommand(CLI::App &app)
{
    // The options reach run through the closure after parsing. --kind accepts ap, kernel or
    // firmware in any letter case.
    auto o = std::make_shared<UpgradeOptions>();
    CLI::App *sub = app.add_subcommand(
        "upgrade", "download an image into the target modules in parallel and check the "
                   "version each one reports after its restart");
    sub->add_option("IMAGE", o->image, "the image file")->required();
    const std::map<std::string, ImageKind> kinds = {
        {"ap", ImageKind::AP}, {"kernel", ImageKind::Kernel}, {"firmware", ImageKind::Firmware}};
    sub->add_option("--kind", o->kind, "what the image is: ap, kernel or firmware")
        ->required()
        ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case));
    addTargetOptions(*sub, o->targets, false);
    sub->add_option("--canary", o->canary,
                    "upgrade the first K modules first; stop everything if any of them fails")
        ->default_val(0);
    sub->add_option("--max-failures", o->maxFailures,
                    "start no new upload once this many modules failed (0: no limit)")
        ->default_val(0);
    sub->add_flag("--only-outdated", o->onlyOutdated,
                  "skip modules that already run the image's version");
    sub->add_option("--retry-failed", o->retryReport,
                    "the modules that failed, were not started or were interrupted in this "
                    "earlier report (--json output or --log file)");
    sub->add_option("--upload-timeout", o->uploadTimeoutS,
                    "seconds one upload may take (default: 85 for firmware, else the library's)")
        ->check(CLI::Range(1, 3600));
    addFleetOptions(*sub, o->fleet, false);
    sub->footer("Give TARGETS, --all, a filter (--model, --name) or --retry-failed.");
    return {sub, [o] { return run(*o); }};
}

} // namespace qxcli
