// The product's DeviceSdk: every call goes straight to libqxci_sdk. This is
// the only place in the tool that calls a dsc_* function.
#pragma once

#include "device_sdk.h"

// Concrete DeviceSdk with no fields of its own; each override is a one-line forward, so its
// behaviour is the library's. Being final, it cannot be derived from again. Because the base
// deletes copying, callers keep one instance and pass it by reference.
class QxciDeviceSdk final : public DeviceSdk
{
public:
    // The search options and the enumeration are the only calls here that take no handle.
    int32_t SetSearchOpt(int32_t timeoutMs, int32_t retries) override;
    int32_t EnumSearch(uint32_t target, dsc_SearchCallback callback) override;
    // Attach is the only call that produces a handle, through its out pointer; every call declared
    // after it takes one.
    int32_t Attach(const SearchReply *reply, uint32_t *handle) override;
    int32_t Detach(uint32_t handle) override;
    // Login and Logout are the pair DeviceLogin drives around a command's calls on one module.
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
    // The set methods take their values by copy or through const pointers, so none of them writes
    // back into the caller's data.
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
    // LibSetProc is the only call that carries a caller-chosen user value alongside its callback.
    int32_t LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user) override;
    int32_t LibSetUpgTimeout(uint32_t handle, int32_t timeoutMs) override;
    int32_t UpgradeAP(uint32_t handle, const char *path) override;
    int32_t UpgradeKernel(uint32_t handle, const char *path) override;
    int32_t Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo) override;
    int32_t UpgradeAPKernel(uint32_t handle, const char *path) override;
};
