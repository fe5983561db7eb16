// What an operation on many modules tells while it runs and at its end: on
// a terminal a progress bar per running upload and a summary line; plain
// lines otherwise; with --json one result record per module at the end. Every
// result also goes to the audit log. Thread-safe.
#pragma once

#include "audit_log.h"
#include "module_result.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qxcli {

class Reporter final
{
public:
    Reporter(std::string operation, bool json, AuditLog &log);

    // A module's upload has begun (bars on a terminal).
    void uploadStarted(const std::string &key, const std::string &label);
    void uploadProgress(const std::string &key, uint64_t done, uint64_t total);
    void uploadEnded(const std::string &key);
    // Every module the run means to work on (mac, ip, name); those that are
    // neither finished nor in flight at a second interrupt are recorded
    // "not-started" by lastWords().
    void expect(std::vector<ModuleResult> modules);
    // A module is about to be touched: its "started" record in the log.
    void started(const ModuleResult &result);
    // A module is done: a line, the log; false when the log failed.
    void finished(const ModuleResult &result);
    // At a second interrupt: every module started and not finished is
    // recorded "interrupted", then the summary (or the JSON records) is
    // printed as by finish().
    void lastWords();
    // Prints the summary (or the JSON records); the exit status: 0 when no
    // module failed, else 1 (also when the log could not be written).
    int finish();

    const std::vector<ModuleResult> &results() const { return results_; }

private:
    int finishLocked();
    void clearBars();
    void drawBars();

    std::string operation_;
    bool json_;
    bool terminal_;
    AuditLog &log_;
    std::mutex mutex_;
    std::vector<ModuleResult> results_;
    std::map<std::string, ModuleResult> inFlight_; // by MAC address
    std::vector<ModuleResult> expected_;
    bool logFailed_ = false;
    bool reported_ = false; // the summary or the JSON records are out
    struct Bar
    {
        std::string label;
        uint64_t done = 0, total = 0;
    };
    std::map<std::string, Bar> bars_;
    size_t drawn_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace qxcli
