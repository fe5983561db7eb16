/*
 * Implements each DeviceSdk method by calling the matching dsc_* C function with the same
 * arguments in the same order and returning its status untouched. No state is kept between calls,
 * and nothing is checked or translated. Handles, pointers, buffer sizes and callbacks therefore
 * reach the library exactly as the caller gave them, and a status such as -12 reaches the caller
 * as it came back.
 */
#include "qxci_device_sdk.h"

int32_t QxciDeviceSdk::SetSearchOpt(int32_t timeoutMs, int32_t retries)
{
    return dsc_SetSearchOpt(timeoutMs, retries);
}

int32_t QxciDeviceSdk::EnumSearch(uint32_t target, dsc_SearchCallback callback)
{
    return dsc_EnumSearch(target, callback);
}

// The reply pointer goes through as given; the handle is written by the library through the out
// pointer, not by this class.
int32_t QxciDeviceSdk::Attach(const SearchReply *reply, uint32_t *handle)
{
    return dsc_Attach(reply, handle);
}

int32_t QxciDeviceSdk::Detach(uint32_t handle)
{
    return dsc_Detach(handle);
}

// The password pointer refers to a buffer the caller owns; this class neither copies nor keeps it.
int32_t QxciDeviceSdk::Login(uint32_t handle, const char *password)
{
    return dsc_Login(handle, password);
}

int32_t QxciDeviceSdk::Logout(uint32_t handle)
{
    return dsc_Logout(handle);
}

int32_t QxciDeviceSdk::GetAPInfo(uint32_t handle, ApInfo *info)
{
    return dsc_GetAPInfo(handle, info);
}

int32_t QxciDeviceSdk::GetKernelInfo(uint32_t handle, KernelInfo *info)
{
    return dsc_GetKernelInfo(handle, info);
}

int32_t QxciDeviceSdk::GetEnvironmentMode(uint32_t handle, int32_t *mode)
{
    return dsc_GetEnvironmentMode(handle, mode);
}

int32_t QxciDeviceSdk::GetName(uint32_t handle, char *name)
{
    return dsc_GetName(handle, name);
}

// The records buffer and both counts reach the library unchanged; sizing the buffer to ifCount is
// left to the caller.
int32_t QxciDeviceSdk::GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                                   IfConfigRecord *records)
{
    return dsc_GetIfConfig(handle, ifCount, outCount, records);
}

int32_t QxciDeviceSdk::GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip)
{
    return dsc_GetIP(handle, ifIndex, ip);
}

int32_t QxciDeviceSdk::GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask)
{
    return dsc_GetNetmask(handle, ifIndex, netmask);
}

int32_t QxciDeviceSdk::GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway)
{
    return dsc_GetGateway(handle, ifIndex, gateway);
}

int32_t QxciDeviceSdk::GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig)
{
    return dsc_GetIPConfig(handle, ifIndex, ipConfig);
}

int32_t QxciDeviceSdk::GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location)
{
    return dsc_GetIPLocation(handle, ifIndex, location);
}

// The serial reads pass port, count and output buffer unchanged, and this class reads nothing back
// from the buffer.
int32_t QxciDeviceSdk::GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count,
                                      SerialIoctl *out)
{
    return dsc_GetSerialIOCtl(handle, port, count, out);
}

int32_t QxciDeviceSdk::GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out)
{
    return dsc_GetSerialFIFO(handle, port, count, out);
}

int32_t QxciDeviceSdk::GetSerialInterface(uint32_t handle, int32_t port, int32_t count,
                                          uint8_t *out)
{
    return dsc_GetSerialInterface(handle, port, count, out);
}

int32_t QxciDeviceSdk::GetFsInfo(uint32_t handle, FsInfo *info)
{
    return dsc_GetFsInfo(handle, info);
}

int32_t QxciDeviceSdk::SetName(uint32_t handle, const char *name)
{
    return dsc_SetName(handle, name);
}

int32_t QxciDeviceSdk::SetPassword(uint32_t handle, const char *password)
{
    return dsc_SetPassword(handle, password);
}

int32_t QxciDeviceSdk::SetPrivateKey(uint32_t handle, const char *key)
{
    return dsc_SetPrivateKey(handle, key);
}

int32_t QxciDeviceSdk::SetSDKDevFlag(uint32_t handle, int32_t mode)
{
    return dsc_SetSDKDevFlag(handle, mode);
}

int32_t QxciDeviceSdk::SetIP(uint32_t handle, int32_t ifIndex, uint32_t ip)
{
    return dsc_SetIP(handle, ifIndex, ip);
}

int32_t QxciDeviceSdk::SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t netmask)
{
    return dsc_SetNetmask(handle, ifIndex, netmask);
}

int32_t QxciDeviceSdk::SetGateway(uint32_t handle, int32_t ifIndex, uint32_t gateway)
{
    return dsc_SetGateway(handle, ifIndex, gateway);
}

int32_t QxciDeviceSdk::SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t ipConfig)
{
    return dsc_SetIPConfig(handle, ifIndex, ipConfig);
}

int32_t QxciDeviceSdk::SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *location)
{
    return dsc_SetIPLocation(handle, ifIndex, location);
}

int32_t QxciDeviceSdk::SetSerialIOCtl(uint32_t handle, int32_t port, int32_t speedCode,
                                      uint8_t lineFormat, uint8_t flowControl)
{
    // Speed code, line format and flow control are forwarded with no range check or mapping.
    return dsc_SetSerialIOCtl(handle, port, speedCode, lineFormat, flowControl);
}

int32_t QxciDeviceSdk::SetSerialFIFO(uint32_t handle, int32_t port, uint8_t fifo)
{
    return dsc_SetSerialFIFO(handle, port, fifo);
}

int32_t QxciDeviceSdk::SetSerialInterface(uint32_t handle, int32_t port, uint8_t iface)
{
    return dsc_SetSerialInterface(handle, port, iface);
}

int32_t QxciDeviceSdk::SaveAndRestart(uint32_t handle)
{
    return dsc_SaveAndRestart(handle);
}

int32_t QxciDeviceSdk::SetToFactoryDefault(uint32_t handle)
{
    return dsc_SetToFactoryDefault(handle);
}

int32_t QxciDeviceSdk::ClearUserAP(uint32_t handle)
{
    return dsc_ClearUserAP(handle);
}

int32_t QxciDeviceSdk::RunOrStopUserAp(uint32_t handle, int32_t run)
{
    return dsc_RunOrStopUserAp(handle, run);
}

int32_t QxciDeviceSdk::Locate(uint32_t handle, int32_t on)
{
    return dsc_Locate(handle, on);
}

int32_t QxciDeviceSdk::LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user)
{
    // The callback and user value are handed to the library as given; this class keeps no copy of
    // either.
    return dsc_LibSetProc(handle, callback, user);
}

int32_t QxciDeviceSdk::LibSetUpgTimeout(uint32_t handle, int32_t timeoutMs)
{
    return dsc_LibSetUpgTimeout(handle, timeoutMs);
}

// The upgrade calls pass the file path pointer straight through; no file is opened in this class.
int32_t QxciDeviceSdk::UpgradeAP(uint32_t handle, const char *path)
{
    return dsc_UpgradeAP(handle, path);
}

int32_t QxciDeviceSdk::UpgradeKernel(uint32_t handle, const char *path)
{
    return dsc_UpgradeKernel(handle, path);
}

int32_t QxciDeviceSdk::Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo)
{
    // fsInfo is forwarded as a pointer alongside the path, unread here.
    return dsc_Upgrade_WebKernel(handle, path, fsInfo);
}

int32_t QxciDeviceSdk::UpgradeAPKernel(uint32_t handle, const char *path)
{
    return dsc_UpgradeAPKernel(handle, path);
}
