// Which modules a subcommand acts on: a search, then the modules named by
// MAC or IP address, --all, or the filters --model and --name.
#pragma once

#include "module_search.h"
#include "module_state.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qxcli {

struct TargetOptions
{
    std::vector<std::string> targets; // MAC or IP addresses
    bool all = false;
    std::string model;    // name or id
    std::string nameGlob; // module name, shell wildcards
    int windowMs = 1000;
    int retries = 2;
    int readThreads = 16;
    bool implicitAll = false; // no targets means every module (search)
};

// Adds TARGETS, --all, --model, --name and --window to a subcommand.
void addTargetOptions(CLI::App &app, TargetOptions &options, bool targetsRequired = true);

// One selected module: what the search heard and, once read, its state.
struct Member
{
    SearchReply reply{};
    std::optional<ModuleState> state;
    int32_t readStatus = QXCI_OK; // of the state's read, when it failed
    std::string readStep;
};

// Searches and selects. No targets (unless implicitAll), a target that no
// module matches or that several match, an unknown model, or a selection
// that ends empty (unless implicitAll) is a UsageError.
// Modules in the order of their addresses. With readStates every selected
// module's state is read (in parallel; read while the search still listens
// when every found module may be selected).
std::vector<Member> selectTargets(const TargetOptions &options, bool readStates);

// Reads the state of every member that has none yet, in parallel.
void readStates(std::vector<Member> &members, size_t threads);

// Matches a module name against a shell wildcard pattern.
bool nameMatches(const std::string &pattern, const std::string &name);

} // namespace qxcli
