// Everything qxci reads from one module: identity, versions and the
// settings that can be written.
#pragma once

#include "model_table.h"

#include "qxci_sdk.h"

#include <string>
#include <vector>

namespace qxcli {

struct PortState
{
    uint32_t baud = 0;
    uint8_t lineFormat = 0;
    uint8_t flowControl = 0;
    uint8_t fifo = 0;
    uint8_t interface = 0;
};

struct InterfaceState
{
    uint16_t ifNumber = QXCI_MAIN_INTERFACE;
    uint32_t ip = 0, netmask = 0, gateway = 0, ipConfig = 0; // network byte order
    IpLocation location{};
};

struct ModuleState
{
    SearchReply reply{};
    const ModelRow *model = nullptr; // never null once read
    std::string name;
    int32_t envMode = 0;
    KernelInfo kernel{};
    ApInfo ap{};
    std::vector<InterfaceState> interfaces; // at least one once read
    size_t shown = 0;                       // the interface whose settings are shown
    std::vector<PortState> ports;

    const InterfaceState &shownInterface() const { return interfaces[shown]; }
    bool needsPassword() const { return kernel.flags & QXCI_KERNEL_FLAG_PASSWORD; }
};

// Reads the whole state of the module of `reply` through `handle`. On
// failure returns the status and names the step in `failedStep`.
int32_t readModuleState(uint32_t handle, const SearchReply &reply, ModuleState &out,
                        std::string &failedStep);

// Reads only what the upgrade compares: kernel and AP information.
int32_t readVersions(uint32_t handle, KernelInfo &kernel, ApInfo &ap, std::string &failedStep);

} // namespace qxcli
