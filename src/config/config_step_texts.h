// First-line texts of the error reports of a configuration write; the
// report prints the status behind them.
#pragma once

namespace ConfigStepText {

// Each text is the step argument of TFConfig::report, which combines it with the module's address
// and the returned status in one error report.
inline constexpr char SetName[] = "Set srver name fail! Error code:";
inline constexpr char SetEnvironment[] = "Set Environment fail! Error code: ";
inline constexpr char SetPassword[] = "Set password fail! Error code:";
inline constexpr char SetIP[] = "Set IP address fail! Error code:";
inline constexpr char SetNetmask[] = "Set netmask fail! Error code:";
inline constexpr char SetGateway[] = "Set gateway fail! Error code:";
inline constexpr char SetIPConfig[] = "Set IPConfig fail! Error code:";
// The three serial texts come from writeSerial, once for each port whose call fails, so one module
// can report the same text several times.
inline constexpr char SetSerialIOCtl[] = "Set serial IOCtl fail! Error code:";
inline constexpr char SetSerialFIFO[] = "Set serial FIFO fail! Error code:";
inline constexpr char SetSerialInterface[] = "Set serial interface fail! Error code:";
inline constexpr char SetPrivateKey[] = "Set private key fail! Error code:";
inline constexpr char SetIPLocation[] = "Set IP location fail! Error code:";
// Reported for the final step, which is sent only when an earlier group wrote something.
inline constexpr char SaveAndRestart[] = "Save and restart fail! Error code:";

} // namespace ConfigStepText
