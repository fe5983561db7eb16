/*
 * Runs every module's debug console on one TCP listener. On each poll, admit picks the module from
 * the local address a new connection reached, and every later line is answered by that module's
 * console. The client's tag carries the module index from admission to answering.
 */
#include "debug_console.h"

#include "module.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qxsim {

namespace {
// This allows at most 64 connections in all, 256 bytes per line and 64 KiB of unread output per
// connection.
constexpr LineServer::Limits kLimits{64, 256, 64 * 1024, "line too long\r\n"};
constexpr size_t kMaxClientsPerModule = 4;
} // namespace

DebugConsole::DebugConsole(const std::vector<std::unique_ptr<Module>> &modules)
    : modules_(modules), lines_(kLimits)
{}

bool DebugConsole::open(uint32_t bindAddr, uint16_t port, std::string &error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("debug console: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    // Lets the port be bound again at once after a restart, while old connections still linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // bindAddr is already in network order, so unlike the port it is not converted; 0 listens on
    // every local address.
    sa.sin_addr.s_addr = bindAddr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
        error = "debug console port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    lines_.adopt(fd);
    return true;
}

std::optional<LineServer::Admission> DebugConsole::admit(int fd) const
{
    // The module is the one at the address the client connected to.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // getsockname gives the address this connection was made to, which tells modules apart even
    // when the listener is bound to every address.
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
        local.sin_family != AF_INET)
        return std::nullopt;
    const auto found = std::find_if(modules_.begin(), modules_.end(), [&](const auto &m) {
        return m->netIp() == local.sin_addr.s_addr;
    });
    if (found == modules_.end())
        return std::nullopt;
    const uint32_t index = (*found)->index();
    const auto &clients = lines_.clients();
    // A fifth connection to the same module is refused while four are open; the global limit of 64
    // is checked before admit runs.
    if (size_t(std::count_if(clients.begin(), clients.end(), [index](const auto &c) {
            return c.tag == index;
        })) >= kMaxClientsPerModule)
        return std::nullopt;
    return LineServer::Admission{index, (*found)->consoleGreeting()};
}

void DebugConsole::onPoll(const std::vector<pollfd> &fds)
{
    lines_.onPoll(
        fds, [this](int fd) { return admit(fd); },
        [this](const LineServer::Client &c, std::string_view line, bool &close) {
            // The tag set in admit selects the module, and the console may set close to end the
            // connection after this answer.
            return modules_[c.tag]->consoleAnswer(line, close);
        });
}

} // namespace qxsim
