// Operation codes of the QXCI wire protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qxci::proto {

// The high byte groups the operations: 0x00 search, 0x01 reads, 0x02 login, 0x03 settings and
// control, 0x04 upload.
enum class Op : uint16_t {
    Search = 0x0001,

    GetAPInfo = 0x0101,
    GetKernelInfo = 0x0102,
    GetEnvironmentMode = 0x0103,
    GetName = 0x0104,
    GetIfConfig = 0x0105,
    GetIP = 0x0106,
    GetNetmask = 0x0107,
    GetGateway = 0x0108,
    GetIPConfig = 0x0109,
    GetIPLocation = 0x010A,
    GetSerialIOCtl = 0x010B,
    GetSerialFIFO = 0x010C,
    GetSerialInterface = 0x010D,
    GetFsInfo = 0x010E,
    Locate = 0x010F,
    GetSettings = 0x0110,

    LoginBegin = 0x0201,
    Login = 0x0202,
    Logout = 0x0203,

    SetName = 0x0301,
    SetPassword = 0x0302,
    SetPrivateKey = 0x0303,
    SetSDKDevFlag = 0x0304,
    SetIP = 0x0305,
    SetNetmask = 0x0306,
    SetGateway = 0x0307,
    SetIPConfig = 0x0308,
    SetIPLocation = 0x0309,
    SetSerialIOCtl = 0x030A,
    SetSerialFIFO = 0x030B,
    SetSerialInterface = 0x030C,
    SaveAndRestart = 0x030D,
    SetToFactoryDefault = 0x030E,
    ClearUserAP = 0x030F,
    RunOrStopUserAp = 0x0310,

    UploadBegin = 0x0401,
    UploadData = 0x0402,
    UploadEnd = 0x0403,
    UploadAbort = 0x0404,
};

// One row of kOps: the code, its text name, and whether it needs a session.
struct OpInfo
{
    Op op;
    std::string_view name;
    // LoginBegin and Login are false because they are the calls that set a session up. Logout and
    // every settings and control op are true, and UploadData alone among the upload ops is false.
    bool needsSession; // request must carry a session and a tag
};

// Every operation, in code order.
inline constexpr OpInfo kOps[] = {
    {Op::Search, "Search", false},
    {Op::GetAPInfo, "GetAPInfo", false},
    {Op::GetKernelInfo, "GetKernelInfo", false},
    {Op::GetEnvironmentMode, "GetEnvironmentMode", false},
    {Op::GetName, "GetName", false},
    {Op::GetIfConfig, "GetIfConfig", false},
    {Op::GetIP, "GetIP", false},
    {Op::GetNetmask, "GetNetmask", false},
    {Op::GetGateway, "GetGateway", false},
    {Op::GetIPConfig, "GetIPConfig", false},
    {Op::GetIPLocation, "GetIPLocation", false},
    {Op::GetSerialIOCtl, "GetSerialIOCtl", false},
    {Op::GetSerialFIFO, "GetSerialFIFO", false},
    {Op::GetSerialInterface, "GetSerialInterface", false},
    {Op::GetFsInfo, "GetFsInfo", false},
    {Op::Locate, "Locate", false},
    {Op::GetSettings, "GetSettings", false},
    {Op::LoginBegin, "LoginBegin", false},
    {Op::Login, "Login", false},
    {Op::Logout, "Logout", true},
    {Op::SetName, "SetName", true},
    {Op::SetPassword, "SetPassword", true},
    {Op::SetPrivateKey, "SetPrivateKey", true},
    {Op::SetSDKDevFlag, "SetSDKDevFlag", true},
    {Op::SetIP, "SetIP", true},
    {Op::SetNetmask, "SetNetmask", true},
    {Op::SetGateway, "SetGateway", true},
    {Op::SetIPConfig, "SetIPConfig", true},
    {Op::SetIPLocation, "SetIPLocation", true},
    {Op::SetSerialIOCtl, "SetSerialIOCtl", true},
    {Op::SetSerialFIFO, "SetSerialFIFO", true},
    {Op::SetSerialInterface, "SetSerialInterface", true},
    {Op::SaveAndRestart, "SaveAndRestart", true},
    {Op::SetToFactoryDefault, "SetToFactoryDefault", true},
    {Op::ClearUserAP, "ClearUserAP", true},
    {Op::RunOrStopUserAp, "RunOrStopUserAp", true},
    {Op::UploadBegin, "UploadBegin", true},
    {Op::UploadData, "UploadData", false},
    {Op::UploadEnd, "UploadEnd", true},
    {Op::UploadAbort, "UploadAbort", true},
};
// 40 entries: 1 search, 16 reads, 3 login, 16 settings, 4 upload.
inline constexpr size_t kOpCount = sizeof(kOps) / sizeof(kOps[0]);

// A linear scan over the raw code, as it comes off the wire. Unknown codes give nullptr.
inline const OpInfo *findOp(uint16_t code)
{
    for (const auto &info : kOps)
        if (uint16_t(info.op) == code)
            return &info;
    return nullptr;
}

// The lookup by text name; it is case-sensitive and exact, and gives nullptr when nothing matches.
inline const OpInfo *findOp(std::string_view name)
{
    for (const auto &info : kOps)
        if (info.name == name)
            return &info;
    return nullptr;
}

// Position of an op in kOps, for per-op counters; kOpCount when unknown.
inline size_t opIndex(Op op)
{
    // Per-op counters can size their arrays kOpCount + 1 so that unknown ops have a slot of their
    // own.
    for (size_t i = 0; i < kOpCount; ++i)
        if (kOps[i].op == op)
            return i;
    return kOpCount;
}

inline std::string_view opName(Op op)
{
    size_t i = opIndex(op);
    // Unknown ops print as "?", so the result is never empty.
    return i < kOpCount ? kOps[i].name : std::string_view("?");
}

} // namespace qxci::proto
