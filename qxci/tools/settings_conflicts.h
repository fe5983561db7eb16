// Address conflicts between the modules of one `set` run: two records that
// give two modules the same new static address, or a new address that
// another module of the search holds and keeps. Found before any module is
// touched, dry run included.
#pragma once

#include "module_state.h"
#include "settings_file.h"

#include <vector>

namespace qxcli {

// One module that a record names, as read and as planned.
struct PlannedModule
{
    const SettingsRecord *record = nullptr;
    const ModuleState *current = nullptr;
    const ModuleState *desired = nullptr;
};

// Adds a problem per conflict, naming the records. `found` is every module
// the search found, those of the file included.
void findAddressConflicts(const std::vector<PlannedModule> &planned,
                          const std::vector<SearchReply> &found,
                          std::vector<InputProblem> &problems);

} // namespace qxcli
