// IP_PKTINFO control data, as both sides use it: the interface a datagram
// leaves by (and the local address it is sent from), or the interface it
// came in on (and the address it was sent to).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace qxci::proto {

struct PacketInfoControl
{
    alignas(cmsghdr) unsigned char buffer[CMSG_SPACE(sizeof(in_pktinfo))] = {};

    // Makes msg leave by interfaceIndex (0: by the route) from source (0:
    // the kernel's choice).
    void attachTo(msghdr &msg, int interfaceIndex, uint32_t source)
    {
        msg.msg_control = buffer;
        msg.msg_controllen = sizeof buffer;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        info.ipi_spec_dst.s_addr = source;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
};

// The packet info of a received message (the socket has IP_PKTINFO set).
inline std::optional<in_pktinfo> receivedPacketInfo(msghdr &msg)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return info;
        }
    }
    return std::nullopt;
}

} // namespace qxci::proto
