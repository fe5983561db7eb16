// One discovered module: what the search read from it plus the working
// fields that later commands use. A value type: the buffers are owned
// members, so a copy is deep and nothing leaks.
#pragma once

#include "qxci_sdk.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Address settings that the configuration dialog stages for one interface.
struct PendingAddress
{
    uint32_t ip = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t ipConfig = 0;
};

inline constexpr int kModelNameSize = 32;
inline constexpr int kPppOptionsSize = 52;   // per port
inline constexpr int kPppSettingsSize = 168; // per port
inline constexpr int kAuthUsersSize = 640;

struct DeviceEntry
{
    SearchReply reply{};                             // as the search delivered it
    std::optional<KernelInfo> kernelInfo;            // dsc_GetKernelInfo
    std::vector<InterfaceAddress> addresses;         // ifCount
    std::vector<IfConfigRecord> ifConfigs;           // ifCount
    std::vector<SerialIoctl> serialIoctls;           // portCount
    std::vector<IpLocation> ipLocations;             // ifCount
    std::optional<ApInfo> apInfo;                    // programmable models only
    std::vector<PendingAddress> pendingAddresses;    // filled by the configuration dialog
    std::array<char, kModelNameSize> modelName{};    // NUL-terminated
    std::array<char, QXCI_NAME_SIZE> moduleName{};   // NUL-terminated
    std::array<char, QXCI_PASSWORD_SIZE> password{}; // NUL-terminated; empty until given
    int32_t envMode = 0;                             // 0 running, 1 developing
    uint32_t handle = 0;                             // from dsc_Attach
    bool failed = false;
    int32_t portCount = 0;
    int32_t ifCount = 0;
    std::vector<uint8_t> serialInterfaces; // portCount interface codes
    std::vector<uint8_t> serialFifos;      // portCount FIFO settings
    std::vector<uint8_t> pppOptions;       // portCount × kPppOptionsSize, never filled
    std::vector<uint8_t> pppSettings;      // portCount × kPppSettingsSize, never filled
    std::vector<uint8_t> authUsers;        // kAuthUsersSize, never filled
    bool programmable = false;             // bit 15 of reply.modelId
};
