/*
 * Reports the progress and results of a run over many modules, with every step serialized by one
 * mutex. Upload calls keep a map of bars that is erased and redrawn in place on a terminal's
 * stderr. started and finished write each record to the audit log before taking the lock, and they
 * track the modules in flight by MAC. finish or lastWords then counts the results, prints the
 * summary or the JSON records and returns the exit status. lastWords can record modules as
 * not-started only after expect has named them.
 */
#include "reporter.h"

#include "usage_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qxcli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string line(const ModuleResult &r)
{
    // Example: "mac ip (name): operation result: error [1.2 s]" for a duration of 1234 ms.
    std::string text = r.mac + " " + r.ip;
    if (!r.name.empty())
        text += " (" + r.name + ")";
    text += ": " + r.operation + " " + r.result;
    if (!r.error.empty())
        text += ": " + r.error;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " [%.1f s]", double(r.duration.count()) / 1000.0);
    return text + seconds;
}

} // namespace

Reporter::Reporter(std::string operation, bool json, AuditLog &log)
    : operation_(std::move(operation)), json_(json), terminal_(isatty(STDERR_FILENO) == 1),
      log_(log)
{}

void Reporter::clearBars()
{
    if (drawn_ == 0)
        return;
    // The ANSI sequences move the cursor up over the drawn_ lines and erase to the end of the
    // screen, so the next draw overwrites the bars.
    std::fprintf(stderr, "\x1b[%zuA\x1b[J", drawn_);
    drawn_ = 0;
}

void Reporter::drawBars()
{
    for (const auto &[key, bar] : bars_) {
        // Example: done 50 of total 200 gives 7 of 30 marks and 25%; a total of 0 gives an empty
        // bar at 0%.
        int filled = bar.total ? int(bar.done * kBarWidth / bar.total) : 0;
        int percent = bar.total ? int(bar.done * 100 / bar.total) : 0;
        // Labels are padded or cut to 40 characters so the bars line up.
        std::fprintf(stderr, "%-40.40s [%s%s] %3d%%\n", bar.label.c_str(),
                     std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kBarWidth - filled), '.').c_str(), percent);
        ++drawn_;
    }
    std::fflush(stderr);
    lastDraw_ = std::chrono::steady_clock::now();
}

void Reporter::uploadStarted(const std::string &key, const std::string &label)
{
    std::lock_guard lock(mutex_);
    bars_[key] = Bar{label, 0, 0};
    if (terminal_) {
        clearBars();
        drawBars();
    }
}

void Reporter::uploadProgress(const std::string &key, uint64_t done, uint64_t total)
{
    std::lock_guard lock(mutex_);
    auto it = bars_.find(key);
    if (it == bars_.end())
        return;
    it->second.done = done;
    it->second.total = total;
    // Progress redraws at most every 100 ms; start and end always redraw.
    if (terminal_ && std::chrono::steady_clock::now() - lastDraw_ >= kRedrawEvery) {
        clearBars();
        drawBars();
    }
}

void Reporter::uploadEnded(const std::string &key)
{
    std::lock_guard lock(mutex_);
    bars_.erase(key);
    if (terminal_) {
        clearBars();
        drawBars();
    }
}

void Reporter::expect(std::vector<ModuleResult> modules)
{
    std::lock_guard lock(mutex_);
    expected_ = std::move(modules);
}

void Reporter::started(const ModuleResult &result)
{
    ModuleResult r = result;
    r.result = "started";
    r.error.clear();
    r.newValues = nlohmann::ordered_json::object();
    r.started = std::chrono::system_clock::now();
    r.duration = std::chrono::milliseconds(0);
    // The log is written before the lock is taken, so a slow write does not hold up other threads;
    // only its failure is kept.
    const bool logged = log_.append(r);
    std::lock_guard lock(mutex_);
    if (!logged)
        logFailed_ = true;
    // Keyed by MAC, so a second start of the same module replaces the first.
    inFlight_[r.mac] = r;
}

void Reporter::finished(const ModuleResult &result)
{
    const bool logged = log_.append(result);
    std::lock_guard lock(mutex_);
    if (!logged)
        logFailed_ = true;
    inFlight_.erase(result.mac);
    results_.push_back(result);
    if (terminal_)
        clearBars();
    if (!json_)
        std::printf("%s\n", line(result).c_str());
    else if (terminal_)
        std::fprintf(stderr, "%s\n", line(result).c_str());
    std::fflush(stdout);
    if (terminal_)
        drawBars();
}

void Reporter::lastWords()
{
    std::lock_guard lock(mutex_);
    // Once the summary is out, a further call prints nothing.
    if (reported_)
        return;
    for (auto &[mac, r] : inFlight_) {
        r.result = "interrupted";
        r.error = "the run ended at a second interrupt while the module was in flight";
        // The duration runs from the time of the "started" record to now.
        r.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now() - r.started);
        if (!log_.append(r))
            logFailed_ = true;
        results_.push_back(r);
    }
    inFlight_.clear();
    for (ModuleResult r : expected_) {
        // Any result with the same MAC counts as done, including those just recorded as
        // interrupted.
        const bool done = std::any_of(results_.begin(), results_.end(),
                                      [&](const ModuleResult &d) { return d.mac == r.mac; });
        if (done)
            continue;
        r.result = "not-started";
        r.error = "stopped: interrupted";
        r.duration = std::chrono::milliseconds(0);
        if (!log_.append(r))
            logFailed_ = true;
        results_.push_back(r);
    }
    finishLocked();
}

int Reporter::finish()
{
    std::lock_guard lock(mutex_);
    return finishLocked();
}

int Reporter::finishLocked()
{
    reported_ = true;
    if (terminal_)
        clearBars();
    size_t counts[5] = {};
    const char *names[5] = {"ok", "failed", "skipped", "not-started", "interrupted"};
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const auto &r : results_) {
        for (size_t i = 0; i < 5; ++i)
            if (r.result == names[i])
                ++counts[i];
        records.push_back(resultJson(r));
    }
    std::string summary = operation_ + ": " + std::to_string(results_.size()) +
                          " modules: " + std::to_string(counts[0]) + " ok, " +
                          std::to_string(counts[1]) + " failed, " + std::to_string(counts[2]) +
                          " skipped, " + std::to_string(counts[3]) + " not started";
    if (counts[4])
        summary += ", " + std::to_string(counts[4]) + " interrupted";
    if (json_) {
        // The replace handler puts a replacement character in place of invalid UTF-8 instead of
        // throwing.
        std::printf("%s\n",
                    records.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        std::fprintf(stderr, "%s\n", summary.c_str());
    } else {
        std::printf("%s\n", summary.c_str());
    }
    if (logFailed_)
        std::fprintf(stderr, "qxci: the audit log could not be written completely\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // ok and skipped do not fail the run; failed, not-started, interrupted or an incomplete log
    // do.
    return counts[1] || counts[3] || counts[4] || logFailed_ ? kExitFailed : kExitOk;
}

} // namespace qxcli
