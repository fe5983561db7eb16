/*
 * Builds the simulator's SimConfig from the command line with CLI11. Each option's callback checks
 * its value and stores it as parsing proceeds, throwing a ValidationError on bad input. Options
 * that describe a module go through parseSetupChange and applySetupChange into c.defaults, while
 * --module and --fault entries are kept as lists. After parsing, checkTogether checks what spans
 * several options, and moduleSetupFor later derives each module's setup from the defaults, its
 * index and the overrides.
 */
#include "config.h"

#include "models.h"
#include "qx_version.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace qxsim {
namespace {

constexpr const char *kDescription =
    "Serves virtual Tarvolink modules over the QXCI protocol on one UDP socket.\n"
    "Prints \"ready\" once it answers; stops on SIGTERM or SIGINT.";

// A value that fails its check: "--count: bad value '0' (1..4096)".
[[noreturn]] void badValue(const std::string &option, const std::string &value, const char *what)
{
    // Thrown from inside a callback, it surfaces from app.parse as a ParseError and becomes the
    // Error outcome.
    throw CLI::ValidationError(option, "bad value '" + value + "' (" + what + ")");
}

// Takes an "I:" prefix off text. A colon counts only before any '=': "3:name=x" gives index 3 and
// leaves "name=x", while "name=a:b" has no prefix. Without a prefix, text and index stay
// unchanged, which is an error only when required. The index is limited to kMaxModules - 1.
bool parseIndexPrefix(std::string_view &text, std::optional<uint32_t> &index, bool required,
                      std::string &error)
{
    size_t colon = text.find(':');
    size_t eq = text.find('=');
    if (colon == std::string_view::npos || (eq != std::string_view::npos && eq < colon)) {
        if (required) {
            error = "expected I:KEY=VALUE, got '" + std::string(text) + "'";
            return false;
        }
        return true;
    }
    auto i = parseUnsigned(text.substr(0, colon), kMaxModules - 1);
    if (!i) {
        error = "bad module index in '" + std::string(text) + "'";
        return false;
    }
    index = uint32_t(*i);
    text.remove_prefix(colon + 1);
    return true;
}

ModuleOverride parseOverride(const std::string &v)
{
    std::string_view rest = v;
    std::optional<uint32_t> index;
    std::string error;
    // With required set, a true return means index holds a value.
    if (!parseIndexPrefix(rest, index, true, error))
        throw CLI::ValidationError("--module", error);
    auto change = parseSetupChange(rest, false, error);
    if (!change)
        throw CLI::ValidationError("--module " + v, error);
    return {*index, std::move(*change)};
}

// Without a prefix module stays empty, meaning every module: "Login=-3" applies to all,
// "2:Login=silent" to module 2.
FaultSetting parseFaultSetting(const std::string &v)
{
    std::string_view rest = v;
    FaultSetting f;
    std::string error;
    if (!parseIndexPrefix(rest, f.module, false, error))
        throw CLI::ValidationError("--fault", error);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos)
        badValue("--fault", v, "[I:]OP=CODE|silent");
    auto r = parseFault(rest.substr(0, eq), rest.substr(eq + 1), false, error);
    if (!r)
        throw CLI::ValidationError("--fault " + v, error);
    // Only the fault is kept from the parse result; the module comes from the prefix.
    f.fault = r->fault;
    return f;
}

// Every option, each checked and stored into c as the command line is read.
void addOptions(CLI::App &app, SimConfig &c)
{
    // An option with a value: its checker throws for a bad one.
    auto value = [&app](const std::string &name, const std::string &typeName,
                        const std::string &help, std::function<void(const std::string &)> take) {
        // Each value option stores its text through take, which throws for a bad value.
        return app.add_option_function<std::string>(name, std::move(take), help)
            ->type_name(typeName);
    };
    // With host set, the address must also pass isUsableHostAddress.
    auto address = [](const std::string &name, const std::string &v, bool host) {
        auto a = parseIpv4(v);
        if (!a || (host && !isUsableHostAddress(*a)))
            badValue(name, v, host ? "an IPv4 host address" : "an IPv4 address");
        return *a;
    };
    // The options that set what a --module override sets, through its parser.
    auto setup = [&](const std::string &name, const std::string &typeName, const std::string &help,
                     const char *what) {
        // The key is the option name without "--", so "--ap-name demo.exe" is parsed as
        // "ap-name=demo.exe", the same text a --module override uses.
        const std::string key = name.substr(2);
        // name and key are captured by value, since the callback runs during parsing, after setup
        // has returned.
        return value(name, typeName, help, [&c, name, key, what](const std::string &v) {
            std::string error;
            auto change = parseSetupChange(key + "=" + v, false, error);
            if (!change)
                badValue(name, v, what);
            applySetupChange(c.defaults, *change);
            // Recorded so moduleSetupFor keeps the given name instead of numbering it.
            if (key == "name")
                c.nameGiven = true;
        });
    };

    // parseUnsigned allows 0, so zero is rejected separately, leaving 1..kMaxModules.
    value("--count", "N", "modules (default 1; at most 4096)", [&c](const std::string &v) {
        auto n = parseUnsigned(v, kMaxModules);
        if (!n || *n == 0)
            badValue("--count", v, "1..4096");
        c.count = uint32_t(*n);
    });
    value("--first-ip", "A.B.C.D",
          "address of module 0; module i has first-ip + i\n(default 127.0.0.10)",
          [&c, address](const std::string &v) { c.firstIp = address("--first-ip", v, true); });
    value("--netmask", "M", "(default 255.255.255.0)", [&c](const std::string &v) {
        auto a = parseIpv4(v);
        if (!a || !isContiguousNetmask(*a))
            badValue("--netmask", v, "a contiguous netmask");
        c.netmask = *a;
    });
    value("--gateway", "G", "(default 0.0.0.0)",
          [&c, address](const std::string &v) { c.gateway = address("--gateway", v, false); });
    // Port 0 is rejected; the debug port below accepts 0.
    value("--port", "P", "UDP port (default 4806)", [&c](const std::string &v) {
        auto p = parseUnsigned(v, 65535);
        if (!p || *p == 0)
            badValue("--port", v, "1..65535");
        c.port = uint16_t(*p);
    });
    value("--bind", "A.B.C.D", "listen address (default 0.0.0.0)",
          [&c, address](const std::string &v) { c.bindAddr = address("--bind", v, false); });
    value("--debug-port", "P",
          "TCP port of every module's debug console\n(default 8000, left out when it is taken; "
          "0: none)",
          [&c](const std::string &v) {
              auto p = parseUnsigned(v, 65535);
              if (!p)
                  badValue("--debug-port", v, "0..65535");
              // debugPortGiven records that the value came from the command line.
              c.debugPort = uint16_t(*p);
              c.debugPortGiven = true;
          });
    value("--model", "ID|NAME",
          "every module of this model (default: cycle through\n0xC128 QX-7320A-P, 0xC118 "
          "QX-7310A-P,\n0xC109 QX-7300T-P, 0xC129 QX-7320S-P,\n0xC119 QX-7310S-P)",
          [&c](const std::string &v) {
              // findModel returns an index; one at or past kModelCount means no match.
              size_t m = findModel(v);
              if (m >= kModelCount)
                  badValue("--model", v, "a model id or name from --help");
              c.model = m;
          });
    setup("--kernel", "X.Y[.Z]", "kernel version (default 2.1)", "X.Y or X.Y.Z, parts 0..255");
    setup("--password", "TEXT", "login password, at most 15 characters (default none)",
          "at most 15 printable characters");
    setup("--private-key", "TEXT", "private key, at most 16 characters (default none)",
          "at most 16 printable characters");
    setup("--name", "TEXT", "module name for every module (default Module-<n>)",
          "at most 31 printable characters");
    setup("--ap-name", "TEXT", "user AP name (default demo.exe)",
          "at most 39 printable characters");
    setup("--ap-id", "N", "user AP id (default 0x1001)", "a 32-bit number");
    setup("--ap-version", "X.Y", "user AP version (default 1.0)", "X.Y, parts 0..255");
    // The flag takes no value, and the two flags only switch the default; nothing here switches it
    // back.
    app.add_flag_callback(
        "--ap-stopped", [&c] { c.defaults.apRunning = false; },
        "the AP is installed but not running")
        ->disable_flag_override();
    app.add_flag_callback(
        "--no-ap", [&c] { c.defaults.noAp = true; }, "no AP installed")
        ->disable_flag_override();
    value("--restart-delay-ms", "N", "silence after a restart (default 1500)",
          [&c](const std::string &v) {
              // The delay is limited to 0..600000 ms.
              auto n = parseUnsigned(v, 600000);
              if (!n)
                  badValue("--restart-delay-ms", v, "0..600000");
              c.restartDelayMs = uint32_t(*n);
          });
    value("--flash-rate", "BYTES",
          "flash write rate in bytes per second; 0 = unlimited\n(default 0)",
          [&c](const std::string &v) {
              // The rate is limited to 2^40 bytes per second.
              auto n = parseUnsigned(v, uint64_t(1) << 40);
              if (!n)
                  badValue("--flash-rate", v, "bytes per second, 0 for unlimited");
              c.flashRate = *n;
          });
    value("--first-mac", "MAC",
          "MAC of module 0; module i has first-mac + i\n(default 02:51:58:00:00:01)",
          [&c](const std::string &v) {
              auto m = parseMac(v);
              if (!m)
                  badValue("--first-mac", v, "six hex bytes separated by ':'");
              c.firstMac = *m;
          });
    value("--first-serial", "N", "serial number of module 0 (default 1001)",
          [&c](const std::string &v) {
              auto n = parseUnsigned(v, 0xFFFFFFFFu);
              if (!n)
                  badValue("--first-serial", v, "a 32-bit number");
              c.firstSerial = uint32_t(*n);
          });
    // Repeatable: one value each time, all kept in order.
    auto repeatable = [&app](const std::string &name, const std::string &typeName,
                             const std::string &help,
                             std::function<void(const std::string &)> take) {
        // expected(1) with TakeAll overrides the app-wide TakeLast, so every occurrence reaches
        // take, in command-line order.
        return app
            .add_option_function<std::vector<std::string>>(
                name,
                [take = std::move(take)](const std::vector<std::string> &values) {
                    for (const auto &v : values)
                        take(v);
                },
                help)
            ->type_name(typeName)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    repeatable("--module", "I:KEY=VALUE",
               "override for module I; KEY: model, kernel, password,\nprivate-key, name, "
               "ap-name, ap-id, ap-version,\nap-stopped (1/0), no-ap (1/0), ip, gateway; "
               "repeatable",
               [&c](const std::string &v) { c.overrides.push_back(parseOverride(v)); });
    repeatable("--fault", "[I:]OP=CODE|silent",
               "op OP (e.g. GetName, Login, UploadBegin) on module I\n(or every module) answers "
               "status CODE without\neffect, or stays silent; repeatable",
               [&c](const std::string &v) { c.faults.push_back(parseFaultSetting(v)); });
    // out is a field of c, captured by reference, so it must live as long as the parse.
    auto percent = [&](const std::string &name, const std::string &help, double &out) {
        value(name, "P", help, [name, &out](const std::string &v) {
            auto p = parsePercent(v);
            if (!p)
                badValue(name, v, "a percentage 0..100");
            out = *p;
        });
    };
    percent("--loss", "percent of frames dropped (0..100, both directions)",
            c.impairment.lossPercent);
    percent("--duplicate", "percent of frames doubled", c.impairment.duplicatePercent);
    percent("--reorder", "percent of frames delayed 1..20 ms", c.impairment.reorderPercent);
    value("--seed", "N",
          "seed of loss, duplication, reordering and search\nanswer delays (default 1)",
          [&c](const std::string &v) {
              auto n = parseUnsigned(v, UINT64_MAX);
              if (!n)
                  badValue("--seed", v, "a number");
              c.impairment.seed = *n;
          });
    value("--control", "PATH",
          "unix stream socket for state dumps, faults and\noverrides: dump | fault <I|*> <OP> "
          "<CODE|silent|off>\n| set <I|*> KEY=VALUE | reset-counters",
          [&c](const std::string &v) {
              // The path must be non-empty and shorter than 100 bytes.
              if (v.empty() || v.size() >= 100)
                  badValue("--control", v, "a socket path shorter than 100 bytes");
              c.controlPath = v;
          });
}

// What no single option can check: the options together.
bool checkTogether(const SimConfig &c, std::string &error)
{
    // The last module is firstIp + count - 1; addToIpv4 gives nullopt when that passes
    // 255.255.255.255.
    if (!addToIpv4(c.firstIp, c.count - 1)) {
        error = "--first-ip plus --count passes 255.255.255.255";
        return false;
    }
    // Parsing bounded indexes only by kMaxModules; here they meet the real count: --count 4 with
    // --module 5:name=x fails.
    for (const auto &o : c.overrides) {
        if (o.module >= c.count) {
            error = "--module " + std::to_string(o.module) + ": there are only " +
                    std::to_string(c.count) + " modules";
            return false;
        }
    }
    for (const auto &f : c.faults) {
        if (f.module && *f.module >= c.count) {
            error = "--fault " + std::to_string(*f.module) + ": there are only " +
                    std::to_string(c.count) + " modules";
            return false;
        }
    }
    return true;
}

} // namespace

ParseOutcome parseCommandLine(int argc, const char *const *argv, SimConfig &c, std::string &message)
{
    // Defaults are set before parsing, so options overwrite them.
    c.firstIp = *parseIpv4("127.0.0.10");
    c.netmask = *parseIpv4("255.255.255.0");
    c.firstMac = *parseMac("02:51:58:00:00:01");

    CLI::App app{kDescription, "tarvolink-sim"};
    // An option given twice: the last one counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Help column width of 27 characters.
    app.get_formatter()->column_width(27);
    app.set_help_flag("-h,--help", "this text");
    app.set_version_flag("--version", "tarvolink-sim " QX_VERSION, "print the version and exit");
    addOptions(app, c);
    try {
        // Every option callback runs inside parse, so by the time it returns, c holds every value
        // given.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        message = app.help();
        return ParseOutcome::Help;
    } catch (const CLI::CallForVersion &e) {
        message = std::string(e.what()) + '\n';
        return ParseOutcome::Help;
    } catch (const CLI::ParseError &e) {
        message = std::string(e.what()) + " (see --help)";
        return ParseOutcome::Error;
    }
    // Checks across options only after all of them are stored.
    return checkTogether(c, message) ? ParseOutcome::Run : ParseOutcome::Error;
}

ModuleSetup moduleSetupFor(const SimConfig &c, uint32_t index)
{
    ModuleSetup s = c.defaults;
    // Without --model, modules cycle through the models: module i gets model i % kModelCount.
    s.model = c.model ? *c.model : index % kModelCount;
    // checkTogether proved firstIp + count - 1 fits, so the dereference holds for every index
    // below count.
    s.ip = *addToIpv4(c.firstIp, index);
    s.netmask = c.netmask;
    s.gateway = c.gateway;
    s.mac = addToMac(c.firstMac, index);
    s.serial = c.firstSerial + index;
    // Default names count from 1: index 0 is "Module-1".
    if (!c.nameGiven)
        s.name = "Module-" + std::to_string(index + 1);
    // Overrides apply after the computed fields and in command-line order, so an ip override
    // replaces firstIp + index and a later override of the same key wins.
    for (const auto &o : c.overrides)
        if (o.module == index)
            applySetupChange(s, o.change);
    return s;
}

} // namespace qxsim
