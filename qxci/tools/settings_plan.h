// What `set` makes of a record for one module: the module's settings with
// the record's values, each checked with the module's rules (address tests,
// value tables of its model and port), and the differences from what the
// module holds.
#pragma once

#include "module_state.h"
#include "settings_file.h"

#include <optional>
#include <string>
#include <vector>

namespace qxcli {

// The module's state with the record's values applied; nullopt (and
// problems) when a value is refused, by the address tests and value tables
// or by what the module itself would refuse of the addresses written
// (qxrules::moduleAddressError, moduleGatewayError). Address fields are written only with
// ipConfig "Static IP": with another configuration they keep the module's
// values.
std::optional<ModuleState> planSettings(const SettingsRecord &record, const ModuleState &current,
                                        std::vector<InputProblem> &problems);

struct Change
{
    std::string field;
    std::string from, to;
};

// The settings fields whose texts differ, in field order.
std::vector<Change> differences(const ModuleState &from, const ModuleState &to);

} // namespace qxcli
