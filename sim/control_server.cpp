/*
 * Serves the control socket: open binds a unix stream socket and hands it to a LineServer, then
 * the owner's poll loop calls addPollFds and onPoll in turn. Each line goes to the handler, and
 * its result comes back as one newline-ended line.
 */
#include "control_server.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qxsim {

namespace {
// A dump of thousands of modules is large: unread output is not limited.
constexpr LineServer::Limits kLimits{32, 4096, SIZE_MAX, "error: line too long\n"};
} // namespace

ControlServer::ControlServer() : lines_(kLimits) {}

ControlServer::~ControlServer()
{
    close();
}

bool ControlServer::open(const std::string &path, std::string &error)
{
    sockaddr_un sa{};
    // The copy below includes the terminating NUL, so the path must be at least one byte shorter
    // than sun_path.
    if (path.size() >= sizeof sa.sun_path) {
        error = "control socket path too long";
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("control socket: ") + std::strerror(errno);
        return false;
    }
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // Without this, bind would fail because the address is in use.
    unlink(path.c_str()); // a file left by an earlier run
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
        error = "control socket " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    lines_.adopt(fd);
    path_ = path;
    return true;
}

void ControlServer::addPollFds(std::vector<pollfd> &fds) const
{
    lines_.addPollFds(fds);
}

void ControlServer::onPoll(const std::vector<pollfd> &fds, const Handler &handler)
{
    // Every client is admitted with tag 0 and no greeting, and close is never set, so a connection
    // ends only from the client's side or on an error.
    lines_.onPoll(
        fds, [](int) { return LineServer::Admission{}; },
        [&handler](const LineServer::Client &, std::string_view line, bool &) {
            return handler(line) + '\n';
        });
}

void ControlServer::close()
{
    // Only an open server removes the file, since path_ is set only after a successful open.
    if (lines_.isOpen())
        unlink(path_.c_str());
    lines_.close();
}

} // namespace qxsim
