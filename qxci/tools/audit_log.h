// The audit log (--log FILE): JSON Lines, appended; the file persists across
// runs. Every module gets a record before it is touched ("started") and one
// when its operation ended; each record carries the run's id, the user, the
// tool's version and, for an upgrade, the image's file name and SHA-256.
// Thread-safe.
#pragma once

#include "module_result.h"

#include <mutex>
#include <string>

namespace qxcli {

// What every record of one run carries.
struct RunInfo
{
    std::string runId;            // 16 random hex digits, new per run
    std::string user;             // the login name of the effective user (or its uid)
    std::string version;          // "qxci <tool version> (libqxci_sdk <version>)"
    nlohmann::ordered_json image; // {"file", "sha256"} for an upgrade, else null

    static RunInfo current();
};

class AuditLog final
{
public:
    AuditLog() = default;
    ~AuditLog();
    AuditLog(const AuditLog &) = delete;
    AuditLog &operator=(const AuditLog &) = delete;

    // Opens (creates) the file for appending; a UsageError when it cannot.
    void open(const std::string &path);
    bool isOpen() const { return fd_ >= 0; }
    void setRun(RunInfo run) { run_ = std::move(run); }
    const RunInfo &run() const { return run_; }
    // Appends one record as one line in one write; false when it failed.
    bool append(const ModuleResult &result);

private:
    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    RunInfo run_ = RunInfo::current();
};

// A log record: time, runId, user, version, then the result's fields
// (resultJson), then image when the run has one.
nlohmann::ordered_json auditRecord(const RunInfo &run, const ModuleResult &result);

} // namespace qxcli
