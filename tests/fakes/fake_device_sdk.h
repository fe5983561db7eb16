// A scripted DeviceSdk: modules with their answers, per-operation failure
// codes, and a log of every call. Safe to call from the search worker while
// the test thread reads the log.
#pragma once

#include "device_sdk.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FakeModule
{
    SearchReply reply{};
    ApInfo apInfo{};
    KernelInfo kernelInfo{};
    int32_t envMode = 0;
    std::string name;
    std::vector<IfConfigRecord> ifConfigs; // what GetIfConfig returns
    // Answers of the address reads, for every interface index.
    uint32_t ip = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t ipConfig = 0;
    IpLocation ipLocation{};
    std::vector<SerialIoctl> serialIoctls; // per port, from port 1
    std::vector<uint8_t> serialFifos;
    std::vector<uint8_t> serialInterfaces;
};

class FakeDeviceSdk final : public DeviceSdk
{
public:
    struct Call
    {
        std::string op;     // operation name without the dsc_ prefix
        uint32_t handle;    // 0 for calls without one
        int32_t arg;        // interface index or port; -1 when the call has none
        std::string text{}; // the password of a Login
    };

    // A module answering at 10.0.0.<n+1> with MAC 02:00:00:00:<n>, two ports,
    // one interface, name "Module-<n+1>".
    static FakeModule makeModule(int n, uint16_t modelId = 0xC128);

    // Adds a module to every later search; returns its index.
    int addModule(const FakeModule &module);
    FakeModule &module(int index);

    // The handle that Attach gives module `index`.
    static uint32_t handleOf(int index) { return static_cast<uint32_t>(index) + 1; }

    // `op` on module `index` returns `status` (for every argument, or only
    // for interface index / port `arg`) and writes nothing.
    void fail(int index, const std::string &op, int32_t status, std::optional<int32_t> arg = {});

    // EnumSearch's result; by default 1 when a module answered, else -2. A
    // search by IP reaches only the modules whose reply.ip is the target.
    void setEnumResult(int32_t status) { enumResult = status; }

    // Runs on the searching thread after the callback took reply number
    // `delivered` (from 1).
    std::function<void(int delivered)> afterReply;

    std::vector<Call> calls() const;
    std::vector<Call> callsOn(uint32_t handle) const;
    int count(const std::string &op) const;

    int32_t SetSearchOpt(int32_t timeoutMs, int32_t retries) override;
    int32_t EnumSearch(uint32_t target, dsc_SearchCallback callback) override;
    int32_t Attach(const SearchReply *reply, uint32_t *handle) override;
    int32_t Detach(uint32_t handle) override;
    int32_t Login(uint32_t handle, const char *password) override;
    int32_t Logout(uint32_t handle) override;
    int32_t GetAPInfo(uint32_t handle, ApInfo *info) override;
    int32_t GetKernelInfo(uint32_t handle, KernelInfo *info) override;
    int32_t GetEnvironmentMode(uint32_t handle, int32_t *mode) override;
    int32_t GetName(uint32_t handle, char *name) override;
    int32_t GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                        IfConfigRecord *records) override;
    int32_t GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip) override;
    int32_t GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask) override;
    int32_t GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway) override;
    int32_t GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig) override;
    int32_t GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location) override;
    int32_t GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count, SerialIoctl *out) override;
    int32_t GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out) override;
    int32_t GetSerialInterface(uint32_t handle, int32_t port, int32_t count, uint8_t *out) override;
    int32_t GetFsInfo(uint32_t handle, FsInfo *info) override;
    int32_t SetName(uint32_t handle, const char *name) override;
    int32_t SetPassword(uint32_t handle, const char *password) override;
    int32_t SetPrivateKey(uint32_t handle, const char *key) override;
    int32_t SetSDKDevFlag(uint32_t handle, int32_t mode) override;
    int32_t SetIP(uint32_t handle, int32_t ifIndex, uint32_t ip) override;
    int32_t SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t netmask) override;
    int32_t SetGateway(uint32_t handle, int32_t ifIndex, uint32_t gateway) override;
    int32_t SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t ipConfig) override;
    int32_t SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *location) override;
    int32_t SetSerialIOCtl(uint32_t handle, int32_t port, int32_t speedCode, uint8_t lineFormat,
                           uint8_t flowControl) override;
    int32_t SetSerialFIFO(uint32_t handle, int32_t port, uint8_t fifo) override;
    int32_t SetSerialInterface(uint32_t handle, int32_t port, uint8_t iface) override;
    int32_t SaveAndRestart(uint32_t handle) override;
    int32_t SetToFactoryDefault(uint32_t handle) override;
    int32_t ClearUserAP(uint32_t handle) override;
    int32_t RunOrStopUserAp(uint32_t handle, int32_t run) override;
    int32_t Locate(uint32_t handle, int32_t on) override;
    int32_t LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user) override;
    int32_t LibSetUpgTimeout(uint32_t handle, int32_t timeoutMs) override;
    int32_t UpgradeAP(uint32_t handle, const char *path) override;
    int32_t UpgradeKernel(uint32_t handle, const char *path) override;
    int32_t Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo) override;
    int32_t UpgradeAPKernel(uint32_t handle, const char *path) override;

private:
    struct Failure
    {
        int module;
        std::string op;
        int32_t status;
        std::optional<int32_t> arg;
    };

    // Logs the call and returns the scripted failure status, or 1.
    int32_t record(const char *op, uint32_t handle, int32_t arg = -1, std::string text = {});
    // The module behind an attached handle, or null.
    const FakeModule *moduleOf(uint32_t handle) const;

    mutable std::mutex mutex;
    std::vector<FakeModule> modules;
    std::vector<Failure> failures;
    std::vector<Call> log;
    std::vector<bool> attached;
    std::optional<int32_t> enumResult;
};
