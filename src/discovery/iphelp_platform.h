// What Iphelp asks of the operating system: one implementation file per
// platform (iphelp_linux.cpp). The arguments are already checked; the
// callers hold the locks. Addresses in network byte order.
#pragma once

#include "iphelp.h"

namespace iphelp_platform {

// The adapter carrying `localAddress`; nullopt when none does or the table
// cannot be read.
std::optional<LocalInterface> findLocalInterface(uint32_t localAddress);

// Unchanged when a static entry for the address is already there.
TableResult setStaticArpEntry(int ifIndex, uint32_t address, const MacAddress &mac);
// Unchanged when there is no static entry for the address naming `mac`.
TableResult deleteStaticArpEntry(int ifIndex, uint32_t address, const MacAddress &mac);

// `gateway` 0: a direct route through the interface. Unchanged when a route
// to destination/prefixLength is already in the main table.
TableResult addRoute(uint32_t destination, int prefixLength, uint32_t gateway, int ifIndex,
                     uint32_t metric);
// Every route of the main table to destination/32.
TableResult deleteHostRoutes(uint32_t destination);

} // namespace iphelp_platform
