// A scripted DeviceSdk: modules with their answers, per-operation failure
// codes, and a log of every call with its arguments. It refuses what the
// library refuses: calls on a handle that is not attached (-14), sets and
// uploads without a login (-12), reads of an interface or port the module
// does not have (-13). Safe to call from a worker while the test thread
// reads the log.
#pragma once

#include "device_sdk.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the address reads of one interface index answer.
struct FakeInterface
{
    uint32_t ip = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t ipConfig = 0;
    IpLocation location{};
};

struct FakeModule
{
    SearchReply reply{};
    ApInfo apInfo{};
    KernelInfo kernelInfo{};
    int32_t envMode = 0;
    std::string name;
    std::vector<IfConfigRecord> ifConfigs; // what GetIfConfig returns
    // The address reads, by interface index (QXCI_MAIN_INTERFACE and the
    // ifNumber of each IfConfig record); any other index gives -13.
    std::map<int32_t, FakeInterface> interfaces;
    std::vector<SerialIoctl> serialIoctls; // per port, from port 1
    std::vector<uint8_t> serialFifos;
    std::vector<uint8_t> serialInterfaces;
    FsInfo fsInfo{}; // what GetFsInfo returns

    FakeInterface &mainInterface() { return interfaces[QXCI_MAIN_INTERFACE]; }
};

class FakeDeviceSdk final : public DeviceSdk
{
public:
    struct Call
    {
        std::string op;     // operation name without the dsc_ prefix
        uint32_t handle;    // 0 for calls without one
        int32_t arg;        // interface index or port; -1 when the call has none
        std::string text{}; // the text argument: password, name, key, file path
        // The other arguments in order: the search options, the value a set
        // writes (an address, a mode, a code; SetSerialIOCtl: speed code,
        // line format, flow control; SetIPLocation: port, period), the
        // flag of Locate and RunOrStopUserAp.
        std::vector<int64_t> values{};
        // The record a call hands over: Upgrade_WebKernel's file-system record.
        std::vector<uint8_t> record{};
    };

    // A module answering at 10.0.0.<n+1> with MAC 02:00:00:00:<n>, two ports,
    // one interface (number 1, and the main index 255 with the same answers),
    // name "Module-<n+1>", a file-system record of its own.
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

    // Runs on the calling thread before every call is logged (it may throw,
    // as an allocation failure would).
    std::function<void(const std::string &op)> beforeCall;

    // Runs on the searching thread after the callback took reply number
    // `delivered` (from 1).
    std::function<void(int delivered)> afterReply;

    // While it waits, the library calls the callback with a null reply every
    // 100 ms or so: the search delivers this many null replies before the
    // first module's reply (all of them when no module answers), each after
    // `nullReplyIntervalMs`. A callback that returns 0 ends the search.
    int nullReplies = 0;
    int nullReplyIntervalMs = 0;
    int nullRepliesDelivered() const { return nullsDelivered.load(); }

    // Uploads report progress through the handle's callback this many times
    // (bytes done grow to `uploadSize`); a callback that returns 0 ends the
    // upload with -4. `duringUpload` runs on the uploading thread before
    // each report.
    int uploadWindows = 3;
    uint32_t uploadSize = 3000;
    std::function<void(uint32_t handle, int window)> duringUpload;

    std::vector<Call> calls() const;
    std::vector<Call> callsOn(uint32_t handle) const;
    int count(const std::string &op) const;
    // The last call of `op` on `handle` (on any handle for 0), if any.
    std::optional<Call> lastCall(const std::string &op, uint32_t handle = 0) const;
    bool isLoggedIn(int index) const;
    // Forgets the calls logged so far (a fixture's own set-up, say).
    void clearCalls();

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

    struct HandleState
    {
        bool attached = false;
        bool loggedIn = false;
        dsc_ProgressCallback progress = nullptr;
        uint32_t progressUser = 0;
    };

    // Logs the call and returns the scripted failure status, or 1.
    int32_t record(Call call);
    // Logs a call that needs a login: -14 for a handle that is not attached,
    // then a scripted failure, then -12 without a login.
    int32_t recordSet(Call call);
    // The module behind an attached handle, or null.
    const FakeModule *moduleOf(uint32_t handle) const;
    int32_t upload(const char *op, uint32_t handle, const char *path,
                   std::vector<uint8_t> record = {});

    mutable std::mutex mutex;
    std::vector<FakeModule> modules;
    std::vector<Failure> failures;
    std::vector<Call> log;
    std::vector<HandleState> handles;
    std::optional<int32_t> enumResult;
    std::atomic<int> nullsDelivered{0};
};
