// What a module stores as its settings: the running set, the copy a session
// stages, and the factory set.
#pragma once

#include "models.h"
#include "proto/crypto.h"
#include "proto/payloads.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qxsim {

struct PortSettings
{
    uint32_t baud = 9600;
    uint8_t lineFormat = 0x03; // 8N1
    uint8_t flowControl = 0;
    uint8_t fifo = 1;
    uint8_t interface = 0;
};

// The login password as the module keeps it: a salt and the Argon2id key.
// The key of a password given at start is derived on first use, so that
// thousands of modules start at once; a password set over the wire is
// derived at once and its text is not kept.
class PasswordRecord
{
public:
    // New salt; the key will be derived from text when first needed.
    void assignLater(std::shared_ptr<const std::string> text);
    // New salt and key from text now. False when derivation fails.
    bool assignNow(std::string_view text);

    bool isSet() const { return set_; }
    const std::array<uint8_t, qxci::proto::kSaltSize> &salt() const { return salt_; }
    // The key; null when it cannot be derived.
    const qxci::proto::Key *key();

private:
    bool set_ = false;
    bool keyReady_ = false;
    std::array<uint8_t, qxci::proto::kSaltSize> salt_{};
    qxci::proto::Key key_{};
    std::shared_ptr<const std::string> pending_;
};

// Empty password text shared by every module that has none.
std::shared_ptr<const std::string> emptyPassword();

struct Settings
{
    char name[qxci::proto::kNameField] = {};
    uint32_t envMode = 0;
    uint32_t ip = 0, netmask = 0, gateway = 0; // network order
    uint32_t ipConfig = 0;
    char locationHost[qxci::proto::kHostField] = {};
    uint16_t locationPort = 0;
    uint16_t locationPeriod = 0;
    std::array<PortSettings, kMaxSerialPorts> ports{};
    PasswordRecord password;
    bool hasPrivateKey = false;
    qxci::proto::Key privateKeyDigest{};

    void setName(std::string_view text);
    void setPrivateKey(std::string_view keyText); // empty removes it
};

struct ApState
{
    uint32_t id = 0;
    char name[qxci::proto::kApNameField] = {};
    uint32_t version = 0;
    uint32_t size = 0; // body bytes, for the free space in GetFsInfo
    bool running = false;

    bool installed() const { return id != 0 || name[0] != 0 || version != 0; }
    void setName(std::string_view text);
    void clear() { *this = ApState{}; }
};

// Speed codes of SetSerialIOCtl, in baud.
inline constexpr uint32_t kBaudTable[] = {50,   75,    110,   134,   150,    300,
                                          600,  1200,  1800,  2400,  4800,   7200,
                                          9600, 19200, 38400, 57600, 115200, 230400};
inline constexpr size_t kSpeedCodes = sizeof(kBaudTable) / sizeof(kBaudTable[0]);

// A 16550 line-format byte the module takes: any data and stop bits, one of
// the five parity patterns, bits 7-6 clear.
bool isValidLineFormat(uint8_t format);

} // namespace qxsim
