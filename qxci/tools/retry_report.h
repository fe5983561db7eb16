// The modules to try again: those whose last upgrade record in an earlier
// run's report (`upgrade --json`) or audit log (JSON Lines) failed or was
// never started.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

// MAC addresses, in the order of the report; a UsageError when the file
// cannot be read or holds no records.
std::vector<std::string> failedModules(const std::string &path, const std::string &operation);

} // namespace qxcli
