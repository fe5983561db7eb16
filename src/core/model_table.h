// The module models the tool accepts, and the application id it ignores.
#pragma once

#include <cstdint>
#include <span>

struct ModelInfo
{
    uint16_t id;
    const char *name;
    int32_t portCount;
    int32_t ifCount;
    int32_t ifFamily; // selects the serial interface table
};

// A module running this AP id is never listed.
inline constexpr uint32_t kIgnoredApId = 0x80001000u;

// The rows in lookup order.
std::span<const ModelInfo> modelTable();

// The first row whose id equals `modelId`, or null.
const ModelInfo *findModel(uint16_t modelId, std::span<const ModelInfo> table = modelTable());
