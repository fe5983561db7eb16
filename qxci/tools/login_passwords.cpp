/*
 * Builds the login password of each module in a run. Own passwords come first, then
 * credentials-file passwords for MACs not yet present. One shared password is fetched only when
 * some module that needs a password has none of its own. of() looks a module up in that map and
 * falls back to the shared password.
 */
#include "login_passwords.h"

#include "settings_file.h"
#include "usage_error.h"

namespace qxcli {

PasswordMap readCredentials(const std::string &path)
{
    std::vector<InputProblem> problems;
    std::vector<SettingsRecord> records = readSettingsFile(path, problems);
    // Any problem in the file refuses the whole file, so a partly valid file yields no passwords
    // at all.
    if (!problems.empty())
        refuseInput("nothing was done; the credentials file", problems);
    PasswordMap out;
    // Records without a password are skipped; for a repeated MAC, the last record's password wins.
    for (const auto &r : records)
        if (r.password)
            out[r.mac] = *r.password;
    return out;
}

LoginPasswords::LoginPasswords(const PasswordOptions &o, const std::vector<Need> &modules,
                               PasswordMap own)
    : own_(std::move(own))
{
    // emplace never overwrites, so a MAC already in own keeps that password over the file's.
    if (!o.credentialsFile.empty())
        for (auto &[mac, password] : readCredentials(o.credentialsFile))
            own_.emplace(mac, std::move(password)); // own passwords come first
    bool anyNeeds = false;
    for (const auto &m : modules)
        anyNeeds = anyNeeds || (m.needsPassword && !own_.count(m.mac));
    // anyNeeds is passed on to loginPassword; a missing shared password only stops the run when
    // some module needs it.
    std::optional<std::string> shared = loginPassword(o, anyNeeds);
    if (anyNeeds && !shared)
        throw UsageError("a module needs a login password: give --credentials, "
                         "--password-file or $QXCI_PASSWORD, or run on a terminal");
    shared_ = shared.value_or("");
}

std::string LoginPasswords::of(const MacAddress &mac, bool needsPassword) const
{
    if (!needsPassword)
        return {};
    auto it = own_.find(mac);
    return it != own_.end() ? it->second : shared_;
}

} // namespace qxcli
