// The local tables on Linux: rtnetlink through libnl-route-3. Every call opens
// its own socket and reads fresh tables, so calls on different threads share
// nothing.
#include "iphelp_platform.h"

#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace iphelp_platform {

namespace {

template <typename T, void (*Free)(T *)>
struct Freer
{
    void operator()(T *p) const
    {
        // The null check lets each handle type be reset or left empty without calling the libnl
        // free on null.
        if (p != nullptr)
            Free(p);
    }
};

using Socket = std::unique_ptr<nl_sock, Freer<nl_sock, nl_socket_free>>;
using Cache = std::unique_ptr<nl_cache, Freer<nl_cache, nl_cache_free>>;
using Address = std::unique_ptr<nl_addr, Freer<nl_addr, nl_addr_put>>;
using Neighbour = std::unique_ptr<rtnl_neigh, Freer<rtnl_neigh, rtnl_neigh_put>>;
using Route = std::unique_ptr<rtnl_route, Freer<rtnl_route, rtnl_route_put>>;

Socket openSocket()
{
    Socket socket(nl_socket_alloc());
    // A socket that was allocated but could not connect is freed and returned empty, so callers
    // test a single condition.
    if (socket && nl_connect(socket.get(), NETLINK_ROUTE) < 0)
        socket.reset();
    return socket;
}

TableResult resultOf(int nlError)
{
    // Any non-negative libnl return counts as Changed.
    if (nlError >= 0)
        return TableResult::Changed;
    // libnl returns negative NLE codes. Only the permission codes map to NotPermitted; every other
    // code is Failed.
    switch (-nlError) {
    case NLE_PERM:
    case NLE_NOACCESS:
        return TableResult::NotPermitted;
    default:
        return TableResult::Failed;
    }
}

Address ipv4Address(uint32_t address, int prefixLength = 32)
{
    Address a(nl_addr_build(AF_INET, &address, sizeof address));
    if (a)
        nl_addr_set_prefixlen(a.get(), prefixLength);
    return a;
}

// The IPv4 value of a netlink address; nullopt for anything else.
std::optional<uint32_t> ipv4Of(nl_addr *a)
{
    // Only a four-byte AF_INET address yields a value. The caller compares the result with a
    // uint32_t, so anything else never matches.
    if (a == nullptr || nl_addr_get_family(a) != AF_INET || nl_addr_get_len(a) != 4)
        return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, nl_addr_get_binary_addr(a), sizeof value);
    return value;
}

bool sameMac(nl_addr *a, const MacAddress &mac)
{
    return a != nullptr && nl_addr_get_len(a) == mac.size() &&
           std::memcmp(nl_addr_get_binary_addr(a), mac.data(), mac.size()) == 0;
}

uint32_t netmaskOf(int prefixLength)
{
    // Prefix 0 is handled apart because the shift below would be by 32, which is undefined for a
    // 32-bit value. Example: prefix 24 shifts 1 by 8 to 0x100, subtracts 1 to get 0xFF, inverts to
    // 0xFFFFFF00, then converts to network order.
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return htonl(~((1u << (32 - prefixLength)) - 1u));
}

// The neighbour entry for `address` on `ifIndex`, if the table has one.
Neighbour findNeighbour(nl_sock *socket, int ifIndex, nl_addr *address)
{
    nl_cache *raw = nullptr;
    if (rtnl_neigh_alloc_cache(socket, &raw) < 0)
        return {};
    const Cache cache(raw);
    // The entry is looked up in a cache that is freed on return. The caller owns the returned
    // neighbour through Neighbour, which releases it with rtnl_neigh_put.
    return Neighbour(rtnl_neigh_get(cache.get(), ifIndex, address));
}

bool isStatic(rtnl_neigh *n)
{
    // Permanent and no-ARP states count as static. Every other state, such as reachable or stale,
    // is treated as learnt.
    return (rtnl_neigh_get_state(n) & (NUD_PERMANENT | NUD_NOARP)) != 0;
}

// Calls `visit` for every unicast IPv4 route of the main table to
// destination/prefixLength until it returns false.
template <typename Visit>
bool forRoutesTo(nl_sock *socket, uint32_t destination, int prefixLength, Visit visit)
{
    nl_cache *raw = nullptr;
    if (rtnl_route_alloc_cache(socket, AF_INET, 0, &raw) < 0)
        return false;
    const Cache cache(raw);
    for (nl_object *o = nl_cache_get_first(cache.get()); o != nullptr; o = nl_cache_get_next(o)) {
        auto *route = reinterpret_cast<rtnl_route *>(o);
        nl_addr *dst = rtnl_route_get_dst(route);
        // Only main-table unicast routes whose destination has exactly this prefix and address are
        // visited. Routes without a destination are skipped.
        if (rtnl_route_get_table(route) != RT_TABLE_MAIN ||
            rtnl_route_get_type(route) != RTN_UNICAST || dst == nullptr ||
            int(nl_addr_get_prefixlen(dst)) != prefixLength || ipv4Of(dst) != destination)
            continue;
        if (!visit(route))
            break;
    }
    // True means the table was read, whether or not a route matched or visit stopped early.
    return true;
}

} // namespace

std::optional<LocalInterface> findLocalInterface(uint32_t localAddress)
{
    const Socket socket = openSocket();
    nl_cache *raw = nullptr;
    if (!socket || rtnl_addr_alloc_cache(socket.get(), &raw) < 0)
        return std::nullopt;
    const Cache cache(raw);
    for (nl_object *o = nl_cache_get_first(cache.get()); o != nullptr; o = nl_cache_get_next(o)) {
        auto *row = reinterpret_cast<rtnl_addr *>(o);
        if (rtnl_addr_get_family(row) != AF_INET ||
            ipv4Of(rtnl_addr_get_local(row)) != localAddress)
            continue;
        // The first IPv4 row carrying the address decides the interface. The prefix length is
        // turned into a netmask in network byte order.
        return LocalInterface{rtnl_addr_get_ifindex(row), netmaskOf(rtnl_addr_get_prefixlen(row))};
    }
    return std::nullopt;
}

TableResult setStaticArpEntry(int ifIndex, uint32_t address, const MacAddress &mac)
{
    const Socket socket = openSocket();
    const Address dst = ipv4Address(address);
    const Address lladdr(nl_addr_build(AF_UNSPEC, mac.data(), mac.size()));
    const Neighbour entry(rtnl_neigh_alloc());
    // Any failed allocation or connect returns Failed before the table is read or changed.
    if (!socket || !dst || !lladdr || !entry)
        return TableResult::Failed;
    // A static entry someone made stays as it is; a learnt one gives way.
    if (const Neighbour existing = findNeighbour(socket.get(), ifIndex, dst.get());
        existing && isStatic(existing.get()))
        return TableResult::Unchanged;
    rtnl_neigh_set_family(entry.get(), AF_INET);
    rtnl_neigh_set_ifindex(entry.get(), ifIndex);
    rtnl_neigh_set_dst(entry.get(), dst.get());
    rtnl_neigh_set_lladdr(entry.get(), lladdr.get());
    rtnl_neigh_set_state(entry.get(), NUD_PERMANENT);
    // NLM_F_REPLACE lets a learnt entry for the same address be overwritten by the permanent one.
    return resultOf(rtnl_neigh_add(socket.get(), entry.get(), NLM_F_CREATE | NLM_F_REPLACE));
}

TableResult deleteStaticArpEntry(int ifIndex, uint32_t address, const MacAddress &mac)
{
    const Socket socket = openSocket();
    const Address dst = ipv4Address(address);
    if (!socket || !dst)
        return TableResult::Failed;
    const Neighbour existing = findNeighbour(socket.get(), ifIndex, dst.get());
    // A learnt entry, or a static entry now naming another MAC, is left alone and reported
    // Unchanged.
    if (!existing || !isStatic(existing.get()) ||
        !sameMac(rtnl_neigh_get_lladdr(existing.get()), mac))
        return TableResult::Unchanged;
    return resultOf(rtnl_neigh_delete(socket.get(), existing.get(), 0));
}

TableResult addRoute(uint32_t destination, int prefixLength, uint32_t gateway, int ifIndex,
                     uint32_t metric)
{
    const Socket socket = openSocket();
    const Address dst = ipv4Address(destination, prefixLength);
    const Route route(rtnl_route_alloc());
    rtnl_nexthop *hop = rtnl_route_nh_alloc();
    // Until it is added to the route, the next hop is a raw pointer, so this early exit frees it
    // by hand.
    if (!socket || !dst || !route || hop == nullptr) {
        if (hop != nullptr)
            rtnl_route_nh_free(hop);
        return TableResult::Failed;
    }
    rtnl_route_nh_set_ifindex(hop, ifIndex);
    // From here on, every early return relies on Route's release to free the next hop as well.
    rtnl_route_add_nexthop(route.get(), hop); // the route owns it now

    bool present = false;
    // The visitor records the first match and stops, which is enough to know a route exists.
    if (!forRoutesTo(socket.get(), destination, prefixLength, [&present](rtnl_route *) {
            present = true;
            return false;
        }))
        return TableResult::Failed;
    if (present)
        return TableResult::Unchanged;

    if (gateway != 0) {
        const Address via = ipv4Address(gateway);
        if (!via)
            return TableResult::Failed;
        rtnl_route_nh_set_gateway(hop, via.get());
    }
    rtnl_route_set_family(route.get(), AF_INET);
    rtnl_route_set_table(route.get(), RT_TABLE_MAIN);
    rtnl_route_set_dst(route.get(), dst.get());
    rtnl_route_set_type(route.get(), RTN_UNICAST);
    rtnl_route_set_protocol(route.get(), RTPROT_STATIC);
    // A direct route is link scope; a route through a gateway is universe scope.
    rtnl_route_set_scope(route.get(), gateway != 0 ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK);
    rtnl_route_set_priority(route.get(), metric);
    // NLM_F_EXCL makes the kernel refuse a route that appeared after the check. That refusal is
    // mapped to Failed, and the other route is not replaced.
    return resultOf(rtnl_route_add(socket.get(), route.get(), NLM_F_CREATE | NLM_F_EXCL));
}

TableResult deleteHostRoutes(uint32_t destination)
{
    const Socket socket = openSocket();
    if (!socket)
        return TableResult::Failed;
    TableResult result = TableResult::Unchanged;
    // Routes come from the cache read at the start, and each one is deleted in the kernel in turn.
    // The first result other than Changed stops the loop and is returned. With no match, the
    // result stays Unchanged.
    if (!forRoutesTo(socket.get(), destination, 32, [&](rtnl_route *route) {
            result = resultOf(rtnl_route_delete(socket.get(), route, 0));
            return result == TableResult::Changed;
        }))
        return TableResult::Failed;
    return result;
}

} // namespace iphelp_platform
