#include "audit_log.h"

#include "usage_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxcli {

AuditLog::~AuditLog()
{
    if (fd_ >= 0)
        close(fd_);
}

void AuditLog::open(const std::string &path)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0)
        throw UsageError("log file " + path + ": " + std::strerror(errno));
    path_ = path;
}

bool AuditLog::append(const ModuleResult &result)
{
    if (fd_ < 0)
        return true;
    const std::string line =
        resultJson(result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace qxcli
