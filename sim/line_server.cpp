/*
 * Drives a non-blocking listener and its clients from the owner's poll loop. addPollFds lists the
 * descriptors. onPoll accepts connections through the owner's admit callback, passes whole lines
 * to the answer callback, and queues and sends the replies. Clients marked closing are closed at
 * the end of onPoll, once their output is sent.
 */
#include "line_server.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace qxsim {

LineServer::~LineServer()
{
    close();
}

void LineServer::addPollFds(std::vector<pollfd> &fds) const
{
    if (listenFd_ < 0)
        return;
    fds.push_back({listenFd_, POLLIN, 0});
    for (const auto &c : clients_)
        fds.push_back({c.fd, short(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
}

void LineServer::onPoll(const std::vector<pollfd> &fds, const Admit &admit, const Answer &answer)
{
    for (const auto &p : fds) {
        if (!p.revents)
            continue;
        if (p.fd == listenFd_) {
            accept(admit);
            continue;
        }
        for (auto &c : clients_) {
            if (c.fd != p.fd)
                continue;
            if (p.revents & POLLOUT)
                writeTo(c);
            // Hang-ups and errors go through readFrom, whose read then fails or returns 0 and
            // marks the client closing.
            if (p.revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(c, answer);
        }
    }
    // Removal waits until every descriptor is served, so the client references taken above stay
    // valid.
    std::erase_if(clients_, [](const Client &c) {
        if (c.closing && c.out.empty()) {
            ::close(c.fd);
            return true;
        }
        return false;
    });
}

void LineServer::accept(const Admit &admit)
{
    // Accepts until the backlog is empty; past maxClients, a connection is closed without asking
    // admit.
    while (true) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::optional<Admission> admitted;
        if (clients_.size() < limits_.maxClients)
            admitted = admit(fd);
        if (!admitted) {
            ::close(fd);
            continue;
        }
        clients_.push_back({fd, admitted->tag, {}, std::move(admitted->greeting), false});
        // The greeting is sent at once, and whatever does not fit stays queued until POLLOUT.
        writeTo(clients_.back());
    }
}

void LineServer::readFrom(Client &c, const Answer &answer)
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
        while (!c.closing && (nl = c.in.find('\n')) != std::string::npos) {
            std::string_view line(c.in.data(), nl);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            bool close = false;
            c.out += answer(c, line, close);
            // Once an answer sets close, the remaining buffered lines are left unanswered.
            c.closing = close;
            c.in.erase(0, nl + 1);
        }
        // Only the unfinished remainder is measured: with maxLine 256, 300 bytes without a newline
        // end the connection.
        if (!c.closing && c.in.size() > limits_.maxLine) {
            c.out += limits_.lineTooLong;
            c.closing = true;
        }
        if (c.out.size() > limits_.maxUnread) {
            // Output beyond maxUnread is discarded, not sent, and the client is dropped.
            c.out.clear();
            c.closing = true;
        }
    }
    writeTo(c);
}

void LineServer::writeTo(Client &c)
{
    while (!c.out.empty()) {
        // MSG_NOSIGNAL keeps a peer that went away from raising SIGPIPE; after a partial send, the
        // rest stays queued.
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

void LineServer::close()
{
    for (auto &c : clients_)
        ::close(c.fd);
    clients_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        // Setting -1 makes isOpen false and makes a second close, as from the destructor,
        // harmless.
        listenFd_ = -1;
    }
}

} // namespace qxsim
