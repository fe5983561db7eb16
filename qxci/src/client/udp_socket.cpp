/*
 * Wraps a nonblocking IPv4 UDP descriptor owned by one object at a time, since moves hand it over
 * and leave -1 behind. open binds to any address on an ephemeral port. Sends gather the datagram's
 * pieces with sendmsg, optionally out of one interface. receive polls until a datagram arrives or
 * the deadline passes.
 */
#include "udp_socket.h"

#include "proto/packet_info.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qxci::client {

UdpSocket::~UdpSocket()
{
    if (fd_ >= 0)
        close(fd_);
}

UdpSocket::UdpSocket(UdpSocket &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept
{
    // Without this check a self-move would close the descriptor it then keeps.
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool UdpSocket::open(int receiveBuffer)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int one = 1;
    // Option failures are ignored; only socket and bind make open fail.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        close(fd);
        return false;
    }
    // The old descriptor is closed only once the new one is bound, so a failed open leaves the
    // socket as it was.
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return true;
}

bool UdpSocket::sendTo(uint32_t address, uint16_t port, Datagram data)
{
    return send(address, port, data, nullptr, 0);
}

bool UdpSocket::broadcast(unsigned interfaceIndex, uint32_t source, uint16_t port, Datagram data)
{
    return send(htonl(INADDR_BROADCAST), port, data, &interfaceIndex, source);
}

bool UdpSocket::send(uint32_t address, uint16_t port, Datagram data, const unsigned *interfaceIndex,
                     uint32_t source)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    iovec iov[3];
    size_t parts = 0;
    // Empty pieces are skipped: a datagram built from one span uses a single iovec, and a head and
    // tail with an empty body use two.
    for (auto part : {data.head, data.body, data.tail})
        if (!part.empty())
            iov[parts++] = {const_cast<uint8_t *>(part.data()), part.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = iov;
    msg.msg_iovlen = parts;
    proto::PacketInfoControl control;
    if (interfaceIndex) // out of this interface, from the adapter's address
        control.attachTo(msg, int(*interfaceIndex), source);
    const size_t size = data.head.size() + data.body.size() + data.tail.size();
    for (;;) {
        ssize_t n = sendmsg(fd_, &msg, 0);
        if (n >= 0)
            return size_t(n) == size;
        // A full send queue waits up to 50 ms for room and tries again. A failed poll falls
        // through to the errno test, where only EINTR retries; a short send counts as failure.
        if (errno == EAGAIN || errno == ENOBUFS) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 50) >= 0)
                continue;
        }
        if (errno != EINTR)
            return false;
    }
}

long UdpSocket::receive(std::span<uint8_t> buffer, Clock::time_point deadline)
{
    for (;;) {
        // MSG_TRUNC makes recv return the datagram's real length, so one larger than the buffer is
        // seen and dropped rather than handed on cut short.
        ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n >= 0) {
            if (size_t(n) <= buffer.size() && n > 0)
                return long(n);
            continue; // oversized or empty: not a frame of ours
        }
        if (errno == EINTR)
            continue;
        // ECONNREFUSED is returned as 0, the same as a reached deadline, not as -1.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNREFUSED ? 0 : -1;
        auto now = Clock::now();
        if (now >= deadline)
            return 0;
        // Rounded up, so poll does not wake just short of the deadline and spin: 2.3 ms left waits
        // 3 ms.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd_, POLLIN, 0};
        int rc = poll(&p, 1, int(wait));
        if (rc < 0 && errno != EINTR)
            return -1;
    }
}

bool sourceAddressFor(uint32_t address, uint16_t port, uint32_t &source)
{
    // Connecting a UDP socket sends nothing but makes the kernel choose a route, whose local
    // address getsockname then reads.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    if (ok) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ok = getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) == 0;
        source = local.sin_addr.s_addr;
    }
    close(fd);
    return ok;
}

} // namespace qxci::client
