#include "fake_device_sdk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <arpa/inet.h>

FakeModule FakeDeviceSdk::makeModule(int n, uint16_t modelId)
{
    FakeModule m;
    m.reply.apId = 0x1001;
    m.reply.modelId = modelId;
    m.reply.directFlag = 1;
    m.reply.ip = htonl(0x0A000001u + static_cast<uint32_t>(n)); // 10.0.0.<n+1>
    m.reply.ifAddress = m.reply.ip;
    m.reply.localIp = htonl(0x0A0000FEu);
    const uint8_t mac[6] = {
        0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    std::memcpy(m.reply.mac, mac, sizeof mac);
    std::strcpy(m.apInfo.name, "demo.exe");
    m.apInfo.version = 0x01000000;
    m.kernelInfo.version = 0x02010000;
    m.kernelInfo.serialNo = 1001 + static_cast<uint32_t>(n);
    m.name = "Module-" + std::to_string(n + 1);
    m.ip = m.reply.ip;
    m.netmask = htonl(0xFFFFFF00u);
    m.ifConfigs = {IfConfigRecord{1, 1, m.ip, m.netmask, 0}};
    m.serialIoctls = {SerialIoctl{9600, 0x03, 0, {}}, SerialIoctl{9600, 0x03, 0, {}}};
    m.serialFifos = {1, 1};
    m.serialInterfaces = {0, 0};
    return m;
}

int FakeDeviceSdk::addModule(const FakeModule &module)
{
    std::lock_guard lock(mutex);
    modules.push_back(module);
    attached.push_back(false);
    return static_cast<int>(modules.size()) - 1;
}

FakeModule &FakeDeviceSdk::module(int index)
{
    std::lock_guard lock(mutex);
    return modules.at(static_cast<size_t>(index));
}

void FakeDeviceSdk::fail(int index, const std::string &op, int32_t status,
                         std::optional<int32_t> arg)
{
    std::lock_guard lock(mutex);
    failures.push_back({index, op, status, arg});
}

std::vector<FakeDeviceSdk::Call> FakeDeviceSdk::calls() const
{
    std::lock_guard lock(mutex);
    return log;
}

std::vector<FakeDeviceSdk::Call> FakeDeviceSdk::callsOn(uint32_t handle) const
{
    std::lock_guard lock(mutex);
    std::vector<Call> on;
    std::copy_if(log.begin(), log.end(), std::back_inserter(on),
                 [handle](const Call &call) { return call.handle == handle; });
    return on;
}

int FakeDeviceSdk::count(const std::string &op) const
{
    std::lock_guard lock(mutex);
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&op](const Call &call) { return call.op == op; }));
}

int32_t FakeDeviceSdk::record(const char *op, uint32_t handle, int32_t arg, std::string text)
{
    std::lock_guard lock(mutex);
    log.push_back({op, handle, arg, std::move(text)});
    const int module = static_cast<int>(handle) - 1;
    for (const Failure &failure : failures)
        if (failure.module == module && failure.op == op && (!failure.arg || *failure.arg == arg))
            return failure.status;
    return QXCI_OK;
}

const FakeModule *FakeDeviceSdk::moduleOf(uint32_t handle) const
{
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > modules.size() || !attached[handle - 1])
        return nullptr;
    return &modules[handle - 1];
}

int32_t FakeDeviceSdk::SetSearchOpt(int32_t, int32_t)
{
    return record("SetSearchOpt", 0);
}

int32_t FakeDeviceSdk::EnumSearch(uint32_t target, dsc_SearchCallback callback)
{
    record("EnumSearch", 0, static_cast<int32_t>(target));
    std::vector<SearchReply> replies;
    {
        std::lock_guard lock(mutex);
        // A search by IP hears only the module at that address.
        for (const FakeModule &m : modules)
            if (target == 0xFFFFFFFFu || m.reply.ip == target)
                replies.push_back(m.reply);
    }
    int delivered = 0;
    for (const SearchReply &reply : replies) {
        const int32_t goOn = callback(&reply);
        ++delivered;
        if (afterReply)
            afterReply(delivered);
        if (goOn == 0)
            break;
    }
    if (enumResult)
        return *enumResult;
    return replies.empty() ? QXCI_E_NETWORK : QXCI_OK;
}

int32_t FakeDeviceSdk::Attach(const SearchReply *reply, uint32_t *handle)
{
    int index = -1;
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < modules.size(); ++i)
            if (std::memcmp(modules[i].reply.mac, reply->mac, sizeof reply->mac) == 0)
                index = static_cast<int>(i);
    }
    if (index < 0)
        return QXCI_E_INVALID_ARG;
    const uint32_t h = handleOf(index);
    const int32_t status = record("Attach", h);
    if (status != QXCI_OK)
        return status;
    std::lock_guard lock(mutex);
    attached[static_cast<size_t>(index)] = true;
    *handle = h;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::Detach(uint32_t handle)
{
    const int32_t status = record("Detach", handle);
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > modules.size() || !attached[handle - 1])
        return QXCI_E_BAD_HANDLE;
    attached[handle - 1] = false;
    return status;
}

// Reads: a scripted failure wins; a handle that is not attached gives -14.
#define FAKE_READ(op, handle, arg)                                                                 \
    const int32_t status = record(op, handle, arg);                                                \
    if (status != QXCI_OK)                                                                         \
        return status;                                                                             \
    const FakeModule *m = moduleOf(handle);                                                        \
    if (m == nullptr)                                                                              \
        return QXCI_E_BAD_HANDLE;

int32_t FakeDeviceSdk::GetAPInfo(uint32_t handle, ApInfo *info)
{
    FAKE_READ("GetAPInfo", handle, -1)
    *info = m->apInfo;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetKernelInfo(uint32_t handle, KernelInfo *info)
{
    FAKE_READ("GetKernelInfo", handle, -1)
    *info = m->kernelInfo;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetEnvironmentMode(uint32_t handle, int32_t *mode)
{
    FAKE_READ("GetEnvironmentMode", handle, -1)
    *mode = m->envMode;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetName(uint32_t handle, char *name)
{
    FAKE_READ("GetName", handle, -1)
    std::memset(name, 0, QXCI_NAME_SIZE);
    std::memcpy(name, m->name.data(), std::min<size_t>(m->name.size(), QXCI_NAME_SIZE - 1));
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                                   IfConfigRecord *records)
{
    FAKE_READ("GetIfConfig", handle, ifCount)
    const size_t n = std::min(m->ifConfigs.size(), static_cast<size_t>(std::max(ifCount, 0)));
    std::copy_n(m->ifConfigs.begin(), n, records);
    if (outCount != nullptr)
        *outCount = static_cast<int32_t>(n);
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip)
{
    FAKE_READ("GetIP", handle, ifIndex)
    *ip = m->ip;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask)
{
    FAKE_READ("GetNetmask", handle, ifIndex)
    *netmask = m->netmask;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway)
{
    FAKE_READ("GetGateway", handle, ifIndex)
    *gateway = m->gateway;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig)
{
    FAKE_READ("GetIPConfig", handle, ifIndex)
    *ipConfig = m->ipConfig;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location)
{
    FAKE_READ("GetIPLocation", handle, ifIndex)
    *location = m->ipLocation;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count,
                                      SerialIoctl *out)
{
    FAKE_READ("GetSerialIOCtl", handle, port)
    for (int32_t i = 0; i < count; ++i)
        out[i] = m->serialIoctls.at(static_cast<size_t>(port - 1 + i));
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out)
{
    FAKE_READ("GetSerialFIFO", handle, port)
    for (int32_t i = 0; i < count; ++i)
        out[i] = m->serialFifos.at(static_cast<size_t>(port - 1 + i));
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetSerialInterface(uint32_t handle, int32_t port, int32_t count,
                                          uint8_t *out)
{
    FAKE_READ("GetSerialInterface", handle, port)
    for (int32_t i = 0; i < count; ++i)
        out[i] = m->serialInterfaces.at(static_cast<size_t>(port - 1 + i));
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetFsInfo(uint32_t handle, FsInfo *info)
{
    FAKE_READ("GetFsInfo", handle, -1)
    *info = FsInfo{};
    return QXCI_OK;
}

#undef FAKE_READ

// Session, sets and uploads are logged and answer 1 unless scripted.
int32_t FakeDeviceSdk::Login(uint32_t handle, const char *password)
{
    return record("Login", handle, -1, password != nullptr ? password : "");
}

int32_t FakeDeviceSdk::Logout(uint32_t handle)
{
    return record("Logout", handle);
}

int32_t FakeDeviceSdk::SetName(uint32_t handle, const char *)
{
    return record("SetName", handle);
}

int32_t FakeDeviceSdk::SetPassword(uint32_t handle, const char *)
{
    return record("SetPassword", handle);
}

int32_t FakeDeviceSdk::SetPrivateKey(uint32_t handle, const char *)
{
    return record("SetPrivateKey", handle);
}

int32_t FakeDeviceSdk::SetSDKDevFlag(uint32_t handle, int32_t)
{
    return record("SetSDKDevFlag", handle);
}

int32_t FakeDeviceSdk::SetIP(uint32_t handle, int32_t ifIndex, uint32_t)
{
    return record("SetIP", handle, ifIndex);
}

int32_t FakeDeviceSdk::SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t)
{
    return record("SetNetmask", handle, ifIndex);
}

int32_t FakeDeviceSdk::SetGateway(uint32_t handle, int32_t ifIndex, uint32_t)
{
    return record("SetGateway", handle, ifIndex);
}

int32_t FakeDeviceSdk::SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t)
{
    return record("SetIPConfig", handle, ifIndex);
}

int32_t FakeDeviceSdk::SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *)
{
    return record("SetIPLocation", handle, ifIndex);
}

int32_t FakeDeviceSdk::SetSerialIOCtl(uint32_t handle, int32_t port, int32_t, uint8_t, uint8_t)
{
    return record("SetSerialIOCtl", handle, port);
}

int32_t FakeDeviceSdk::SetSerialFIFO(uint32_t handle, int32_t port, uint8_t)
{
    return record("SetSerialFIFO", handle, port);
}

int32_t FakeDeviceSdk::SetSerialInterface(uint32_t handle, int32_t port, uint8_t)
{
    return record("SetSerialInterface", handle, port);
}

int32_t FakeDeviceSdk::SaveAndRestart(uint32_t handle)
{
    return record("SaveAndRestart", handle);
}

int32_t FakeDeviceSdk::SetToFactoryDefault(uint32_t handle)
{
    return record("SetToFactoryDefault", handle);
}

int32_t FakeDeviceSdk::ClearUserAP(uint32_t handle)
{
    return record("ClearUserAP", handle);
}

int32_t FakeDeviceSdk::RunOrStopUserAp(uint32_t handle, int32_t run)
{
    return record("RunOrStopUserAp", handle, run);
}

int32_t FakeDeviceSdk::Locate(uint32_t handle, int32_t on)
{
    return record("Locate", handle, on);
}

int32_t FakeDeviceSdk::LibSetProc(uint32_t handle, dsc_ProgressCallback, uint32_t)
{
    return record("LibSetProc", handle);
}

int32_t FakeDeviceSdk::LibSetUpgTimeout(uint32_t handle, int32_t timeoutMs)
{
    return record("LibSetUpgTimeout", handle, timeoutMs);
}

int32_t FakeDeviceSdk::UpgradeAP(uint32_t handle, const char *)
{
    return record("UpgradeAP", handle);
}

int32_t FakeDeviceSdk::UpgradeKernel(uint32_t handle, const char *)
{
    return record("UpgradeKernel", handle);
}

int32_t FakeDeviceSdk::Upgrade_WebKernel(uint32_t handle, const char *, const FsInfo *)
{
    return record("Upgrade_WebKernel", handle);
}

int32_t FakeDeviceSdk::UpgradeAPKernel(uint32_t handle, const char *)
{
    return record("UpgradeAPKernel", handle);
}
