/*
 * Lists the host's IPv4 addresses on interfaces that are up, each with its interface index,
 * netmask and MTU, and finds one of them by address. listAdapters walks the getifaddrs list and
 * asks each MTU through one shared datagram socket, closing the socket and freeing the list before
 * it returns. findAdapter scans such a list for an exact address match.
 */
#include "adapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qxci::client {
namespace {

// Falls back to 1500 when the socket could not be opened, the ioctl fails, or it reports a
// non-positive MTU.
unsigned interfaceMtu(int fd, const char *name)
{
    ifreq req{};
    // Copies at most IFNAMSIZ-1 bytes into the zero-initialised request, so the name stays
    // terminated.
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (fd >= 0 && ioctl(fd, SIOCGIFMTU, &req) == 0 && req.ifr_mtu > 0)
        return unsigned(req.ifr_mtu);
    return 1500;
}

} // namespace

std::vector<Adapter> listAdapters()
{
    std::vector<Adapter> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP))
            continue;
        Adapter a;
        a.interfaceName = it->ifa_name;
        a.interfaceIndex = if_nametoindex(it->ifa_name);
        a.address = reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr;
        // An entry without a netmask gets all ones, a subnet that holds only its own address.
        a.netmask = it->ifa_netmask
                        ? reinterpret_cast<const sockaddr_in *>(it->ifa_netmask)->sin_addr.s_addr
                        : 0xFFFFFFFFu;
        a.loopback = it->ifa_flags & IFF_LOOPBACK;
        a.mtu = interfaceMtu(fd, it->ifa_name);
        // An interface whose name no longer maps to an index is dropped.
        if (a.interfaceIndex != 0)
            out.push_back(std::move(a));
    }
    if (fd >= 0)
        close(fd);
    freeifaddrs(list);
    return out;
}

std::optional<Adapter> findAdapter(const std::vector<Adapter> &adapters, uint32_t address)
{
    for (const auto &a : adapters)
        if (a.address == address)
            return a;
    return std::nullopt;
}

} // namespace qxci::client
