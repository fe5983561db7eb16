// First-line texts of error reports, one per failed step. They end in
// "Error code:", behind which the report prints the status.
#pragma once

namespace StepText {

// Reading a module during a search.
inline constexpr char Attach[] = "Attach fail! Error code:";
inline constexpr char GetAPInfo[] = "Get AP information fail! Error code:";
inline constexpr char GetEnvironmentMode[] = "Get environment mode fail! Error code:";
inline constexpr char GetIfConfig[] = "Get IfConfig fail! Error code:";
inline constexpr char GetKernelInfo[] = "Get kernel information fail! Error code:";
inline constexpr char GetName[] = "Get server name fail! Error code:";
inline constexpr char GetIP[] = "Get IP address fail! Error code:";
inline constexpr char GetNetmask[] = "Get netmask fail! Error code:";
inline constexpr char GetIPConfig[] = "Get IPConfig fail! Error code:";
inline constexpr char GetGateway[] = "Get gateway fail! Error code:";
inline constexpr char GetIPLocation[] = "Get IP location fail! Error code:";
inline constexpr char GetSerialIOCtl[] = "Get serial IOCtl fail! Error code:";
inline constexpr char GetSerialFIFO[] = "Get serial FIFO fail! Error code:";
inline constexpr char GetSerialInterface[] = "Get serial interface fail! Error code:";

// Logging in to and out of a module, for every command that changes one.
inline constexpr char Login[] = "Login fail! Error code:";
inline constexpr char Logout[] = "Logout fail! Error code:";

} // namespace StepText
