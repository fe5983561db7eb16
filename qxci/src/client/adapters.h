// Local IPv4 adapters: every address of an interface that is up.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qxci::client {

struct Adapter
{
    std::string interfaceName;
    unsigned interfaceIndex = 0;
    uint32_t address = 0; // network order
    uint32_t netmask = 0; // network order
    unsigned mtu = 1500;
    bool loopback = false;
};

// Reads the current adapters; empty when the system cannot list them.
std::vector<Adapter> listAdapters();

// The adapter with this address, if it still exists.
std::optional<Adapter> findAdapter(const std::vector<Adapter> &adapters, uint32_t address);

inline bool inSubnet(uint32_t a, uint32_t b, uint32_t netmask)
{
    return ((a ^ b) & netmask) == 0;
}

// An address a module can have (network order): not 0.0.0.0, not
// 255.255.255.255, not multicast.
inline bool moduleAddress(uint32_t address)
{
    const uint32_t a = ntohl(address);
    return a != 0 && a != 0xFFFFFFFFu && (a >> 28) != 0xE;
}

} // namespace qxci::client
