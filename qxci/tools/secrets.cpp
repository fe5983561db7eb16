/*
 * Finds login passwords for modules, in this order of precedence: the first line of a file, the
 * QXCI_PASSWORD variable, or a prompt on the controlling terminal without echo. Each source is
 * held to kMaxPassword characters. addPasswordOptions binds the file options to a subcommand.
 */
#include "secrets.h"

#include "usage_error.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qxcli {

void addPasswordOptions(CLI::App &app, PasswordOptions &o)
{
    app.add_option("--password-file", o.passwordFile,
                   "login password of the modules that need one: the file's first line "
                   "(else $QXCI_PASSWORD, else a prompt on the terminal)");
    app.add_option("--credentials", o.credentialsFile,
                   "login passwords per module: CSV with the columns mac and password, or JSON "
                   "[{\"mac\": ..., \"password\": ...}] (a settings file of set will do); "
                   "modules it does not name use --password-file");
}

std::string readSecretFile(const std::string &path, size_t maxLength, const std::string &what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError(what + " file " + path + ": cannot be read");
    std::string line;
    // Read one character more than allowed, so that a long line is noticed.
    char c;
    while (in.get(c) && c != '\n' && line.size() <= maxLength)
        line += c;
    // A line of exactly maxLength characters that ends in "\r\n" reaches maxLength+1 and still
    // passes once the '\r' is dropped.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxLength)
        throw UsageError(what + " file " + path + ": longer than " + std::to_string(maxLength) +
                         " characters");
    return line;
}

std::optional<std::string> promptSecret(const std::string &prompt)
{
    // /dev/tty rather than stdin, so the prompt works with stdin redirected; with no controlling
    // terminal the result is nullopt.
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return std::nullopt;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH discards input typed ahead before echo is turned off.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    (void)!write(fd, prompt.data(), prompt.size());
    std::string text;
    char c;
    // Reading stops at a newline, at end of input or at 256 characters; anything typed beyond that
    // is left unread.
    while (read(fd, &c, 1) == 1 && c != '\n' && text.size() < 256)
        text += c;
    tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!write(fd, "\n", 1);
    close(fd);
    return text;
}

std::optional<std::string> loginPassword(const PasswordOptions &o, bool ask)
{
    if (!o.passwordFile.empty())
        return readSecretFile(o.passwordFile, kMaxPassword, "password");
    // A variable that is set but empty still counts and gives an empty password.
    if (const char *env = std::getenv("QXCI_PASSWORD")) {
        std::string text = env;
        if (text.size() > kMaxPassword)
            throw UsageError("QXCI_PASSWORD is longer than " + std::to_string(kMaxPassword) +
                             " characters");
        return text;
    }
    // Without ask, nothing is prompted; the prompt itself gives nullopt when there is no terminal.
    if (!ask)
        return std::nullopt;
    auto typed = promptSecret("Password of the modules: ");
    if (typed && typed->size() > kMaxPassword)
        throw UsageError("the password is longer than " + std::to_string(kMaxPassword) +
                         " characters");
    return typed;
}

} // namespace qxcli
