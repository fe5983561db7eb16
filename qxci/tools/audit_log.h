// The audit log (--log FILE): one JSON Lines record per module and
// operation, appended; the file persists across runs. Thread-safe.
#pragma once

#include "module_result.h"

#include <mutex>
#include <string>

namespace qxcli {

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
    // Appends one record as one line in one write; false when it failed.
    bool append(const ModuleResult &result);

private:
    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
};

} // namespace qxcli
