// The workstation's own IPv4 tables: a static ARP entry and a host route that
// make a module on another subnet reachable through the adapter that heard
// it, and their removal. Nothing is cached: every call reads fresh tables.
//
// The add calls run on the UI thread and the delete calls on the threads that
// wait for debug programs: the ARP lock orders every ARP change, the route
// lock every route change, and the two are never held together. Changing the
// tables needs root or CAP_NET_ADMIN; reading them does not.
//
// Addresses and masks are 32-bit values in network byte order.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

using MacAddress = std::array<uint8_t, 6>;

// The local adapter that carries an address.
struct LocalInterface
{
    int index = 0;        // the system's interface index
    uint32_t netmask = 0; // of that address
};

enum class TableResult {
    Changed,      // the entry was added or deleted
    Unchanged,    // already so: an entry was there before (left as it
                  // was), or there was nothing to delete
    Refused,      // a bad argument or no such local adapter: nothing done
    NotPermitted, // the system refused the change: no root, no CAP_NET_ADMIN
    Failed,       // any other failure of the system call
};

class Iphelp final
{
public:
    Iphelp() = default; // creates the two locks
    Iphelp(const Iphelp &) = delete;
    Iphelp &operator=(const Iphelp &) = delete;

    // Interface index and netmask of the adapter whose address is
    // `localAddress`; nullopt for 255.255.255.255, an address no adapter
    // has, or when the address table cannot be read.
    static std::optional<LocalInterface> findLocalInterface(uint32_t localAddress);

    // A static ARP entry `moduleAddress` -> `mac` on the adapter of
    // `localAddress`. A static entry that is already there is left as it is
    // (Unchanged); a learnt one is replaced.
    TableResult addArpEntry(uint32_t moduleAddress, const MacAddress &mac, uint32_t localAddress);

    // Deletes the static ARP entry for `moduleAddress` on the adapter of
    // `localAddress`, only while it still names `mac`.
    TableResult deleteArpEntry(uint32_t moduleAddress, uint32_t localAddress,
                               const MacAddress &mac);

    // A route to `destination`/`mask` with `metric` through the adapter of
    // `localAddress`, when `nextHop` lies on that adapter's subnet; a next
    // hop equal to the adapter's own address makes it a direct route. A
    // route to the same destination and mask that is already there is left
    // as it is (Unchanged).
    TableResult addHostRoute(uint32_t destination, uint32_t mask, uint32_t nextHop,
                             uint32_t localAddress, uint32_t metric);

    // Deletes every host route (mask 255.255.255.255) to `destination` in
    // the main route table; stops at the first deletion that fails.
    TableResult deleteHostRoutes(uint32_t destination);

private:
    std::mutex arpLock;
    std::mutex routeLock;
};
