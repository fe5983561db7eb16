// Injected faults: an op that answers a fixed status without effect, or
// stays silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxsim {

struct Fault
{
    uint8_t opIndex = 0; // into qxci::proto::kOps
    bool silent = false;
    int16_t status = 0;
};

// What a fault command asks for: set a fault, or clear it ("off").
struct FaultRequest
{
    Fault fault;
    bool off = false;
};

// Parses OP and CODE|silent (and "off" when allowOff); sets error on failure.
std::optional<FaultRequest> parseFault(std::string_view op, std::string_view action, bool allowOff,
                                       std::string &error);

} // namespace qxsim
