// The login password of each module of a run: its own from a credentials
// file (--credentials: CSV or JSON records of mac and password, the format of
// a settings file, whose other fields are not used here) or from a password
// column of `set`'s file, else the one password of the run (--password-file,
// $QXCI_PASSWORD or a prompt, asked only when a module needs it).
#pragma once

#include "module_search.h"
#include "secrets.h"

#include <map>
#include <string>
#include <vector>

namespace qxcli {

using PasswordMap = std::map<MacAddress, std::string>;

// The passwords of a credentials file; a UsageError naming the record when
// the file is refused.
PasswordMap readCredentials(const std::string &path);

class LoginPasswords final
{
public:
    struct Need
    {
        MacAddress mac{};
        bool needsPassword = false;
    };

    // `own`: passwords that come before the credentials file (set's password
    // column). Reads the credentials file and, when a module that needs a
    // password has none of its own, the run's password; a UsageError when
    // there is none.
    LoginPasswords(const PasswordOptions &options, const std::vector<Need> &modules,
                   PasswordMap own = {});

    // The password to log in to this module with ("" when it needs none).
    std::string of(const MacAddress &mac, bool needsPassword) const;

private:
    PasswordMap own_;
    std::string shared_;
};

} // namespace qxcli
