// Reads: no login needed.
#include "guard.h"

#include "client/request.h"
#include "client/settings_record.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

using namespace qxci;
using client::Auth;
using client::Handle;
using proto::Op;

namespace {

// The request body for operations that take no parameters.
constexpr proto::Empty kNone;

bool validIf(int32_t ifIndex)
{
    // The index is sent as a 16-bit field, so it must fit in 0 to 0xFFFF; QXCI_MAIN_INTERFACE
    // falls within this range.
    return ifIndex >= 0 && ifIndex <= 0xFFFF;
}

bool validPorts(int32_t port, int32_t count)
{
    // Ports are numbered from 1, and port goes out as one byte, so it stops at 0xFF; count is 1 to
    // kMaxPorts.
    return port >= 1 && port <= 0xFF && count >= 1 && count <= int32_t(proto::kMaxPorts);
}

using proto::SettingsRecord;

// Reads op's answer as an Answer and, on success, hands it to take, which
// may still refuse it with a status of its own (1 to accept).
template <typename Answer, typename Request, typename Take>
int32_t readOp(Handle &h, Op op, const Request &request, Take take)
{
    Answer v;
    // Reads go out with Auth::None, so no login is required.
    int32_t rc = client::call(h, op, request, Auth::None, v);
    // On a failed call take is not run and the call's status is returned unchanged.
    return rc == QXCI_OK ? take(v) : rc;
}

// As readOp, but the answer comes from the module's settings record when
// fromRecord finds it there.
template <typename Answer, typename Request, typename FromRecord, typename Take>
int32_t read(uint32_t handle, Op op, const Request &request, FromRecord fromRecord, Take take)
{
    return api::withHandle(handle, [&](Handle &h) -> int32_t {
        const SettingsRecord *record = nullptr;
        // If the settings record cannot be obtained, the read fails with that status and the
        // single operation is not tried.
        int32_t rc = client::settingsRecord(h, record);
        if (rc != QXCI_OK)
            return rc;
        if (std::optional<Answer> v = fromRecord(*record))
            return take(*v);
        return readOp<Answer>(h, op, request, take); // not in the record: ask for it alone
    });
}

// The record's entry of an interface index: 255 is the main (first) one.
const proto::SettingsInterface *recordInterface(const SettingsRecord &r, int32_t ifIndex)
{
    // An entry matches by its interface number, or as entry 0 for QXCI_MAIN_INTERFACE. Because
    // entry 0 is tested first, index 255 always returns entry 0 when the record has any
    // interfaces.
    for (size_t i = 0; i < r.interfaceCount; ++i)
        if (ifIndex == int32_t(r.interfaces[i].config.ifNumber) ||
            (ifIndex == QXCI_MAIN_INTERFACE && i == 0))
            return &r.interfaces[i];
    return nullptr;
}

// The record's ports port .. port+count-1, when it holds them all.
std::span<const proto::SettingsPort> recordPorts(const SettingsRecord &r, int32_t port,
                                                 int32_t count)
{
    // Ports count from 1. With portCount 4, port 3 and count 2 give 4, within range, so subspan(2,
    // 2) is used. Port 4 and count 2 give 5, so the result is empty and the module is asked
    // directly.
    if (port + count - 1 > int32_t(r.portCount))
        return {};
    return std::span(r.ports).subspan(size_t(port - 1), size_t(count));
}

int32_t readAddress(uint32_t handle, Op op, int32_t ifIndex, uint32_t *out)
{
    if (!out || !validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [&](const SettingsRecord &r) -> std::optional<proto::AddrValue> {
        const auto *i = recordInterface(r, ifIndex);
        if (!i)
            return std::nullopt;
        const auto &c = i->config;
        // Any op other than GetIP or GetNetmask reads the gateway field.
        return proto::AddrValue{op == Op::GetIP        ? c.ip
                                : op == Op::GetNetmask ? c.netmask
                                                       : c.gateway};
    };
    return read<proto::AddrValue>(handle, op, proto::IfIndexRequest{uint16_t(ifIndex)}, fromRecord,
                                  [&](const auto &v) {
                                      *out = v.addr;
                                      return QXCI_OK;
                                  });
}

// Serial reads: the module must answer for exactly the ports asked for.
template <typename Answer, typename FromPorts, typename Copy>
int32_t readPorts(uint32_t handle, Op op, int32_t port, int32_t count, FromPorts fromPorts,
                  Copy copy)
{
    auto fromRecord = [&](const SettingsRecord &r) -> std::optional<Answer> {
        auto ports = recordPorts(r, port, count);
        if (ports.empty())
            return std::nullopt;
        Answer v;
        // The count is taken from the request, so an answer built from the record always passes
        // the check in take; only a module's own answer can fail it.
        v.count = uint8_t(count);
        for (size_t i = 0; i < ports.size(); ++i)
            fromPorts(ports[i], v, i);
        return v;
    };
    return read<Answer>(handle, op, proto::SerialRequest{uint8_t(port), uint8_t(count)}, fromRecord,
                        [&](const Answer &v) {
                            // A module that answers for a different number of ports than asked
                            // yields QXCI_E_FIRMWARE, and the caller's buffer is left untouched.
                            if (v.count != count)
                                return QXCI_E_FIRMWARE;
                            copy(v);
                            return QXCI_OK;
                        });
}

int32_t readPortBytes(uint32_t handle, Op op, int32_t port, int32_t count, uint8_t *out)
{
    if (!out || !validPorts(port, count))
        return QXCI_E_INVALID_ARG;
    return readPorts<proto::ByteList>(
        handle, op, port, count,
        [&](const proto::SettingsPort &p, proto::ByteList &v, size_t i) {
            // The op picks which per-port byte is read; anything other than GetSerialFIFO reads
            // the interface byte.
            v.values[i] = op == Op::GetSerialFIFO ? p.fifo : p.interface;
        },
        [&](const proto::ByteList &v) { std::copy_n(v.values.begin(), count, out); });
}

} // namespace

extern "C" {

int32_t dsc_GetAPInfo(uint32_t handle, ApInfo *info)
{
    if (!info)
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [](const SettingsRecord &r) { return std::optional(r.ap); };
    return read<proto::ApInfoValue>(handle, Op::GetAPInfo, kNone, fromRecord, [&](const auto &v) {
        *info = ApInfo{};
        std::memcpy(info->name, v.name, sizeof info->name);
        info->version = v.version;
        return QXCI_OK;
    });
}

int32_t dsc_GetKernelInfo(uint32_t handle, KernelInfo *info)
{
    if (!info)
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [](const SettingsRecord &r) { return std::optional(r.kernel); };
    return read<proto::KernelInfoValue>(handle, Op::GetKernelInfo, kNone, fromRecord,
                                        [&](const auto &v) {
                                            *info = KernelInfo{v.version, 0, v.serialNo, v.flags};
                                            return QXCI_OK;
                                        });
}

int32_t dsc_GetEnvironmentMode(uint32_t handle, int32_t *mode)
{
    if (!mode)
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [](const SettingsRecord &r) {
        return std::optional(proto::U32Value{r.envMode});
    };
    return read<proto::U32Value>(handle, Op::GetEnvironmentMode, kNone, fromRecord,
                                 [&](const auto &v) {
                                     *mode = int32_t(v.value);
                                     return QXCI_OK;
                                 });
}

int32_t dsc_GetName(uint32_t handle, char *name)
{
    if (!name)
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [](const SettingsRecord &r) { return std::optional(r.name); };
    return read<proto::NameValue>(handle, Op::GetName, kNone, fromRecord, [&](const auto &v) {
        // Exactly QXCI_NAME_SIZE bytes are copied as they come, and no terminator is added here,
        // so the buffer must hold that many bytes.
        std::memcpy(name, v.name, QXCI_NAME_SIZE);
        return QXCI_OK;
    });
}

int32_t dsc_GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                        IfConfigRecord *records)
{
    // outCount may be null; records must hold ifCount entries.
    if (!records || ifCount < 1)
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [](const SettingsRecord &r) {
        proto::IfConfigList v;
        v.count = r.interfaceCount;
        for (size_t i = 0; i < r.interfaceCount; ++i)
            v.entries[i] = r.interfaces[i].config;
        return std::optional(v);
    };
    return read<proto::IfConfigList>(
        handle, Op::GetIfConfig, kNone, fromRecord, [&](const auto &v) {
            // The smaller of the caller's room and the module's count is used. With ifCount 4 and
            // 2 interfaces, 2 records are filled, *outCount becomes 2, and records[2..3] are left
            // as they were.
            int32_t n = std::min<int32_t>(ifCount, v.count);
            for (int32_t i = 0; i < n; ++i) {
                const auto &e = v.entries[size_t(i)];
                records[i] = IfConfigRecord{e.ifNumber, e.flag, e.ip, e.netmask, e.gateway};
            }
            if (outCount)
                *outCount = n;
            return QXCI_OK;
        });
}

int32_t dsc_GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip)
{
    return readAddress(handle, Op::GetIP, ifIndex, ip);
}

int32_t dsc_GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask)
{
    return readAddress(handle, Op::GetNetmask, ifIndex, netmask);
}

int32_t dsc_GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway)
{
    return readAddress(handle, Op::GetGateway, ifIndex, gateway);
}

int32_t dsc_GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig)
{
    if (!ipConfig || !validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [&](const SettingsRecord &r) -> std::optional<proto::U32Value> {
        const auto *i = recordInterface(r, ifIndex);
        // The IP configuration of the matched interface, whose code is one of the ipConfigTable
        // values.
        return i ? std::optional(proto::U32Value{i->ipConfig}) : std::nullopt;
    };
    return read<proto::U32Value>(handle, Op::GetIPConfig, proto::IfIndexRequest{uint16_t(ifIndex)},
                                 fromRecord, [&](const auto &v) {
                                     *ipConfig = v.value;
                                     return QXCI_OK;
                                 });
}

int32_t dsc_GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location)
{
    if (!location || !validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    auto fromRecord = [&](const SettingsRecord &r) -> std::optional<proto::IpLocationValue> {
        const auto *i = recordInterface(r, ifIndex);
        return i ? std::optional(i->location) : std::nullopt;
    };
    return read<proto::IpLocationValue>(
        handle, Op::GetIPLocation, proto::IfIndexRequest{uint16_t(ifIndex)}, fromRecord,
        [&](const auto &v) {
            // The host field is copied as a fixed-size byte block with no terminator added.
            std::memcpy(location->host, v.host, sizeof location->host);
            location->port = v.port;
            location->period = v.period;
            return QXCI_OK;
        });
}

int32_t dsc_GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count, SerialIoctl *out)
{
    if (!out || !validPorts(port, count))
        return QXCI_E_INVALID_ARG;
    return readPorts<proto::SerialIoctlList>(
        handle, Op::GetSerialIOCtl, port, count,
        [](const proto::SettingsPort &p, proto::SerialIoctlList &v, size_t i) {
            v.entries[i] = p.ioctl;
        },
        [&](const proto::SerialIoctlList &v) {
            for (int32_t i = 0; i < count; ++i) {
                const auto &e = v.entries[size_t(i)];
                // The trailing two-element field is always zeroed.
                out[i] = SerialIoctl{e.baud, e.lineFormat, e.flowControl, {0, 0}};
            }
        });
}

int32_t dsc_GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out)
{
    return readPortBytes(handle, Op::GetSerialFIFO, port, count, out);
}

int32_t dsc_GetSerialInterface(uint32_t handle, int32_t port, int32_t count, uint8_t *out)
{
    return readPortBytes(handle, Op::GetSerialInterface, port, count, out);
}

int32_t dsc_GetFsInfo(uint32_t handle, FsInfo *info)
{
    if (!info)
        return QXCI_E_INVALID_ARG;
    // Always asked for: the file-system record changes at every restart.
    return api::withHandle(handle, [&](Handle &h) {
        // readOp goes through withHandle directly, so the settings record is never fetched for
        // this read.
        return readOp<proto::FsInfoValue>(h, Op::GetFsInfo, kNone, [&](const auto &v) {
            std::memcpy(info->bytes, v.bytes.data(), sizeof info->bytes);
            return QXCI_OK;
        });
    });
}

int32_t dsc_Locate(uint32_t handle, int32_t on)
{
    // Only 0 and 1 are accepted, sent as a single byte.
    if (on != 0 && on != 1)
        return QXCI_E_INVALID_ARG;
    return api::withHandle(handle, [&](Handle &h) {
        // Sent as a command without login, so no answer value is read.
        return client::command(h, Op::Locate, proto::U8Value{uint8_t(on)}, Auth::None);
    });
}

} // extern "C"
