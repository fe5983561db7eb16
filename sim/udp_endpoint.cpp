/*
 * Wraps one nonblocking IPv4 datagram socket, which open must set up before receive or send are
 * used. open enables broadcast and IP_PKTINFO, so receive can report each datagram's destination
 * address and interface, and sendOnce can attach a source address and interface. send tries once
 * with the requested source and, when the kernel refuses that source, once more with the kernel's
 * choice.
 */
#include "udp_endpoint.h"

#include "proto/packet_info.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qxsim {

namespace {
// Room for a window of large upload blocks from several clients at once.
constexpr int kSocketBuffer = 8 << 20;

// The FORCE option can go past the system's buffer limit but needs privilege; when it fails, the
// ordinary option is tried instead.
void setBuffer(int fd, int forceOpt, int opt)
{
    int size = kSocketBuffer;
    if (setsockopt(fd, SOL_SOCKET, forceOpt, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, opt, &size, sizeof size);
}
} // namespace

UdpEndpoint::~UdpEndpoint()
{
    if (fd_ >= 0)
        close(fd_);
}

bool UdpEndpoint::open(uint32_t bindAddr, uint16_t port, std::string &error)
{
    // SOCK_NONBLOCK makes recvmsg fail at once when no datagram waits, which receive turns into
    // false.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    // IP_PKTINFO fills the control data that receive reads for the destination address and
    // interface.
    if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        error = std::string("setsockopt: ") + std::strerror(errno);
        return false;
    }
    setBuffer(fd_, SO_RCVBUFFORCE, SO_RCVBUF);
    setBuffer(fd_, SO_SNDBUFFORCE, SO_SNDBUF);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = bindAddr;
    // bindAddr is in network order; on failure the message shows it in dotted form together with
    // the port.
    if (bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        char addr[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &bindAddr, addr, sizeof addr);
        error =
            std::string("bind ") + addr + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool UdpEndpoint::receive(std::span<uint8_t> buf, Datagram &out)
{
    sockaddr_in from{};
    iovec iov{buf.data(), buf.size()};
    // Room for one in_pktinfo control message, aligned as cmsghdr requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    while (true) {
        ssize_t n = recvmsg(fd_, &msg, 0);
        // A call interrupted by a signal is retried; any other error, EAGAIN when nothing waits
        // included, ends with false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A truncated datagram has no valid frame in it; its size alone
        // makes the frame parser drop it.
        out.size = (msg.msg_flags & MSG_TRUNC) ? buf.size() + 1 : size_t(n);
        out.from.addr = from.sin_addr.s_addr;
        out.from.port = ntohs(from.sin_port);
        // Cleared first, so a datagram without packet info leaves 0 here rather than values from
        // an earlier call.
        out.from.ifIndex = 0;
        out.dst = 0;
        if (auto info = qxci::proto::receivedPacketInfo(msg)) {
            out.from.ifIndex = info->ipi_ifindex;
            out.dst = info->ipi_addr.s_addr;
        }
        return true;
    }
}

bool UdpEndpoint::sendOnce(std::span<const uint8_t> frame, uint32_t dst, uint16_t port, int ifIndex,
                           uint32_t source)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = dst;
    iovec iov{const_cast<uint8_t *>(frame.data()), frame.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    qxci::proto::PacketInfoControl control;
    // With neither an interface nor a source, no control data is attached and the kernel routes as
    // usual.
    if (ifIndex != 0 || source != 0)
        control.attachTo(msg, ifIndex, source);
    while (true) {
        // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; only EINTR is retried, and errno
        // is left for send to inspect.
        if (sendmsg(fd_, &msg, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void UdpEndpoint::send(std::span<const uint8_t> frame, uint32_t dst, uint16_t port, int ifIndex,
                       uint32_t source)
{
    if (sendOnce(frame, dst, port, ifIndex, source))
        return;
    // The module's address is not local here: answer from the kernel's choice.
    if (source != 0 && (errno == EINVAL || errno == EADDRNOTAVAIL))
        sendOnce(frame, dst, port, ifIndex, 0);
    // Anything else (a full send buffer, no route) is a lost frame.
}

} // namespace qxsim
