// The Tarvolink models that qxci knows, with their ports, interfaces and
// serial interface family.
#pragma once

#include <cstdint>
#include <string_view>

namespace qxcli {

struct ModelRow
{
    uint16_t id;
    const char *name;
    int portCount;
    int ifCount;
    int interfaceFamily; // selects the serial interface table
};

// The row of this model id; null for a model qxci does not know.
const ModelRow *findModel(uint16_t id);
// The row named by its name ("QX-7320A-P", any letter case) or its id
// ("0xC128"); null when none fits.
const ModelRow *findModel(std::string_view nameOrId);

} // namespace qxcli
