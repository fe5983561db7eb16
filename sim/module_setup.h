// How a module is made (command line defaults and --module overrides) and the
// per-module keys that --module and the control socket's `set` take.
#pragma once

#include "proto/frame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qxsim {

class PasswordRecord;

struct ModuleSetup
{
    size_t model = 0; // index into kModels
    uint32_t kernel = 0x02010000;
    std::shared_ptr<const std::string> password; // null: none
    // A password already derived (salt and key), taken instead of password,
    // so that many short-lived modules share one costly derivation.
    std::shared_ptr<const PasswordRecord> derivedPassword;
    std::string privateKey; // empty: none
    std::string name;
    uint32_t apId = 0x1001;
    std::string apName = "demo.exe";
    uint32_t apVersion = 0x01000000;
    bool apRunning = true;
    bool noAp = false;
    uint32_t ip = 0, netmask = 0, gateway = 0; // network order
    qxci::proto::Mac mac{};
    uint32_t serial = 0;
};

enum class SetupKey {
    Model,
    Kernel,
    Password,
    PrivateKey,
    Name,
    ApName,
    ApId,
    ApVersion,
    ApStopped,
    NoAp,
    Ip,
    Gateway,
    ApRunning, // control socket only
};

// One parsed KEY=VALUE.
struct SetupChange
{
    SetupKey key = SetupKey::Name;
    uint32_t number = 0; // model index, versions, id, flags, address
    std::string text;    // names, password, private key
};

// Parses "KEY=VALUE"; on failure returns nothing and sets error.
// allowRuntimeOnly admits the keys that only the control socket knows.
std::optional<SetupChange> parseSetupChange(std::string_view keyValue, bool allowRuntimeOnly,
                                            std::string &error);

void applySetupChange(ModuleSetup &setup, const SetupChange &change);

} // namespace qxsim
