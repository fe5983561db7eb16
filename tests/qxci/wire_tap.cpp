/*
 * Captures IPv4 UDP datagrams arriving on the loopback interface through a packet socket and
 * records them, while a second UDP socket bound to its own loopback address sends datagrams. The
 * constructor opens and binds both sockets and starts a background thread running run(), but only
 * if the packet socket opened. run() polls with a short timeout so it can see stop_, parses each
 * incoming frame's IP and UDP headers, calls the callback and then appends the datagram under
 * mutex_. seen() copies that list under the same mutex, and the destructor sets stop_, joins the
 * thread and closes both sockets.
 */
#include "wire_tap.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qxtest {

WireTap::WireTap(std::function<void(WireTap &, const Seen &)> onSeen) : onSeen_(std::move(onSeen))
{
    // A SOCK_DGRAM packet socket hands over frames with the link-layer header removed, so each
    // buffer read in run() starts at the IP header.
    packetFd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_IP);
    ll.sll_ifindex = int(if_nametoindex("lo"));
    // A failed bind closes the socket and leaves packetFd_ at -1, so ok() reports false and no
    // capture thread is started.
    if (packetFd_ >= 0 && bind(packetFd_, reinterpret_cast<sockaddr *>(&ll), sizeof ll) != 0) {
        close(packetFd_);
        packetFd_ = -1;
    }
    // Room for a few hundred full-size frames: an upload's blocks come faster
    // than the tap's thread takes them, and a frame dropped here is never seen.
    int room = 32 << 20;
    // SO_RCVBUFFORCE can go past the system's receive-buffer cap but needs privilege; when it is
    // refused, SO_RCVBUF asks for the same size, which the kernel clamps to its limit.
    if (packetFd_ >= 0 &&
        setsockopt(packetFd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        setsockopt(packetFd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sendFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.66", &a.sin_addr);
    // Binding gives every sent datagram a fixed source address, so its frames can be told apart
    // from the library's own traffic in seen().
    if (sendFd_ >= 0 && bind(sendFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(sendFd_);
        sendFd_ = -1;
    }
    // The thread starts only once both sockets are set up, because run() reads packetFd_; it still
    // starts when only the send socket failed.
    if (packetFd_ >= 0)
        thread_ = std::thread([this] { run(); });
}

WireTap::~WireTap()
{
    // run() checks stop_ after each poll of at most 20 ms, so the join waits about that long plus
    // any callback still running.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (packetFd_ >= 0)
        close(packetFd_);
    if (sendFd_ >= 0)
        close(sendFd_);
}

std::vector<Seen> WireTap::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

// dstIp is used as given, in network order like Seen::srcIp, so an address read from seen() can be
// passed straight back; only the port is converted.
void WireTap::send(std::span<const uint8_t> bytes, uint32_t dstIp, uint16_t dstPort)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = dstIp;
    to.sin_port = htons(dstPort);
    sendto(sendFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void WireTap::run()
{
    // Larger than the biggest IPv4 datagram (65535 bytes), so a captured packet is never cut
    // short.
    std::vector<uint8_t> buf(70000);
    while (!stop_) {
        pollfd p{packetFd_, POLLIN, 0};
        // A timeout and an error both just loop back to check stop_ again.
        if (poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(packetFd_, buf.data(), buf.size(), 0,
                             reinterpret_cast<sockaddr *>(&from), &len);
        // Loopback shows each packet twice: going out and coming in.
        if (n < ssize_t(sizeof(iphdr) + sizeof(udphdr)) || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        iphdr ip;
        std::memcpy(&ip, buf.data(), sizeof ip);
        // ihl counts 32-bit words: a header without options has ihl 5, which gives 20 bytes.
        size_t ipLen = size_t(ip.ihl) * 4;
        // A frame of exactly 28 bytes with ihl 5 passes (20 + 8) and yields an empty payload.
        if (ip.protocol != IPPROTO_UDP || ipLen < sizeof ip || size_t(n) < ipLen + sizeof(udphdr))
            continue;
        udphdr udp;
        std::memcpy(&udp, buf.data() + ipLen, sizeof udp);
        Seen s;
        s.srcIp = ip.saddr;
        s.dstIp = ip.daddr;
        s.srcPort = ntohs(udp.source);
        s.dstPort = ntohs(udp.dest);
        // The payload runs from the end of the UDP header to the end of the captured frame; the
        // UDP length field is not read.
        s.bytes.assign(buf.begin() + ptrdiff_t(ipLen + sizeof udp), buf.begin() + n);
        // The callback runs outside the lock and before the datagram is stored, so it may call
        // send() or seen(), and seen() called there does not yet list this datagram.
        if (onSeen_)
            onSeen_(*this, s);
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(s));
    }
}

} // namespace qxtest
