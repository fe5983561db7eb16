// The module models the simulator can play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qxsim {

struct ModelInfo
{
    uint16_t id;
    std::string_view name;
    uint8_t serialPorts;
    uint8_t interfaces;
};

inline constexpr ModelInfo kModels[] = {
    {0xC128, "QX-7320A-P", 2, 1}, {0xC118, "QX-7310A-P", 2, 1}, {0xC109, "QX-7300T-P", 2, 1},
    {0xC129, "QX-7320S-P", 2, 1}, {0xC119, "QX-7310S-P", 2, 1},
};
inline constexpr size_t kModelCount = sizeof(kModels) / sizeof(kModels[0]);
// Most serial ports any model has; sizes the per-module port table.
inline constexpr size_t kMaxSerialPorts = 2;

// Index into kModels of a model given by id (decimal or 0x hex) or name;
// kModelCount when unknown.
size_t findModel(std::string_view idOrName);

} // namespace qxsim
