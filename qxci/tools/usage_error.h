// Bad usage or input: qxci says why and exits with status 2 before any
// module is touched.
#pragma once

#include <stdexcept>
#include <string>

namespace qxcli {

class UsageError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;     // every module succeeded
inline constexpr int kExitFailed = 1; // at least one module failed
inline constexpr int kExitUsage = 2;  // bad usage or input; nothing was done

} // namespace qxcli
