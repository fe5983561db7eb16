// The modules to try again: those whose last record of the operation in an
// earlier run's report (`--json`) or audit log (JSON Lines) failed, was never
// started, or was interrupted, and those whose last record is a "started"
// with no end (the run ended while the module was in flight).
#pragma once

#include <string>
#include <vector>

namespace qxcli {

struct RetryModule
{
    std::string mac;
    std::string why; // failed, not-started or interrupted
};

// The modules, in the order of the report; a UsageError when the file
// cannot be read or holds no records of the operation.
std::vector<RetryModule> failedModules(const std::string &path, const std::string &operation);

// The MAC addresses of the modules to retry, after a line on stderr that
// says how many and why ("retrying 3 modules: 1 failed, 2 interrupted").
std::vector<std::string> retryTargets(const std::string &path, const std::string &operation);

} // namespace qxcli
