/*
 * Turns one KEY=VALUE string into a checked SetupChange and copies such a change into a
 * ModuleSetup. parseSetupChange finds the key in kKeys, checks the value by the rules for that
 * key, and keeps both the parsed number and the raw text; on any failure it leaves a message in
 * error and returns nothing. applySetupChange then writes the single field that belongs to the
 * key. Because the two steps are separate, a caller can reject a whole list of changes before it
 * applies any of them.
 */
#include "module_setup.h"

#include "models.h"
#include "values.h"

namespace qxsim {
namespace {

struct KeyName
{
    std::string_view name;
    SetupKey key;
};
// The table is scanned in full each time, and if two entries ever shared a name the later one
// would win.
constexpr KeyName kKeys[] = {
    {"model", SetupKey::Model},
    {"kernel", SetupKey::Kernel},
    {"password", SetupKey::Password},
    {"private-key", SetupKey::PrivateKey},
    {"name", SetupKey::Name},
    {"ap-name", SetupKey::ApName},
    {"ap-id", SetupKey::ApId},
    {"ap-version", SetupKey::ApVersion},
    {"ap-stopped", SetupKey::ApStopped},
    {"no-ap", SetupKey::NoAp},
    {"ip", SetupKey::Ip},
    {"gateway", SetupKey::Gateway},
    {"ap-running", SetupKey::ApRunning},
};

// Only the exact strings "1" and "0" are accepted. Anything else, including an empty value, is
// rejected.
std::optional<uint32_t> parseFlag(std::string_view v)
{
    if (v == "1")
        return 1;
    if (v == "0")
        return 0;
    return std::nullopt;
}

} // namespace

std::optional<SetupChange> parseSetupChange(std::string_view keyValue, bool allowRuntimeOnly,
                                            std::string &error)
{
    // The split is at the first '=', so the value may itself contain '='. Example: "name=a=b"
    // gives the key "name" and the value "a=b".
    size_t eq = keyValue.find('=');
    if (eq == std::string_view::npos) {
        error = "expected KEY=VALUE, got '" + std::string(keyValue) + "'";
        return std::nullopt;
    }
    std::string_view name = keyValue.substr(0, eq);
    std::string_view value = keyValue.substr(eq + 1);
    const KeyName *found = nullptr;
    for (const auto &k : kKeys)
        if (k.name == name)
            found = &k;
    // Without allowRuntimeOnly, ap-running is reported with the same message as a key that does
    // not exist.
    if (!found || (found->key == SetupKey::ApRunning && !allowRuntimeOnly)) {
        error = "unknown key '" + std::string(name) + "'";
        return std::nullopt;
    }
    SetupChange c;
    c.key = found->key;
    std::optional<uint64_t> number;
    bool ok = true;
    switch (c.key) {
    case SetupKey::Model: {
        size_t m = findModel(value);
        // findModel returns an index, and any index of kModelCount or more means the name was not
        // found.
        ok = m < kModelCount;
        c.number = uint32_t(m);
        break;
    }
    case SetupKey::Kernel:
        number = parseKernelVersion(value);
        ok = number.has_value();
        break;
    case SetupKey::ApVersion:
        number = parseApVersion(value);
        ok = number.has_value();
        break;
    case SetupKey::ApId:
        number = parseUnsigned(value, 0xFFFFFFFFu);
        ok = number.has_value();
        break;
    case SetupKey::ApStopped:
    case SetupKey::NoAp:
    case SetupKey::ApRunning:
        number = parseFlag(value);
        ok = number.has_value();
        break;
    case SetupKey::Ip:
        number = parseIpv4(value);
        // An IP must also pass isUsableHostAddress, while a gateway only has to parse as IPv4.
        ok = number && isUsableHostAddress(uint32_t(*number));
        break;
    case SetupKey::Gateway:
        number = parseIpv4(value);
        ok = number.has_value();
        break;
    case SetupKey::Password:
        // The limits are 15, 16, 31 and 39 printable characters. An empty value passes each of
        // these checks.
        ok = value.size() <= 15 && isPrintableAscii(value);
        break;
    case SetupKey::PrivateKey:
        ok = value.size() <= 16 && isPrintableAscii(value);
        break;
    case SetupKey::Name:
        ok = value.size() <= 31 && isPrintableAscii(value);
        break;
    case SetupKey::ApName:
        ok = value.size() <= 39 && isPrintableAscii(value);
        break;
    }
    if (!ok) {
        error = "bad value for " + std::string(name) + ": '" + std::string(value) + "'";
        return std::nullopt;
    }
    // number is filled only by the keys that parse one, and Model sets c.number itself. The raw
    // text is kept for every key.
    if (number)
        c.number = uint32_t(*number);
    c.text = std::string(value);
    return c;
}

void applySetupChange(ModuleSetup &setup, const SetupChange &c)
{
    switch (c.key) {
    case SetupKey::Model:
        setup.model = c.number;
        break;
    case SetupKey::Kernel:
        setup.kernel = c.number;
        break;
    case SetupKey::Password:
        // An empty password is stored as a null pointer, which is how the setup holds that no
        // password is set.
        setup.password = c.text.empty() ? nullptr : std::make_shared<const std::string>(c.text);
        break;
    case SetupKey::PrivateKey:
        setup.privateKey = c.text;
        break;
    case SetupKey::Name:
        setup.name = c.text;
        break;
    case SetupKey::ApName:
        setup.apName = c.text;
        break;
    case SetupKey::ApId:
        setup.apId = c.number;
        break;
    case SetupKey::ApVersion:
        setup.apVersion = c.number;
        break;
    case SetupKey::ApStopped:
        // ap-stopped is inverted: 1 means the AP is not running.
        setup.apRunning = c.number == 0;
        break;
    case SetupKey::ApRunning:
        setup.apRunning = c.number != 0;
        break;
    case SetupKey::NoAp:
        setup.noAp = c.number != 0;
        break;
    case SetupKey::Ip:
        setup.ip = c.number;
        break;
    case SetupKey::Gateway:
        setup.gateway = c.number;
        break;
    }
}

} // namespace qxsim
