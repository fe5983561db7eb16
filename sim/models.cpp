/*
 * Finds a model's index by id, such as 0xC128 or 49448, or by exact name; kModelCount when nothing
 * matches.
 */
#include "models.h"

#include "values.h"

namespace qxsim {

size_t findModel(std::string_view idOrName)
{
    auto id = parseUnsigned(idOrName, 0xFFFF);
    for (size_t i = 0; i < kModelCount; ++i)
        if ((id && kModels[i].id == *id) || kModels[i].name == idOrName)
            return i;
    return kModelCount;
}

} // namespace qxsim
