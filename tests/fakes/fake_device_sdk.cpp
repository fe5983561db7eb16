/*
 * Stands in for the device library in memory. Tests add FakeModule records, and each entry point
 * logs a Call and then answers with a scripted failure or with the module's stored data. Handles
 * are read as module index plus one, and per-handle state (attached, logged in, progress callback)
 * sits beside the modules. One mutex guards the modules, handles, failures and log. The hooks
 * beforeCall and duringUpload run with it released, and EnumSearch also delivers replies and calls
 * afterReply without it. Reads need an attached handle (Attach after a search), while setters and
 * uploads also need a successful Login.
 */
#include "fake_device_sdk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QThread>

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
    FakeInterface &main = m.mainInterface();
    main.ip = m.reply.ip;
    main.netmask = htonl(0xFFFFFF00u);
    m.interfaces[1] = main;
    m.ifConfigs = {IfConfigRecord{1, 1, main.ip, main.netmask, 0}};
    m.serialIoctls = {SerialIoctl{9600, 0x03, 0, {}}, SerialIoctl{9600, 0x03, 0, {}}};
    m.serialFifos = {1, 1};
    m.serialInterfaces = {0, 0};
    std::memcpy(m.fsInfo.bytes, "QXFS", 4);
    // After the tag, byte i holds n+i truncated to 8 bits, so the records of different modules
    // differ; n = 1 gives 5, 6, 7 and so on.
    for (size_t i = 4; i < sizeof m.fsInfo.bytes; ++i)
        m.fsInfo.bytes[i] = static_cast<uint8_t>(n + static_cast<int>(i));
    return m;
}

// The module and a fresh default handle state are appended together, so modules and handles keep
// the same length and the same index.
int FakeDeviceSdk::addModule(const FakeModule &module)
{
    std::lock_guard lock(mutex);
    modules.push_back(module);
    handles.emplace_back();
    return static_cast<int>(modules.size()) - 1;
}

// at() throws std::out_of_range for an index that was never added.
FakeModule &FakeDeviceSdk::module(int index)
{
    std::lock_guard lock(mutex);
    return modules.at(static_cast<size_t>(index));
}

// The failure is kept until the fake goes away, so every later matching call fails too. With `arg`
// unset any argument matches; with it set, only calls logged with that argument do.
void FakeDeviceSdk::fail(int index, const std::string &op, int32_t status,
                         std::optional<int32_t> arg)
{
    std::lock_guard lock(mutex);
    failures.push_back({index, op, status, arg});
}

// Returns a copy, so a test can read it while other threads keep calling.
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

// Searches newest first; handle 0 matches a call on any handle.
std::optional<FakeDeviceSdk::Call> FakeDeviceSdk::lastCall(const std::string &op,
                                                           uint32_t handle) const
{
    std::lock_guard lock(mutex);
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->op == op && (handle == 0 || it->handle == handle))
            return *it;
    return std::nullopt;
}

void FakeDeviceSdk::clearCalls()
{
    std::lock_guard lock(mutex);
    log.clear();
}

bool FakeDeviceSdk::isLoggedIn(int index) const
{
    std::lock_guard lock(mutex);
    return handles.at(static_cast<size_t>(index)).loggedIn;
}

// beforeCall sees the op before the call is logged or matched against failures, and before the
// mutex is taken.
int32_t FakeDeviceSdk::record(Call call)
{
    if (beforeCall)
        beforeCall(call.op);
    std::lock_guard lock(mutex);
    // Search-wide calls use handle 0, which gives module -1 and so matches only a failure scripted
    // for index -1.
    const int module = static_cast<int>(call.handle) - 1;
    // Copied because `call` is moved into the log next.
    const int32_t arg = call.arg;
    const std::string op = call.op;
    log.push_back(std::move(call));
    // The first matching failure in the order added wins. For example, fail(2, "GetAPInfo", -2)
    // makes GetAPInfo on handle 3 return -2.
    for (const Failure &failure : failures)
        if (failure.module == module && failure.op == op && (!failure.arg || *failure.arg == arg))
            return failure.status;
    return QXCI_OK;
}

// Precedence: an unattached or unknown handle beats a scripted failure, which beats the
// not-logged-in check. The call is logged in every case.
int32_t FakeDeviceSdk::recordSet(Call call)
{
    const uint32_t handle = call.handle;
    const int32_t status = record(std::move(call));
    std::lock_guard lock(mutex);
    // handle 0 is tested first so that handle - 1 never wraps around.
    if (handle == 0 || handle > handles.size() || !handles[handle - 1].attached)
        return QXCI_E_BAD_HANDLE;
    if (status != QXCI_OK)
        return status;
    return handles[handle - 1].loggedIn ? QXCI_OK : QXCI_E_NOT_LOGGED_IN;
}

// The pointer stays in use after the lock is released.
const FakeModule *FakeDeviceSdk::moduleOf(uint32_t handle) const
{
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > modules.size() || !handles[handle - 1].attached)
        return nullptr;
    return &modules[handle - 1];
}

int32_t FakeDeviceSdk::SetSearchOpt(int32_t timeoutMs, int32_t retries)
{
    return record({"SetSearchOpt", 0, -1, {}, {timeoutMs, retries}});
}

// 0xFFFFFFFF is a broadcast and reaches every module. Any other target is compared with each
// module's stored IP in network order.
int32_t FakeDeviceSdk::EnumSearch(uint32_t target, dsc_SearchCallback callback)
{
    record({"EnumSearch", 0, static_cast<int32_t>(target)});
    // The replies are copied under the lock so that the callbacks run without it.
    std::vector<SearchReply> replies;
    {
        std::lock_guard lock(mutex);
        // A search by IP hears only the module at that address.
        for (const FakeModule &m : modules)
            if (target == 0xFFFFFFFFu || m.reply.ip == target)
                replies.push_back(m.reply);
    }
    // enumResult, when set, replaces the outcome; otherwise an empty search returns the network
    // error.
    const auto result = [&]() -> int32_t {
        if (enumResult)
            return *enumResult;
        return replies.empty() ? QXCI_E_NETWORK : QXCI_OK;
    };
    // The first nullReplies callbacks get a null reply, each one after an optional sleep. If the
    // callback returns 0 here, the search ends before any real reply.
    for (int i = 0; i < nullReplies; ++i) {
        if (nullReplyIntervalMs > 0)
            QThread::msleep(static_cast<unsigned long>(nullReplyIntervalMs));
        ++nullsDelivered;
        if (callback(nullptr) == 0)
            return result();
    }
    // afterReply receives the running count and is still called for the reply on which the
    // callback asked to stop.
    int delivered = 0;
    for (const SearchReply &reply : replies) {
        const int32_t goOn = callback(&reply);
        ++delivered;
        if (afterReply)
            afterReply(delivered);
        if (goOn == 0)
            break;
    }
    return result();
}

// Finds the module by MAC. With duplicate MACs the last match wins, and with no match nothing is
// logged.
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
    const int32_t status = record({"Attach", h, -1});
    // A scripted failure leaves the earlier handle state untouched.
    if (status != QXCI_OK)
        return status;
    std::lock_guard lock(mutex);
    // A successful Attach resets the handle, which drops any earlier login and progress callback.
    handles[static_cast<size_t>(index)] = HandleState{};
    handles[static_cast<size_t>(index)].attached = true;
    *handle = h;
    return QXCI_OK;
}

// The state is reset even when a failure was scripted, so a failing Detach still detaches.
int32_t FakeDeviceSdk::Detach(uint32_t handle)
{
    const int32_t status = record({"Detach", handle, -1});
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > modules.size() || !handles[handle - 1].attached)
        return QXCI_E_BAD_HANDLE;
    handles[handle - 1] = HandleState{};
    return status;
}

// Reads: a scripted failure wins; a handle that is not attached gives -14.
#define FAKE_READ(op, handle, arg)                                                                 \
    const int32_t status = record({op, handle, arg});                                              \
    if (status != QXCI_OK)                                                                         \
        return status;                                                                             \
    const FakeModule *m = moduleOf(handle);                                                        \
    if (m == nullptr)                                                                              \
        return QXCI_E_BAD_HANDLE;

namespace {

// The answers of interface `ifIndex`, or null when the module has none there.
const FakeInterface *interfaceOf(const FakeModule &m, int32_t ifIndex)
{
    // Interfaces are looked up by index in the map; an index the module does not have gives null.
    const auto it = m.interfaces.find(ifIndex);
    return it != m.interfaces.end() ? &it->second : nullptr;
}

// Copies `count` per-port values from `port` (from 1); false when a port is
// out of range.
template <typename T>
bool copyPorts(const std::vector<T> &values, int32_t port, int32_t count, T *out)
{
    // The sum is taken in size_t. With two values, port 2 and count 1 pass (1+1 ≤ 2), while port 2
    // and count 2 fail (3 > 2). A count of 0 copies nothing.
    if (port < 1 || count < 0 ||
        static_cast<size_t>(port - 1) + static_cast<size_t>(count) > values.size())
        return false;
    std::copy_n(values.begin() + (port - 1), count, out);
    return true;
}

} // namespace

// An interface the module lacks gives the invalid-argument status, checked after the scripted
// failure and the handle.
#define FAKE_INTERFACE_READ(op, handle, ifIndex)                                                   \
    FAKE_READ(op, handle, ifIndex)                                                                 \
    const FakeInterface *iface = interfaceOf(*m, ifIndex);                                         \
    if (iface == nullptr)                                                                          \
        return QXCI_E_INVALID_ARG;

// Reads need only an attached handle, not a login.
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

// The caller's buffer must hold QXCI_NAME_SIZE bytes. The name is cut to one byte less, so it
// always ends in a NUL.
int32_t FakeDeviceSdk::GetName(uint32_t handle, char *name)
{
    FAKE_READ("GetName", handle, -1)
    std::memset(name, 0, QXCI_NAME_SIZE);
    std::memcpy(name, m->name.data(), std::min<size_t>(m->name.size(), QXCI_NAME_SIZE - 1));
    return QXCI_OK;
}

// Copies the smaller of the stored count and ifCount, with a negative ifCount treated as 0. For
// example, one stored record and ifCount 4 copy 1 and set outCount to 1; outCount may be null.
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

// Interface reads return the stored values as they are: addresses in network order, as makeModule
// stores them.
int32_t FakeDeviceSdk::GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip)
{
    FAKE_INTERFACE_READ("GetIP", handle, ifIndex)
    *ip = iface->ip;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask)
{
    FAKE_INTERFACE_READ("GetNetmask", handle, ifIndex)
    *netmask = iface->netmask;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway)
{
    FAKE_INTERFACE_READ("GetGateway", handle, ifIndex)
    *gateway = iface->gateway;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig)
{
    FAKE_INTERFACE_READ("GetIPConfig", handle, ifIndex)
    *ipConfig = iface->ipConfig;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location)
{
    FAKE_INTERFACE_READ("GetIPLocation", handle, ifIndex)
    *location = iface->location;
    return QXCI_OK;
}

int32_t FakeDeviceSdk::GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count,
                                      SerialIoctl *out)
{
    // The port is logged as the argument, so a failure can be scripted for one port.
    FAKE_READ("GetSerialIOCtl", handle, port)
    return copyPorts(m->serialIoctls, port, count, out) ? QXCI_OK : QXCI_E_INVALID_ARG;
}

int32_t FakeDeviceSdk::GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out)
{
    FAKE_READ("GetSerialFIFO", handle, port)
    return copyPorts(m->serialFifos, port, count, out) ? QXCI_OK : QXCI_E_INVALID_ARG;
}

int32_t FakeDeviceSdk::GetSerialInterface(uint32_t handle, int32_t port, int32_t count,
                                          uint8_t *out)
{
    FAKE_READ("GetSerialInterface", handle, port)
    return copyPorts(m->serialInterfaces, port, count, out) ? QXCI_OK : QXCI_E_INVALID_ARG;
}

int32_t FakeDeviceSdk::GetFsInfo(uint32_t handle, FsInfo *info)
{
    FAKE_READ("GetFsInfo", handle, -1)
    *info = m->fsInfo;
    return QXCI_OK;
}

// Locate needs no login.
int32_t FakeDeviceSdk::Locate(uint32_t handle, int32_t on)
{
    // An unattached handle wins over a scripted status.
    const int32_t status = record({"Locate", handle, -1, {}, {on}});
    if (moduleOf(handle) == nullptr)
        return QXCI_E_BAD_HANDLE;
    return status;
}

#undef FAKE_INTERFACE_READ
#undef FAKE_READ

int32_t FakeDeviceSdk::Login(uint32_t handle, const char *password)
{
    // A null password is logged as empty text.
    const int32_t status = record({"Login", handle, -1, password != nullptr ? password : ""});
    std::lock_guard lock(mutex);
    // A bad handle returns before the login state is touched.
    if (handle == 0 || handle > handles.size() || !handles[handle - 1].attached)
        return QXCI_E_BAD_HANDLE;
    // A new login replaces the session; a refused one leaves none.
    handles[handle - 1].loggedIn = status == QXCI_OK;
    return status;
}

int32_t FakeDeviceSdk::Logout(uint32_t handle)
{
    const int32_t status = record({"Logout", handle, -1});
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > handles.size() || !handles[handle - 1].attached)
        return QXCI_E_BAD_HANDLE;
    // The handle is logged out in every case.
    const bool wasLoggedIn = std::exchange(handles[handle - 1].loggedIn, false);
    // A scripted failure is returned first. Otherwise, logging out with no session gives the
    // not-logged-in status.
    if (status != QXCI_OK)
        return status;
    return wasLoggedIn ? QXCI_OK : QXCI_E_NOT_LOGGED_IN;
}

// Setters only log the call after the recordSet checks. The FakeModule is never changed, so a
// later read still returns the old value.
int32_t FakeDeviceSdk::SetName(uint32_t handle, const char *name)
{
    return recordSet({"SetName", handle, -1, name != nullptr ? name : ""});
}

int32_t FakeDeviceSdk::SetPassword(uint32_t handle, const char *password)
{
    return recordSet({"SetPassword", handle, -1, password != nullptr ? password : ""});
}

int32_t FakeDeviceSdk::SetPrivateKey(uint32_t handle, const char *key)
{
    return recordSet({"SetPrivateKey", handle, -1, key != nullptr ? key : ""});
}

int32_t FakeDeviceSdk::SetSDKDevFlag(uint32_t handle, int32_t mode)
{
    return recordSet({"SetSDKDevFlag", handle, -1, {}, {mode}});
}

int32_t FakeDeviceSdk::SetIP(uint32_t handle, int32_t ifIndex, uint32_t ip)
{
    return recordSet({"SetIP", handle, ifIndex, {}, {ip}});
}

int32_t FakeDeviceSdk::SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t netmask)
{
    return recordSet({"SetNetmask", handle, ifIndex, {}, {netmask}});
}

int32_t FakeDeviceSdk::SetGateway(uint32_t handle, int32_t ifIndex, uint32_t gateway)
{
    return recordSet({"SetGateway", handle, ifIndex, {}, {gateway}});
}

int32_t FakeDeviceSdk::SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t ipConfig)
{
    return recordSet({"SetIPConfig", handle, ifIndex, {}, {ipConfig}});
}

int32_t FakeDeviceSdk::SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *location)
{
    // With a null location the call is logged without a host or values.
    if (location == nullptr)
        return recordSet({"SetIPLocation", handle, ifIndex});
    // strnlen bounds the copy by the field's size, so a host with no terminating NUL is still read
    // safely.
    const std::string host(location->host, strnlen(location->host, sizeof location->host));
    return recordSet({"SetIPLocation", handle, ifIndex, host, {location->port, location->period}});
}

int32_t FakeDeviceSdk::SetSerialIOCtl(uint32_t handle, int32_t port, int32_t speedCode,
                                      uint8_t lineFormat, uint8_t flowControl)
{
    return recordSet({"SetSerialIOCtl", handle, port, {}, {speedCode, lineFormat, flowControl}});
}

int32_t FakeDeviceSdk::SetSerialFIFO(uint32_t handle, int32_t port, uint8_t fifo)
{
    return recordSet({"SetSerialFIFO", handle, port, {}, {fifo}});
}

int32_t FakeDeviceSdk::SetSerialInterface(uint32_t handle, int32_t port, uint8_t iface)
{
    return recordSet({"SetSerialInterface", handle, port, {}, {iface}});
}

int32_t FakeDeviceSdk::SaveAndRestart(uint32_t handle)
{
    // Only logged: the module's stored data stays as it was.
    return recordSet({"SaveAndRestart", handle, -1});
}

int32_t FakeDeviceSdk::SetToFactoryDefault(uint32_t handle)
{
    return recordSet({"SetToFactoryDefault", handle, -1});
}

int32_t FakeDeviceSdk::ClearUserAP(uint32_t handle)
{
    return recordSet({"ClearUserAP", handle, -1});
}

int32_t FakeDeviceSdk::RunOrStopUserAp(uint32_t handle, int32_t run)
{
    return recordSet({"RunOrStopUserAp", handle, -1, {}, {run}});
}

int32_t FakeDeviceSdk::LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user)
{
    // Needs an attached handle but no login. The callback is stored only on success, and the next
    // Attach clears it.
    const int32_t status = record({"LibSetProc", handle, -1, {}, {user}});
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > handles.size() || !handles[handle - 1].attached)
        return QXCI_E_BAD_HANDLE;
    if (status == QXCI_OK) {
        handles[handle - 1].progress = callback;
        handles[handle - 1].progressUser = user;
    }
    return status;
}

int32_t FakeDeviceSdk::LibSetUpgTimeout(uint32_t handle, int32_t timeoutMs)
{
    const int32_t status = record({"LibSetUpgTimeout", handle, -1, {}, {timeoutMs}});
    // A scripted status is returned only once the handle is known to be attached.
    if (moduleOf(handle) == nullptr)
        return QXCI_E_BAD_HANDLE;
    return status;
}

int32_t FakeDeviceSdk::upload(const char *op, uint32_t handle, const char *path,
                              std::vector<uint8_t> record)
{
    // recordSet gates the upload (attached and logged in) and logs the path together with any
    // record bytes.
    const int32_t status =
        recordSet({op, handle, -1, path != nullptr ? path : "", {}, std::move(record)});
    if (status != QXCI_OK)
        return status;
    dsc_ProgressCallback callback = nullptr;
    uint32_t user = 0;
    {
        std::lock_guard lock(mutex);
        callback = handles[handle - 1].progress;
        user = handles[handle - 1].progressUser;
    }
    // Progress is reported in uploadWindows steps, with duringUpload called before each step. For
    // example, uploadSize 1000 with 4 windows reports 250, 500, 750 and 1000. The product is taken
    // in 64 bits, so it cannot overflow. With no windows there are no reports and the result is
    // OK.
    for (int window = 1; window <= uploadWindows; ++window) {
        if (duringUpload)
            duringUpload(handle, window);
        const auto done = static_cast<uint32_t>(static_cast<uint64_t>(uploadSize) *
                                                static_cast<uint64_t>(window) /
                                                static_cast<uint64_t>(uploadWindows));
        // The callback was read under the lock and is called without it. A return of 0 ends the
        // upload with the user-break status.
        if (callback != nullptr && callback(handle, done, uploadSize, user) == 0)
            return QXCI_E_USER_BREAK;
    }
    return QXCI_OK;
}

int32_t FakeDeviceSdk::UpgradeAP(uint32_t handle, const char *path)
{
    return upload("UpgradeAP", handle, path);
}

int32_t FakeDeviceSdk::UpgradeKernel(uint32_t handle, const char *path)
{
    return upload("UpgradeKernel", handle, path);
}

int32_t FakeDeviceSdk::Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo)
{
    // The file-system record is logged as the call's bytes so that tests can check what was
    // passed; a null record logs none.
    std::vector<uint8_t> record;
    if (fsInfo != nullptr)
        record.assign(std::begin(fsInfo->bytes), std::end(fsInfo->bytes));
    return upload("Upgrade_WebKernel", handle, path, std::move(record));
}

int32_t FakeDeviceSdk::UpgradeAPKernel(uint32_t handle, const char *path)
{
    return upload("UpgradeAPKernel", handle, path);
}
