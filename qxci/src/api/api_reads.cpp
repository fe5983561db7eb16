// Reads: no login needed.
#include "guard.h"

#include "client/request.h"

#include <algorithm>
#include <cstring>

using namespace qxci;
using client::Auth;
using client::Handle;
using proto::Op;

namespace {

constexpr proto::Empty kNone;

bool validIf(int32_t ifIndex)
{
    return ifIndex >= 0 && ifIndex <= 0xFFFF;
}

bool validPorts(int32_t port, int32_t count)
{
    return port >= 1 && port <= 0xFF && count >= 1 && count <= int32_t(proto::kMaxPorts);
}

// Reads op's answer as an Answer and, on success, hands it to take, which
// may still refuse it with a status of its own (1 to accept).
template <typename Answer, typename Request, typename Take>
int32_t read(uint32_t handle, Op op, const Request &request, Take take)
{
    return api::withHandle(handle, [&](Handle &h) {
        Answer v;
        int32_t rc = client::call(h, op, request, Auth::None, v);
        return rc == QXCI_OK ? take(v) : rc;
    });
}

int32_t readAddress(uint32_t handle, Op op, int32_t ifIndex, uint32_t *out)
{
    if (!out || !validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    return read<proto::AddrValue>(handle, op, proto::IfIndexRequest{uint16_t(ifIndex)},
                                  [&](const auto &v) {
                                      *out = v.addr;
                                      return QXCI_OK;
                                  });
}

// Serial reads: the module must answer for exactly the ports asked for.
template <typename Answer, typename Copy>
int32_t readPorts(uint32_t handle, Op op, int32_t port, int32_t count, Copy copy)
{
    return read<Answer>(handle, op, proto::SerialRequest{uint8_t(port), uint8_t(count)},
                        [&](const Answer &v) {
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
    return readPorts<proto::ByteList>(handle, op, port, count, [&](const proto::ByteList &v) {
        std::copy_n(v.values.begin(), count, out);
    });
}

} // namespace

extern "C" {

int32_t dsc_GetAPInfo(uint32_t handle, ApInfo *info)
{
    if (!info)
        return QXCI_E_INVALID_ARG;
    return read<proto::ApInfoValue>(handle, Op::GetAPInfo, kNone, [&](const auto &v) {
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
    return read<proto::KernelInfoValue>(handle, Op::GetKernelInfo, kNone, [&](const auto &v) {
        *info = KernelInfo{v.version, 0, v.serialNo, v.flags};
        return QXCI_OK;
    });
}

int32_t dsc_GetEnvironmentMode(uint32_t handle, int32_t *mode)
{
    if (!mode)
        return QXCI_E_INVALID_ARG;
    return read<proto::U32Value>(handle, Op::GetEnvironmentMode, kNone, [&](const auto &v) {
        *mode = int32_t(v.value);
        return QXCI_OK;
    });
}

int32_t dsc_GetName(uint32_t handle, char *name)
{
    if (!name)
        return QXCI_E_INVALID_ARG;
    return read<proto::NameValue>(handle, Op::GetName, kNone, [&](const auto &v) {
        std::memcpy(name, v.name, QXCI_NAME_SIZE);
        return QXCI_OK;
    });
}

int32_t dsc_GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                        IfConfigRecord *records)
{
    if (!records || ifCount < 1)
        return QXCI_E_INVALID_ARG;
    return read<proto::IfConfigList>(handle, Op::GetIfConfig, kNone, [&](const auto &v) {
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
    return read<proto::U32Value>(handle, Op::GetIPConfig, proto::IfIndexRequest{uint16_t(ifIndex)},
                                 [&](const auto &v) {
                                     *ipConfig = v.value;
                                     return QXCI_OK;
                                 });
}

int32_t dsc_GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location)
{
    if (!location || !validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    return read<proto::IpLocationValue>(
        handle, Op::GetIPLocation, proto::IfIndexRequest{uint16_t(ifIndex)}, [&](const auto &v) {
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
        handle, Op::GetSerialIOCtl, port, count, [&](const proto::SerialIoctlList &v) {
            for (int32_t i = 0; i < count; ++i) {
                const auto &e = v.entries[size_t(i)];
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
    return read<proto::FsInfoValue>(handle, Op::GetFsInfo, kNone, [&](const auto &v) {
        std::memcpy(info->bytes, v.bytes.data(), sizeof info->bytes);
        return QXCI_OK;
    });
}

int32_t dsc_Locate(uint32_t handle, int32_t on)
{
    if (on != 0 && on != 1)
        return QXCI_E_INVALID_ARG;
    return api::withHandle(handle, [&](Handle &h) {
        return client::command(h, Op::Locate, proto::U8Value{uint8_t(on)}, Auth::None);
    });
}

} // extern "C"
