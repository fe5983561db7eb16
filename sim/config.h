// The simulator's command line.
#pragma once

#include "faults.h"
#include "module_setup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qxsim {

inline constexpr uint32_t kMaxModules = 4096;

struct ModuleOverride
{
    uint32_t module = 0;
    SetupChange change;
};

struct FaultSetting
{
    std::optional<uint32_t> module; // none: every module
    Fault fault;
};

struct Impairment
{
    double lossPercent = 0;
    double duplicatePercent = 0;
    double reorderPercent = 0;
    uint64_t seed = 1;
};

struct SimConfig
{
    uint32_t count = 1;
    uint32_t firstIp = 0;  // network order
    uint32_t netmask = 0;  // network order
    uint32_t gateway = 0;  // network order
    uint32_t bindAddr = 0; // network order
    uint16_t port = 4806;
    uint16_t debugPort = 8000; // TCP, every module's debug console; 0: none
    bool debugPortGiven = false;
    std::optional<size_t> model; // none: cycle through the table
    bool nameGiven = false;
    ModuleSetup defaults; // name, password, key, kernel and AP for every module
    uint32_t restartDelayMs = 1500;
    uint64_t flashRate = 0; // bytes per second; 0: unlimited
    qxci::proto::Mac firstMac{};
    uint32_t firstSerial = 1001;
    std::vector<ModuleOverride> overrides;
    std::vector<FaultSetting> faults;
    Impairment impairment;
    std::string controlPath;
};

enum class ParseOutcome { Run, Help, Error };

// Reads the command line into config. Help: message is the help text (or,
// for --version, the version line) for standard output; Error: message says
// what is wrong.
ParseOutcome parseCommandLine(int argc, const char *const *argv, SimConfig &config,
                              std::string &message);

// The setup of module i: defaults, then its address, MAC, serial, model and
// name, then its --module overrides.
ModuleSetup moduleSetupFor(const SimConfig &config, uint32_t index);

} // namespace qxsim
