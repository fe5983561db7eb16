/*
 * Turns a settings record into the state a module should end up with, and lists what that changes.
 * A Planner starts from a copy of the current state and applies each field through apply and
 * applyPort. It then restores the module's own addresses on interfaces that are not static, and
 * only after that runs the checks that compare the result with the current state. Any problem
 * marks the plan, and run then returns nothing rather than a partly applied state. differences
 * compares the field texts of two states.
 */
#include "settings_plan.h"

#include "settings_fields.h"
#include "text_util.h"

#include "address_rules.h"
#include "value_tables.h"

#include <map>

namespace qxcli {

using namespace qxrules;

namespace {

// Report port and report period both take 0 to 65535, the range of their uint16_t fields.
constexpr uint16_t kMaxReportValue = 65535;

// Used once per record. It holds references to the record, the current state and the problem list,
// and edits only its own copy, desired_.
class Planner final
{
public:
    Planner(const SettingsRecord &record, const ModuleState &current,
            std::vector<InputProblem> &problems)
        : record_(record), current_(current), problems_(problems), desired_(current)
    {}

    std::optional<ModuleState> run()
    {
        // The rows are compared by pointer, so the name must resolve to the very row of the
        // module's model.
        if (!record_.model.empty()) {
            const ModelRow *named = findModel(std::string_view(record_.model));
            if (named != current_.model)
                problem("model", "the module is a " + std::string(current_.model->name) +
                                     ", not \"" + record_.model + "\"");
        }
        // Each name reaches apply at most once, since RecordBuilder refuses a field given twice.
        for (const auto &[name, text] : record_.fields)
            apply(name, text);
        // Addresses are the static configuration: with DHCP or BOOTP the
        // module's own stay.
        for (size_t i = 0; i < desired_.interfaces.size(); ++i) {
            // Runs after every field is applied, so field order does not matter: an ip given with
            // a non-static ipConfig is replaced by the module's own.
            InterfaceState &d = desired_.interfaces[i];
            if (d.ipConfig != QXCI_IPCONFIG_STATIC) {
                const InterfaceState &c = current_.interfaces[i];
                d.ip = c.ip;
                d.netmask = c.netmask;
                d.gateway = c.gateway;
            }
        }
        // Runs after the restore, so only addresses that will be written are tested.
        checkModuleAddresses();
        checkSpeedCodes();
        if (!ok_)
            return std::nullopt;
        return desired_;
    }

private:
    void problem(const std::string &field, const std::string &message)
    {
        problems_.push_back({record_.where, field, message});
        ok_ = false;
    }

    // The row of `table` named by `text`; a problem listing what it offers.
    const ValueRow *pick(ValueTable table, const std::string &field, const std::string &text,
                         uint16_t modelId = 0)
    {
        // On a miss, the problem lists the shown text of every row in the table, for the same
        // model id.
        if (const auto *row = rowOfText(table, text, modelId))
            return row;
        std::string offered;
        for (const auto &row : table)
            offered +=
                std::string(offered.empty() ? "" : ", ") + "\"" + shownText(row, modelId) + "\"";
        problem(field, "\"" + text + "\" is not offered here; one of " + offered);
        return nullptr;
    }

    template <typename Fn>
    void forEachInterface(Fn &&fn)
    {
        for (auto &i : desired_.interfaces)
            fn(i);
    }

    void address(const std::string &field, const std::string &text, AddressCheck check,
                 uint32_t InterfaceState::*member)
    {
        // AddressCheck tests false when the text was refused, and then carries the error;
        // otherwise its value goes through the member pointer to every interface.
        if (!check) {
            problem(field, std::string(check.error) + " (\"" + text + "\")");
            return;
        }
        forEachInterface([&](InterfaceState &i) { i.*member = check.value; });
    }

    void reportNumber(const std::string &field, const std::string &text, const char *message,
                      uint16_t IpLocation::*member)
    {
        // Only digits are accepted before parsing, so "-1" and "+5" are refused, and the cap
        // refuses 65536. Empty texts never arrive here, since RecordBuilder drops them.
        auto n = text.find_first_not_of("0123456789") == std::string::npos
                     ? parseUnsigned(text, kMaxReportValue)
                     : std::nullopt;
        if (!n) {
            problem(field, std::string(message) + " (\"" + text + "\": 0 to 65535)");
            return;
        }
        forEachInterface([&](InterfaceState &i) { i.location.*member = uint16_t(*n); });
    }

    void apply(const std::string &name, const std::string &text)
    {
        if (name == "name") {
            // The name must leave room for the terminator of a QXCI_NAME_SIZE buffer: with a size
            // of 16, 15 characters pass and 16 are refused.
            if (text.size() >= QXCI_NAME_SIZE)
                problem(name, "at most " + std::to_string(QXCI_NAME_SIZE - 1) + " characters");
            else if (!printable(text))
                problem(name, "printable ASCII characters only");
            else
                desired_.name = text;
        } else if (name == "mode") {
            if (const auto *row = pick(modeTable(), name, text))
                desired_.envMode = int32_t(row->value);
        } else if (name == "ipConfig") {
            if (const auto *row = pick(ipConfigTable(), name, text))
                forEachInterface([&](InterfaceState &i) { i.ipConfig = row->value; });
        } else if (name == "ip") {
            address(name, text, checkHostAddress(text), &InterfaceState::ip);
        } else if (name == "netmask") {
            address(name, text, checkNetmask(text), &InterfaceState::netmask);
        } else if (name == "gateway") {
            address(name, text, checkGateway(text), &InterfaceState::gateway);
        } else if (name == "reportHost") {
            if (auto c = checkHostAddress(text); !c)
                problem(name, std::string(c.error) + " (\"" + text + "\")");
            else
                forEachInterface([&](InterfaceState &i) {
                    // snprintf cuts the text to fit the buffer and terminates it.
                    std::snprintf(i.location.host, sizeof i.location.host, "%s", text.c_str());
                });
        } else if (name == "reportPort") {
            reportNumber(name, text, "Invalid port number!", &IpLocation::port);
        } else if (name == "reportPeriod") {
            reportNumber(name, text, "Invalid report period!", &IpLocation::period);
        } else {
            // Any other name is a port field, since RecordBuilder admits only names that
            // isSettingField accepts.
            applyPort(name, text);
        }
    }

    void applyPort(const std::string &name, const std::string &text)
    {
        size_t p;
        std::string field;
        // The result is not checked because the name already passed isSettingField.
        splitPortField(name, p, field);
        // A port the model lacks, such as port5 on a model with 4 ports, is refused with the
        // model's port count.
        if (p >= desired_.ports.size()) {
            problem(name, "the " + std::string(current_.model->name) + " has " +
                              std::to_string(desired_.ports.size()) + " serial ports");
            return;
        }
        PortState &port = desired_.ports[p];
        const bool last = p + 1 == desired_.ports.size();
        // Replaces only the mask's bits. If the mask were 0x18 and the row value 0x08, a format
        // byte of 0x1B would become 0x0B.
        auto lineFormat = [&](ValueTable table, uint8_t mask) {
            if (const auto *row = pick(table, name, text))
                port.lineFormat = uint8_t((port.lineFormat & ~mask) | row->value);
        };
        if (field == "interface") {
            if (const auto *row = pick(interfaceTable(current_.model->interfaceFamily), name, text,
                                       current_.model->id))
                port.interface = uint8_t(row->value);
        } else if (field == "speed") {
            if (const auto *row = pick(speedTable(), name, text))
                port.baud = row->value;
        } else if (field == "parity") {
            lineFormat(parityTable(), kParityMask);
        } else if (field == "dataBits") {
            lineFormat(dataBitsTable(), kDataBitsMask);
        } else if (field == "stopBits") {
            lineFormat(stopBitsTable(), kStopBitsMask);
        } else if (field == "flowControl") {
            if (const auto *row = pick(flowControlTable(last), name, text))
                port.flowControl = uint8_t(row->value);
        } else if (field == "fifo") {
            if (const auto *row = pick(fifoTable(), name, text))
                port.fifo = uint8_t(row->value);
        }
    }

    // What the module itself would refuse of the addresses that are
    // written: checked here so that no module is left with half a record.
    void checkModuleAddresses()
    {
        for (size_t i = 0; i < desired_.interfaces.size(); ++i) {
            const InterfaceState &d = desired_.interfaces[i], &c = current_.interfaces[i];
            if (d.ipConfig != QXCI_IPCONFIG_STATIC)
                continue;
            const bool newAddress = d.ip != c.ip;
            // The ip is tested only when it changes, and against the old one, so an address the
            // module already holds is not refused here.
            if (newAddress)
                if (const char *error = moduleAddressError(d.ip, c.ip))
                    problem("ip", std::string(error) + " (\"" + dottedAddress(d.ip) +
                                      "\": the module takes no multicast, reserved, 0.x.x.x or "
                                      "loopback address)");
            // The gateway is tested against the new ip whenever either of them changes, since a
            // new ip can clash with a gateway that stays the same.
            if (newAddress || d.gateway != c.gateway)
                if (const char *error = moduleGatewayError(d.gateway, d.ip))
                    problem("gateway", std::string(error) + " (\"" + dottedAddress(d.gateway) +
                                           "\" is the module's own address)");
        }
    }

    // Line settings go out with a speed code: a port whose line settings
    // change needs a speed of the table.
    void checkSpeedCodes()
    {
        for (size_t p = 0; p < desired_.ports.size(); ++p) {
            const PortState &d = desired_.ports[p], &c = current_.ports[p];
            const bool lineChanges =
                d.baud != c.baud || d.lineFormat != c.lineFormat || d.flowControl != c.flowControl;
            // Changing only the parity of a port whose current speed has no code is refused, on
            // that port's speed field. Ports whose line settings stay the same are not checked.
            if (lineChanges && !speedCode(d.baud))
                problem(portFieldName(p, "speed"),
                        "the module's speed " + std::to_string(d.baud) +
                            " is not in the speed table; give one with the other line settings");
        }
    }

    static bool printable(const std::string &text)
    {
        // Only bytes from 0x20 (space) to 0x7E pass; control characters and bytes above 0x7E do
        // not.
        for (unsigned char c : text)
            if (c < 0x20 || c > 0x7E)
                return false;
        return true;
    }

    const SettingsRecord &record_;
    const ModuleState &current_;
    std::vector<InputProblem> &problems_;
    ModuleState desired_;
    bool ok_ = true;
};

} // namespace

std::optional<ModuleState> planSettings(const SettingsRecord &record, const ModuleState &current,
                                        std::vector<InputProblem> &problems)
{
    // The Planner is a temporary, so its references never outlive the call.
    return Planner(record, current, problems).run();
}

std::vector<Change> differences(const ModuleState &from, const ModuleState &to)
{
    std::vector<Change> out;
    // Both lists come from settingFields, so only texts of the shown interface are compared; a
    // change that leaves a text the same is not listed.
    const FieldList a = settingFields(from), b = settingFields(to);
    // Fields are paired by position, so fields of ports that only one state has are not compared.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i].second != b[i].second)
            out.push_back({a[i].first, a[i].second, b[i].second});
    return out;
}

} // namespace qxcli
