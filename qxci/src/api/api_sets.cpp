// Sets and module commands: each needs a login.
#include "guard.h"

#include "client/request.h"
#include "client/session.h"

#include <cstring>

using namespace qxci;
using client::Auth;
using client::Handle;
using proto::Op;

namespace {

// True only for a non-null text whose terminator lies within field bytes. For example, field 32
// allows at most 31 characters plus the zero.
bool textFits(const char *text, size_t field)
{
    return text && strnlen(text, field) < field;
}

// The interface index must fit the uint16_t the payloads carry, so only 0 to 65535 passes.
bool validIf(int32_t ifIndex)
{
    return ifIndex >= 0 && ifIndex <= 0xFFFF;
}

// Limits the value to 0 to 255, so the uint8_t casts below lose nothing; 256 would otherwise wrap
// to 0.
bool validByte(int32_t v)
{
    return v >= 0 && v <= 0xFF;
}

// Sends a session-authenticated command whose answer carries no payload. The result is the
// module's status or a transport error from client::command.
template <typename Request>
int32_t sessionCommand(uint32_t handle, Op op, const Request &request)
{
    return api::withHandle(
        handle, [&](Handle &h) { return client::command(h, op, request, Auth::Session); });
}

// Shared by the IP, netmask and gateway setters: it checks the interface index, then sends it
// together with the address exactly as given.
int32_t setAddress(uint32_t handle, Op op, int32_t ifIndex, uint32_t address)
{
    if (!validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    return sessionCommand(handle, op, proto::IfAddrValue{uint16_t(ifIndex), address});
}

// Seals the secret under the session key, so it never crosses in clear.
int32_t setSecret(uint32_t handle, Op op, const char *text, size_t field)
{
    // The text is checked before withHandle takes the handle's lock, so a bad secret fails without
    // touching the handle.
    if (!textFits(text, field))
        return QXCI_E_INVALID_ARG;
    return api::withHandle(handle, [&](Handle &h) {
        // The session is checked here and not only in exchange, because sealing needs its key
        // before any request is built.
        if (!h.session)
            return int32_t(QXCI_E_NOT_LOGGED_IN);
        proto::SealedSecret secret;
        // A failed seal is reported as an invalid argument.
        if (!proto::sealSecret(h.session->key(), text, secret.sealed))
            return int32_t(QXCI_E_INVALID_ARG);
        return client::command(h, op, secret, Auth::Session);
    });
}

} // namespace

extern "C" {

int32_t dsc_SetName(uint32_t handle, const char *name)
{
    if (!textFits(name, QXCI_NAME_SIZE))
        return QXCI_E_INVALID_ARG;
    proto::NameValue v;
    // Copies the characters without the terminator; textFits above ensures strlen(name) is below
    // QXCI_NAME_SIZE.
    std::memcpy(v.name, name, strlen(name));
    return sessionCommand(handle, Op::SetName, v);
}

int32_t dsc_SetPassword(uint32_t handle, const char *password)
{
    return setSecret(handle, Op::SetPassword, password, QXCI_PASSWORD_SIZE);
}

int32_t dsc_SetPrivateKey(uint32_t handle, const char *key)
{
    return setSecret(handle, Op::SetPrivateKey, key, QXCI_PRIVATE_KEY_SIZE);
}

int32_t dsc_SetSDKDevFlag(uint32_t handle, int32_t mode)
{
    // mode goes out as one byte, and values outside 0 to 255 are refused rather than truncated.
    if (!validByte(mode))
        return QXCI_E_INVALID_ARG;
    return sessionCommand(handle, Op::SetSDKDevFlag, proto::U8Value{uint8_t(mode)});
}

int32_t dsc_SetIP(uint32_t handle, int32_t ifIndex, uint32_t ip)
{
    return setAddress(handle, Op::SetIP, ifIndex, ip);
}

int32_t dsc_SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t netmask)
{
    return setAddress(handle, Op::SetNetmask, ifIndex, netmask);
}

int32_t dsc_SetGateway(uint32_t handle, int32_t ifIndex, uint32_t gateway)
{
    return setAddress(handle, Op::SetGateway, ifIndex, gateway);
}

int32_t dsc_SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t ipConfig)
{
    if (!validIf(ifIndex))
        return QXCI_E_INVALID_ARG;
    return sessionCommand(handle, Op::SetIPConfig, proto::IfCodeValue{uint16_t(ifIndex), ipConfig});
}

int32_t dsc_SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *location)
{
    // The host is checked against the caller's field size, so it must hold its terminator within
    // that field; the whole field is then copied, terminator included.
    if (!location || !validIf(ifIndex) || !textFits(location->host, sizeof location->host))
        return QXCI_E_INVALID_ARG;
    proto::IfLocationValue v;
    v.ifIndex = uint16_t(ifIndex);
    std::memcpy(v.location.host, location->host, sizeof v.location.host);
    v.location.port = location->port;
    v.location.period = location->period;
    return sessionCommand(handle, Op::SetIPLocation, v);
}

int32_t dsc_SetSerialIOCtl(uint32_t handle, int32_t port, int32_t speedCode, uint8_t lineFormat,
                           uint8_t flowControl)
{
    // port and speedCode arrive as int32_t and are range-checked before narrowing. lineFormat and
    // flowControl are already bytes and go as given.
    if (!validByte(port) || !validByte(speedCode))
        return QXCI_E_INVALID_ARG;
    return sessionCommand(
        handle, Op::SetSerialIOCtl,
        proto::SerialIoctlSet{uint8_t(port), uint8_t(speedCode), lineFormat, flowControl});
}

int32_t dsc_SetSerialFIFO(uint32_t handle, int32_t port, uint8_t fifo)
{
    if (!validByte(port))
        return QXCI_E_INVALID_ARG;
    return sessionCommand(handle, Op::SetSerialFIFO, proto::SerialByteSet{uint8_t(port), fifo});
}

int32_t dsc_SetSerialInterface(uint32_t handle, int32_t port, uint8_t iface)
{
    if (!validByte(port))
        return QXCI_E_INVALID_ARG;
    return sessionCommand(handle, Op::SetSerialInterface,
                          proto::SerialByteSet{uint8_t(port), iface});
}

int32_t dsc_SaveAndRestart(uint32_t handle)
{
    // Goes through client::saveAndRestart rather than sessionCommand.
    return api::withHandle(handle, [&](Handle &h) { return client::saveAndRestart(h); });
}

int32_t dsc_SetToFactoryDefault(uint32_t handle)
{
    // Sends an empty payload; the answer carries only a status.
    return sessionCommand(handle, Op::SetToFactoryDefault, proto::Empty{});
}

int32_t dsc_ClearUserAP(uint32_t handle)
{
    return sessionCommand(handle, Op::ClearUserAP, proto::Empty{});
}

int32_t dsc_RunOrStopUserAp(uint32_t handle, int32_t run)
{
    // run is a flag: only 0 or 1 is sent, as one byte, and for example 2 gives QXCI_E_INVALID_ARG.
    if (run != 0 && run != 1)
        return QXCI_E_INVALID_ARG;
    return sessionCommand(handle, Op::RunOrStopUserAp, proto::U8Value{uint8_t(run)});
}

} // extern "C"
