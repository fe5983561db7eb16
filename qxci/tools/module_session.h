// A handle with a login for the length of one operation on one module.
#pragma once

#include "qxci_sdk.h"

#include <string>

namespace qxcli {

class ModuleSession final
{
public:
    ModuleSession() = default;
    ~ModuleSession();
    ModuleSession(const ModuleSession &) = delete;
    ModuleSession &operator=(const ModuleSession &) = delete;

    // Attaches and logs in; on failure the status, with `error` telling
    // which step failed.
    int32_t open(const SearchReply &reply, const std::string &password, std::string &error);
    // Attaches only, for what needs no login.
    int32_t attach(const SearchReply &reply, std::string &error);
    // Logs out (the result, or 1 when not logged in); the handle stays.
    int32_t logout();
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_ = 0;
    bool loggedIn_ = false;
};

// "what: text (status)"
std::string statusText(const std::string &what, int32_t status);

} // namespace qxcli
