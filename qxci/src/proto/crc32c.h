// CRC-32C (Castagnoli), as used in image headers.
#pragma once

#include <cstdint>
#include <span>

namespace qxci::proto {

// Continues a CRC over data; start with crc = 0.
uint32_t crc32c(uint32_t crc, std::span<const uint8_t> data);

} // namespace qxci::proto
