// Login passwords and new secrets: from a file, an environment variable or
// a prompt on the terminal that does not echo; never from a plain argument.
// Secrets are never printed or logged.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace qxcli {

struct PasswordOptions
{
    std::string passwordFile;
    std::string credentialsFile; // per-module passwords (login_passwords.h)
};

// Adds --password-file and --credentials to a subcommand.
void addPasswordOptions(CLI::App &app, PasswordOptions &options);

// The first line of a file (without its line end); a file that cannot be
// read, or a line longer than maxLength, is a UsageError naming `what`.
std::string readSecretFile(const std::string &path, size_t maxLength, const std::string &what);

// Asks on the terminal without echo; nullopt when there is no terminal.
std::optional<std::string> promptSecret(const std::string &prompt);

// The login password for modules that need one: --password-file, else
// QXCI_PASSWORD, else (when `ask`) a prompt. nullopt when none was given.
std::optional<std::string> loginPassword(const PasswordOptions &options, bool ask);

inline constexpr size_t kMaxPassword = 15;
inline constexpr size_t kMaxPrivateKey = 16;

} // namespace qxcli
