/*
 * Holds a fixed table of known models and looks up rows by id or by text. The text lookup first
 * tries a case-insensitive name match, then reads the text as an unsigned id of at most 0xFFFF.
 */
#include "model_table.h"

#include "text_util.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace qxcli {
namespace {

constexpr ModelRow kModels[] = {
    {0xC128, "QX-7320A-P", 2, 1, 1}, {0xC118, "QX-7310A-P", 2, 1, 1},
    {0xC109, "QX-7300T-P", 2, 1, 1}, {0xC129, "QX-7320S-P", 2, 1, 1},
    {0xC119, "QX-7310S-P", 2, 1, 1},
};

} // namespace

const ModelRow *findModel(uint16_t id)
{
    for (const auto &m : kModels)
        if (m.id == id)
            return &m;
    return nullptr;
}

const ModelRow *findModel(std::string_view nameOrId)
{
    for (const auto &m : kModels)
        if (equalsIgnoreCase(nameOrId, m.name))
            return &m;
    // The 0xFFFF limit keeps the uint16_t cast lossless; for example, "0xC128" finds the
    // QX-7320A-P row.
    if (auto id = parseUnsigned(nameOrId, 0xFFFF))
        return findModel(uint16_t(*id));
    return nullptr;
}

} // namespace qxcli
