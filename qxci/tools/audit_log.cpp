/*
 * Writes the audit log as JSON Lines. Each record is made of run-wide fields (a random run id, the
 * effective user and the version string) merged with the fields of one module's result.
 * RunInfo::current gathers those run fields once. auditRecord orders them with time first.
 * AuditLog appends each record as one line to a file opened in append mode, and a mutex serialises
 * the writes of concurrent threads.
 */
#include "audit_log.h"

#include "usage_error.h"

#include "qx_version.h"
#include "qxci_sdk.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxcli {

RunInfo RunInfo::current()
{
    RunInfo run;
    unsigned char id[8];
    // randombytes_buf needs libsodium to be initialised; if that fails, the id bytes are set to
    // zero instead.
    if (sodium_init() >= 0) {
        randombytes_buf(id, sizeof id);
    } else {
        for (auto &b : id)
            b = 0;
    }
    char hex[2 * sizeof id + 1];
    // The buffer holds two hex digits per byte plus the terminator, so the id is 16 characters.
    sodium_bin2hex(hex, sizeof hex, id, sizeof id);
    run.runId = hex;
    passwd entry{}, *found = nullptr;
    char buffer[1024];
    // Uses the reentrant lookup with a fixed 1024-byte buffer; if it fails or finds no entry, the
    // user is written as "uid N".
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        run.user = found->pw_name;
    else
        run.user = "uid " + std::to_string(geteuid());
    run.version = std::string("qxci " QX_VERSION " (libqxci_sdk ") + qxci_version() + ")";
    return run;
}

nlohmann::ordered_json auditRecord(const RunInfo &run, const ModuleResult &result)
{
    nlohmann::ordered_json fields = resultJson(result);
    nlohmann::ordered_json out;
    // ordered_json keeps insertion order, so time is written first; the loop skips it so it is not
    // copied again.
    out["time"] = fields["time"];
    out["runId"] = run.runId;
    out["user"] = run.user;
    out["version"] = run.version;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it.key() != "time")
            out[it.key()] = it.value();
    if (!run.image.is_null())
        out["image"] = run.image;
    return out;
}

AuditLog::~AuditLog()
{
    if (fd_ >= 0)
        close(fd_);
}

void AuditLog::open(const std::string &path)
{
    // O_APPEND puts every write at the current end of the file; the 0640 mode only matters when
    // the file is created.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0)
        throw UsageError("log file " + path + ": " + std::strerror(errno));
    path_ = path;
}

bool AuditLog::append(const ModuleResult &result)
{
    // With no log file opened, appending does nothing and counts as success.
    if (fd_ < 0)
        return true;
    const std::string line =
        auditRecord(run_, result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    // The lock covers the whole write loop, so records from parallel modules do not interleave
    // within a line.
    std::lock_guard lock(mutex_);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        // A write cut short by a signal is retried; a partial write continues from where it
        // stopped.
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, or a write of zero bytes, reports failure.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace qxcli
