/*
 * Compares a module's current state with the desired one and sends a set call only for the fields
 * that differ, then saves and restarts. Each call goes through Writer, which marks the outcome as
 * written, turns a non-OK status into a failure text, and skips every later call once one has
 * failed. The calls follow a fixed sequence: name, mode, password, then per interface the static
 * addresses before the IP configuration, then per port the serial line, FIFO and interface, then
 * the private key, and the IP locations last. Save and restart runs only when no call was refused
 * and at least one went out.
 */
#include "settings_write.h"

#include "value_tables.h"

#include <cstring>

namespace qxcli {

using qxrules::speedCode;

namespace {

// Keeps a reference to the caller's WriteOutcome, so the outcome must outlive the Writer.
class Writer final
{
public:
    explicit Writer(WriteOutcome &out) : out_(out) {}

    // Issues one set operation unless one was refused already: after a
    // refusal nothing more is sent, and nothing is saved.
    template <typename Fn>
    void set(const char *what, Fn &&fn)
    {
        if (refused())
            return;
        // Set before the call runs, so a refused call also counts as written; the save below is
        // skipped for refusals anyway.
        out_.wrote = true;
        int32_t rc = fn();
        // The text names the field, the library's message and the raw code, e.g. "set netmask:
        // <message> (-2)".
        if (rc != QXCI_OK)
            out_.failures.push_back(std::string("set ") + what + ": " + qxci_strerror(rc) + " (" +
                                    std::to_string(rc) + ")");
    }

    // Refusal is derived from the failure list alone: Writer is the only code that adds to it
    // before the save step.
    bool refused() const { return !out_.failures.empty(); }

private:
    WriteOutcome &out_;
};

// Hosts are compared as C strings, so both must be NUL-terminated; port and period must match
// exactly.
bool sameLocation(const IpLocation &a, const IpLocation &b)
{
    return std::strcmp(a.host, b.host) == 0 && a.port == b.port && a.period == b.period;
}

} // namespace

WriteOutcome writeSettings(uint32_t h, const ModuleState &cur, const ModuleState &want,
                           const NewSecrets &secrets)
{
    WriteOutcome out;
    Writer w(out);
    if (want.name != cur.name)
        w.set("name", [&] { return dsc_SetName(h, want.name.c_str()); });
    if (want.envMode != cur.envMode)
        w.set("environment mode", [&] { return dsc_SetSDKDevFlag(h, want.envMode); });
    if (secrets.password)
        w.set("password", [&] { return dsc_SetPassword(h, secrets.password->c_str()); });

    // Interfaces are paired by index up to the shorter list, so extra entries on either side are
    // ignored; n is the desired entry's own interface number, not the index.
    for (size_t i = 0; i < want.interfaces.size() && i < cur.interfaces.size(); ++i) {
        const InterfaceState &d = want.interfaces[i], &c = cur.interfaces[i];
        const int32_t n = d.ifNumber;
        // Addresses are sent only for a static configuration, so differing addresses under DHCP or
        // BOOTP are not written; they go before the IP configuration, as the header's sequence
        // requires.
        if (d.ipConfig == QXCI_IPCONFIG_STATIC) {
            if (d.ip != c.ip)
                w.set("IP address", [&] { return dsc_SetIP(h, n, d.ip); });
            if (d.netmask != c.netmask)
                w.set("netmask", [&] { return dsc_SetNetmask(h, n, d.netmask); });
            if (d.gateway != c.gateway)
                w.set("gateway", [&] { return dsc_SetGateway(h, n, d.gateway); });
        }
        if (d.ipConfig != c.ipConfig)
            w.set("IP configuration", [&] { return dsc_SetIPConfig(h, n, d.ipConfig); });
    }

    for (size_t p = 0; p < want.ports.size() && p < cur.ports.size(); ++p) {
        const PortState &d = want.ports[p], &c = cur.ports[p];
        // Ports are numbered from 1: index 0 is port 1.
        const int32_t port = int32_t(p + 1);
        // Speed, line format and flow control travel in one call, so a change to any one of them
        // resends all three.
        if (d.baud != c.baud || d.lineFormat != c.lineFormat || d.flowControl != c.flowControl)
            w.set("serial settings", [&] {
                // The plan made sure that the speed is one of the table.
                return dsc_SetSerialIOCtl(h, port, speedCode(d.baud).value_or(-1), d.lineFormat,
                                          d.flowControl);
            });
        if (d.fifo != c.fifo)
            w.set("serial FIFO", [&] { return dsc_SetSerialFIFO(h, port, d.fifo); });
        if (d.interface != c.interface)
            w.set("serial interface", [&] { return dsc_SetSerialInterface(h, port, d.interface); });
    }

    if (secrets.privateKey)
        w.set("private key", [&] { return dsc_SetPrivateKey(h, secrets.privateKey->c_str()); });

    // A second pass over the interfaces, so the IP locations go out after the private key, last of
    // all.
    for (size_t i = 0; i < want.interfaces.size() && i < cur.interfaces.size(); ++i) {
        const InterfaceState &d = want.interfaces[i];
        if (!sameLocation(d.location, cur.interfaces[i].location))
            w.set("IP location", [&] { return dsc_SetIPLocation(h, d.ifNumber, &d.location); });
    }

    // After a refusal, the note tells the reader that no save was attempted.
    if (w.refused()) {
        // The caller logs out without saving: the module drops what it
        // staged and keeps its settings as they were.
        out.failures.push_back("nothing saved: the module keeps its settings");
    } else if (out.wrote) {
        int32_t rc = dsc_SaveAndRestart(h);
        out.saved = rc == QXCI_OK;
        if (!out.saved)
            out.failures.push_back(std::string("save and restart: ") + qxci_strerror(rc) + " (" +
                                   std::to_string(rc) + ")");
    }
    return out;
}

} // namespace qxcli
