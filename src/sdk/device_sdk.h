// The tool's one door to the modules: one virtual per QXCI operation, with
// the C API's arguments and status (1 is success). The product forwards to
// libqxci_sdk (QxciDeviceSdk); tests script the answers.
#pragma once

#include "qxci_sdk.h"

#include <cstdint>

// Abstract interface that callers such as DeviceLogin hold by reference. Copying is deleted, so
// every caller shares one instance, and the virtual destructor lets an owner delete a subclass
// through this type. Each method hands back the raw status and leaves its meaning to the caller.
// DeviceLogin compares it with QXCI_OK and turns any other value into report text whose message
// comes from errorMessage.
class DeviceSdk
{
public:
    DeviceSdk() = default;
    virtual ~DeviceSdk() = default;
    DeviceSdk(const DeviceSdk &) = delete;
    DeviceSdk &operator=(const DeviceSdk &) = delete;

    // search
    virtual int32_t SetSearchOpt(int32_t timeoutMs, int32_t retries) = 0;
    // The callback runs on the calling thread; it has no user data, so a
    // caller reaches its own state through a thread-local pointer.
    virtual int32_t EnumSearch(uint32_t target, dsc_SearchCallback callback) = 0;

    // handles and session
    virtual int32_t Attach(const SearchReply *reply, uint32_t *handle) = 0;
    virtual int32_t Detach(uint32_t handle) = 0;
    // DeviceLogin::login passes the entry's password buffer here, which holds empty text for
    // modules without the password flag. It treats any status other than QXCI_OK as a refused
    // login.
    virtual int32_t Login(uint32_t handle, const char *password) = 0;
    // DeviceLogin calls this either straight after Login, ignoring the status, or once the
    // command's calls on the module are done, where the rule decides whether a failure is
    // reported.
    virtual int32_t Logout(uint32_t handle) = 0;

    // reads
    virtual int32_t GetAPInfo(uint32_t handle, ApInfo *info) = 0;
    virtual int32_t GetKernelInfo(uint32_t handle, KernelInfo *info) = 0;
    virtual int32_t GetEnvironmentMode(uint32_t handle, int32_t *mode) = 0;
    virtual int32_t GetName(uint32_t handle, char *name) = 0;
    virtual int32_t GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                                IfConfigRecord *records) = 0;
    // These methods pick one of the module's interfaces by ifIndex; each get writes its value
    // through the pointer, and each matching set below takes the value by copy.
    virtual int32_t GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip) = 0;
    virtual int32_t GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask) = 0;
    virtual int32_t GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway) = 0;
    virtual int32_t GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig) = 0;
    virtual int32_t GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location) = 0;
    virtual int32_t GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count,
                                   SerialIoctl *out) = 0;
    virtual int32_t GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out) = 0;
    virtual int32_t GetSerialInterface(uint32_t handle, int32_t port, int32_t count,
                                       uint8_t *out) = 0;
    virtual int32_t GetFsInfo(uint32_t handle, FsInfo *info) = 0;

    // sets
    virtual int32_t SetName(uint32_t handle, const char *name) = 0;
    virtual int32_t SetPassword(uint32_t handle, const char *password) = 0;
    virtual int32_t SetPrivateKey(uint32_t handle, const char *key) = 0;
    virtual int32_t SetSDKDevFlag(uint32_t handle, int32_t mode) = 0;
    virtual int32_t SetIP(uint32_t handle, int32_t ifIndex, uint32_t ip) = 0;
    virtual int32_t SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t netmask) = 0;
    virtual int32_t SetGateway(uint32_t handle, int32_t ifIndex, uint32_t gateway) = 0;
    virtual int32_t SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t ipConfig) = 0;
    virtual int32_t SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *location) = 0;
    // The serial settings arrive here as a speed code and two byte fields instead of the
    // SerialIoctl record that the matching get fills.
    virtual int32_t SetSerialIOCtl(uint32_t handle, int32_t port, int32_t speedCode,
                                   uint8_t lineFormat, uint8_t flowControl) = 0;
    virtual int32_t SetSerialFIFO(uint32_t handle, int32_t port, uint8_t fifo) = 0;
    virtual int32_t SetSerialInterface(uint32_t handle, int32_t port, uint8_t iface) = 0;
    virtual int32_t SaveAndRestart(uint32_t handle) = 0;
    virtual int32_t SetToFactoryDefault(uint32_t handle) = 0;
    virtual int32_t ClearUserAP(uint32_t handle) = 0;
    virtual int32_t RunOrStopUserAp(uint32_t handle, int32_t run) = 0;
    virtual int32_t Locate(uint32_t handle, int32_t on) = 0;

    // upgrades
    virtual int32_t LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user) = 0;
    virtual int32_t LibSetUpgTimeout(uint32_t handle, int32_t timeoutMs) = 0;
    virtual int32_t UpgradeAP(uint32_t handle, const char *path) = 0;
    virtual int32_t UpgradeKernel(uint32_t handle, const char *path) = 0;
    // The only upgrade call that takes an FsInfo in addition to the path.
    virtual int32_t Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo) = 0;
    virtual int32_t UpgradeAPKernel(uint32_t handle, const char *path) = 0;
};
