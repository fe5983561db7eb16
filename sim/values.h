// Text forms of the values the simulator takes on its command line, its
// control socket and in tarvolink-mkimage: addresses, MACs, versions, numbers.
#pragma once

#include "proto/frame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxsim {

// Dotted IPv4 address; returned in network order.
std::optional<uint32_t> parseIpv4(std::string_view text);
std::string formatIpv4(uint32_t networkOrder);
// Address plus n, counted in host order; nothing when it passes 255.255.255.255.
std::optional<uint32_t> addToIpv4(uint32_t networkOrder, uint32_t n);

// Decimal, or hexadecimal with a 0x prefix.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max);
std::optional<int64_t> parseSigned(std::string_view text, int64_t min, int64_t max);
// A percentage 0..100, decimals allowed.
std::optional<double> parsePercent(std::string_view text);

// "X.Y" or "X.Y.Z" into bits 31-24, 23-16, 15-8.
std::optional<uint32_t> parseKernelVersion(std::string_view text);
// "X.Y" into bits 31-24, 23-16.
std::optional<uint32_t> parseApVersion(std::string_view text);

std::optional<qxci::proto::Mac> parseMac(std::string_view text);
std::string formatMac(const qxci::proto::Mac &mac);
// MAC plus n, carried over all six bytes.
qxci::proto::Mac addToMac(const qxci::proto::Mac &mac, uint32_t n);

bool isPrintableAscii(std::string_view text);
// An address a module can take: not 0.0.0.0, 255.255.255.255 or multicast.
bool isUsableHostAddress(uint32_t networkOrder);
// An address a module takes as its own over the wire (SetIP): a usable host
// address outside 0.0.0.0/8 and 240.0.0.0/4, and in 127.0.0.0/8 only when
// the module is on loopback already (`current`), as simulated modules are.
bool isAcceptedModuleAddress(uint32_t address, uint32_t current);
// True for a netmask whose one-bits are contiguous from the top.
bool isContiguousNetmask(uint32_t networkOrder);

} // namespace qxsim
