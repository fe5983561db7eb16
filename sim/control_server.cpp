#include "control_server.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qxsim {

namespace {
constexpr size_t kMaxClients = 32;
constexpr size_t kMaxLine = 4096;
} // namespace

ControlServer::~ControlServer()
{
    close();
}

bool ControlServer::open(const std::string &path, std::string &error)
{
    sockaddr_un sa{};
    if (path.size() >= sizeof sa.sun_path) {
        error = "control socket path too long";
        return false;
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("control socket: ") + std::strerror(errno);
        return false;
    }
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str()); // a file left by an earlier run
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(listenFd_, 16) != 0) {
        error = "control socket " + path + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    path_ = path;
    return true;
}

void ControlServer::addPollFds(std::vector<pollfd> &fds) const
{
    if (listenFd_ < 0)
        return;
    fds.push_back({listenFd_, POLLIN, 0});
    for (const auto &c : clients_)
        fds.push_back({c.fd, short(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
}

void ControlServer::onPoll(const std::vector<pollfd> &fds, const Handler &handler)
{
    for (const auto &p : fds) {
        if (!p.revents)
            continue;
        if (p.fd == listenFd_) {
            accept();
            continue;
        }
        for (auto &c : clients_) {
            if (c.fd != p.fd)
                continue;
            if (p.revents & POLLOUT)
                writeTo(c);
            if (p.revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(c, handler);
        }
    }
    std::erase_if(clients_, [](const Client &c) {
        if (c.closing && c.out.empty()) {
            ::close(c.fd);
            return true;
        }
        return false;
    });
}

void ControlServer::accept()
{
    while (true) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        clients_.push_back({fd, {}, {}, false});
    }
}

void ControlServer::readFrom(Client &c, const Handler &handler)
{
    char buf[4096];
    while (!c.closing) {
        ssize_t n = read(c.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            c.closing = true;
            break;
        }
        c.in.append(buf, size_t(n));
        size_t nl;
        while ((nl = c.in.find('\n')) != std::string::npos) {
            std::string_view line(c.in.data(), nl);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            c.out += handler(line);
            c.out += '\n';
            c.in.erase(0, nl + 1);
        }
        if (c.in.size() > kMaxLine) {
            c.out += "error: line too long\n";
            c.closing = true;
        }
    }
    writeTo(c);
}

void ControlServer::writeTo(Client &c)
{
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            c.out.clear();
            c.closing = true;
            return;
        }
        c.out.erase(0, size_t(n));
    }
}

void ControlServer::close()
{
    for (auto &c : clients_)
        ::close(c.fd);
    clients_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        unlink(path_.c_str());
    }
}

} // namespace qxsim
