// The checks and the locks of the local tables; the system calls are in the
// platform's file.
#include "iphelp.h"

#include "iphelp_platform.h"

#include <arpa/inet.h>

#include <bit>

namespace {

constexpr uint32_t kBroadcast = 0xFFFFFFFFu;

// A module address that an ARP entry or a route may name.
bool isHostAddress(uint32_t address)
{
    // Zero and all ones are refused as module, destination and next-hop addresses.
    return address != 0 && address != kBroadcast;
}

// A unicast hardware address: not all zeros, group bit clear.
bool isUnicastMac(const MacAddress &mac)
{
    const bool allZero = mac == MacAddress{};
    // Bit 0 of the first octet is the group (multicast) bit.
    return !allZero && (mac[0] & 0x01) == 0;
}

// Prefix length of a contiguous netmask of at least one bit.
std::optional<int> prefixLength(uint32_t mask)
{
    const uint32_t host = ~ntohl(mask);
    if (host == kBroadcast || (host & (host + 1)) != 0)
        return std::nullopt;
    return 32 - std::popcount(host);
}

} // namespace

std::optional<LocalInterface> Iphelp::findLocalInterface(uint32_t localAddress)
{
    // The broadcast address is refused here, before any table is read.
    if (localAddress == kBroadcast)
        return std::nullopt;
    return iphelp_platform::findLocalInterface(localAddress);
}

TableResult Iphelp::addArpEntry(uint32_t moduleAddress, const MacAddress &mac,
                                uint32_t localAddress)
{
    if (!isHostAddress(moduleAddress) || !isUnicastMac(mac))
        return TableResult::Refused;
    // The lock covers both the adapter lookup and the change, so no other ARP change can come
    // between them.
    const std::lock_guard lock(arpLock);
    const auto local = findLocalInterface(localAddress);
    if (!local)
        return TableResult::Refused;
    return iphelp_platform::setStaticArpEntry(local->index, moduleAddress, mac);
}

TableResult Iphelp::deleteArpEntry(uint32_t moduleAddress, uint32_t localAddress,
                                   const MacAddress &mac)
{
    if (!isHostAddress(moduleAddress) || !isUnicastMac(mac))
        return TableResult::Refused;
    const std::lock_guard lock(arpLock);
    const auto local = findLocalInterface(localAddress);
    if (!local)
        return TableResult::Refused;
    return iphelp_platform::deleteStaticArpEntry(local->index, moduleAddress, mac);
}

TableResult Iphelp::addHostRoute(uint32_t destination, uint32_t mask, uint32_t nextHop,
                                 uint32_t localAddress, uint32_t metric)
{
    const auto prefix = prefixLength(mask);
    if (!isHostAddress(destination) || !isHostAddress(nextHop) || !prefix ||
        (destination & ~mask) != 0)
        return TableResult::Refused;
    const std::lock_guard lock(routeLock);
    const auto local = findLocalInterface(localAddress);
    // XOR leaves only the differing bits. Masked by the adapter's netmask, the result is zero only
    // when nextHop is on the adapter's subnet.
    if (!local || ((nextHop ^ localAddress) & local->netmask) != 0)
        return TableResult::Refused;
    // A next hop equal to the adapter's own address becomes gateway 0, a direct route through the
    // interface.
    const uint32_t gateway = nextHop == localAddress ? 0 : nextHop;
    return iphelp_platform::addRoute(destination, *prefix, gateway, local->index, metric);
}

TableResult Iphelp::deleteHostRoutes(uint32_t destination)
{
    if (!isHostAddress(destination))
        return TableResult::Refused;
    const std::lock_guard lock(routeLock);
    // Deletion needs no adapter, only the destination; it is still serialised with every route
    // add.
    return iphelp_platform::deleteHostRoutes(destination);
}
