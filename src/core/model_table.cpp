/*
 * Holds the accepted models in a constant array and finds a model id by linear scan, where the
 * first matching row wins.
 */
#include "model_table.h"

namespace {

// Each row gives id, name, port count, interface count and interface family.
constexpr ModelInfo kModels[] = {
    {0xC128, "QX-7320A-P", 2, 1, 1}, {0xC118, "QX-7310A-P", 2, 1, 1},
    {0xC109, "QX-7300T-P", 2, 1, 1}, {0xC129, "QX-7320S-P", 2, 1, 1},
    {0xC119, "QX-7310S-P", 2, 1, 1},
};

} // namespace

std::span<const ModelInfo> modelTable()
{
    return kModels;
}

const ModelInfo *findModel(uint16_t modelId, std::span<const ModelInfo> table)
{
    for (const ModelInfo &row : table)
        if (row.id == modelId)
            return &row;
    return nullptr;
}
