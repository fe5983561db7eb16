#include "config.h"

#include "models.h"
#include "values.h"

namespace qxsim {
namespace {

constexpr const char *kUsage =
    R"(Usage: tarvolink-sim [options]
Serves virtual Tarvolink modules over the QXCI protocol on one UDP socket.
Prints "ready" once it answers; stops on SIGTERM or SIGINT.

  --count N                modules (default 1; at most 4096)
  --first-ip A.B.C.D       address of module 0; module i has first-ip + i
                           (default 127.0.0.10)
  --netmask M              (default 255.255.255.0)
  --gateway G              (default 0.0.0.0)
  --port P                 UDP port (default 4806)
  --bind A.B.C.D           listen address (default 0.0.0.0)
  --debug-port P           TCP port of every module's debug console
                           (default 8000, left out when it is taken; 0: none)
  --model ID|NAME          every module of this model (default: cycle through
                           0xC128 QX-7320A-P, 0xC118 QX-7310A-P,
                           0xC109 QX-7300T-P, 0xC129 QX-7320S-P,
                           0xC119 QX-7310S-P)
  --kernel X.Y[.Z]         kernel version (default 2.1)
  --password TEXT          login password, at most 15 characters (default none)
  --private-key TEXT       private key, at most 16 characters (default none)
  --name TEXT              module name for every module (default Module-<n>)
  --ap-name TEXT           user AP name (default demo.exe)
  --ap-id N                user AP id (default 0x1001)
  --ap-version X.Y         user AP version (default 1.0)
  --ap-stopped             the AP is installed but not running
  --no-ap                  no AP installed
  --restart-delay-ms N     silence after a restart (default 1500)
  --flash-rate BYTES       flash write rate in bytes per second; 0 = unlimited
                           (default 0)
  --first-mac MAC          MAC of module 0; module i has first-mac + i
                           (default 02:51:58:00:00:01)
  --first-serial N         serial number of module 0 (default 1001)
  --module I:KEY=VALUE     override for module I; KEY: model, kernel, password,
                           private-key, name, ap-name, ap-id, ap-version,
                           ap-stopped (1/0), no-ap (1/0), ip, gateway
  --fault [I:]OP=CODE|silent
                           op OP (e.g. GetName, Login, UploadBegin) on module I
                           (or every module) answers status CODE without
                           effect, or stays silent; repeatable
  --loss P                 percent of frames dropped (0..100, both directions)
  --duplicate P            percent of frames doubled
  --reorder P              percent of frames delayed 1..20 ms
  --seed N                 seed of loss, duplication, reordering and search
                           answer delays (default 1)
  --control PATH           unix stream socket for state dumps, faults and
                           overrides: dump | fault <I|*> <OP> <CODE|silent|off>
                           | set <I|*> KEY=VALUE | reset-counters
  --help                   this text
)";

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

} // namespace

const char *simUsage()
{
    return kUsage;
}

ParseOutcome parseCommandLine(int argc, const char *const *argv, SimConfig &c, std::string &error)
{
    c.firstIp = *parseIpv4("127.0.0.10");
    c.netmask = *parseIpv4("255.255.255.0");
    c.firstMac = *parseMac("02:51:58:00:00:01");

    for (int i = 1; i < argc; ++i) {
        std::string_view opt = argv[i];
        if (opt == "--help" || opt == "-h")
            return ParseOutcome::Help;

        // Flags without a value.
        if (opt == "--ap-stopped") {
            c.defaults.apRunning = false;
            continue;
        }
        if (opt == "--no-ap") {
            c.defaults.noAp = true;
            continue;
        }

        if (i + 1 >= argc) {
            error = std::string(opt) + " needs a value (see --help)";
            return ParseOutcome::Error;
        }
        std::string_view v = argv[++i];
        auto bad = [&](const char *what) {
            error =
                "bad value for " + std::string(opt) + ": '" + std::string(v) + "' (" + what + ")";
            return ParseOutcome::Error;
        };
        // Reuses the per-module key parser for the options that set the same thing.
        auto setupOption = [&](const char *key) {
            std::string kv = std::string(key) + "=" + std::string(v);
            auto change = parseSetupChange(kv, false, error);
            if (!change)
                return false;
            applySetupChange(c.defaults, *change);
            return true;
        };

        if (opt == "--count") {
            auto n = parseUnsigned(v, kMaxModules);
            if (!n || *n == 0)
                return bad("1..4096");
            c.count = uint32_t(*n);
        } else if (opt == "--first-ip") {
            auto a = parseIpv4(v);
            if (!a || !isUsableHostAddress(*a))
                return bad("an IPv4 host address");
            c.firstIp = *a;
        } else if (opt == "--netmask") {
            auto a = parseIpv4(v);
            if (!a || !isContiguousNetmask(*a))
                return bad("a contiguous netmask");
            c.netmask = *a;
        } else if (opt == "--gateway") {
            auto a = parseIpv4(v);
            if (!a)
                return bad("an IPv4 address");
            c.gateway = *a;
        } else if (opt == "--bind") {
            auto a = parseIpv4(v);
            if (!a)
                return bad("an IPv4 address");
            c.bindAddr = *a;
        } else if (opt == "--port") {
            auto p = parseUnsigned(v, 65535);
            if (!p || *p == 0)
                return bad("1..65535");
            c.port = uint16_t(*p);
        } else if (opt == "--debug-port") {
            auto p = parseUnsigned(v, 65535);
            if (!p)
                return bad("0..65535");
            c.debugPort = uint16_t(*p);
            c.debugPortGiven = true;
        } else if (opt == "--model") {
            size_t m = findModel(v);
            if (m >= kModelCount)
                return bad("a model id or name from --help");
            c.model = m;
        } else if (opt == "--kernel") {
            if (!setupOption("kernel"))
                return bad("X.Y or X.Y.Z, parts 0..255");
        } else if (opt == "--password") {
            if (!setupOption("password"))
                return bad("at most 15 printable characters");
        } else if (opt == "--private-key") {
            if (!setupOption("private-key"))
                return bad("at most 16 printable characters");
        } else if (opt == "--name") {
            if (!setupOption("name"))
                return bad("at most 31 printable characters");
            c.nameGiven = true;
        } else if (opt == "--ap-name") {
            if (!setupOption("ap-name"))
                return bad("at most 39 printable characters");
        } else if (opt == "--ap-id") {
            if (!setupOption("ap-id"))
                return bad("a 32-bit number");
        } else if (opt == "--ap-version") {
            if (!setupOption("ap-version"))
                return bad("X.Y, parts 0..255");
        } else if (opt == "--restart-delay-ms") {
            auto n = parseUnsigned(v, 600000);
            if (!n)
                return bad("0..600000");
            c.restartDelayMs = uint32_t(*n);
        } else if (opt == "--flash-rate") {
            auto n = parseUnsigned(v, uint64_t(1) << 40);
            if (!n)
                return bad("bytes per second, 0 for unlimited");
            c.flashRate = *n;
        } else if (opt == "--first-mac") {
            auto m = parseMac(v);
            if (!m)
                return bad("six hex bytes separated by ':'");
            c.firstMac = *m;
        } else if (opt == "--first-serial") {
            auto n = parseUnsigned(v, 0xFFFFFFFFu);
            if (!n)
                return bad("a 32-bit number");
            c.firstSerial = uint32_t(*n);
        } else if (opt == "--module") {
            std::string_view rest = v;
            std::optional<uint32_t> index;
            if (!parseIndexPrefix(rest, index, true, error))
                return ParseOutcome::Error;
            auto change = parseSetupChange(rest, false, error);
            if (!change) {
                error = "--module " + std::string(v) + ": " + error;
                return ParseOutcome::Error;
            }
            c.overrides.push_back({*index, std::move(*change)});
        } else if (opt == "--fault") {
            std::string_view rest = v;
            FaultSetting f;
            if (!parseIndexPrefix(rest, f.module, false, error))
                return ParseOutcome::Error;
            size_t eq = rest.find('=');
            if (eq == std::string_view::npos)
                return bad("[I:]OP=CODE|silent");
            auto r = parseFault(rest.substr(0, eq), rest.substr(eq + 1), false, error);
            if (!r) {
                error = "--fault " + std::string(v) + ": " + error;
                return ParseOutcome::Error;
            }
            f.fault = r->fault;
            c.faults.push_back(f);
        } else if (opt == "--loss" || opt == "--duplicate" || opt == "--reorder") {
            auto p = parsePercent(v);
            if (!p)
                return bad("a percentage 0..100");
            (opt == "--loss"        ? c.impairment.lossPercent
             : opt == "--duplicate" ? c.impairment.duplicatePercent
                                    : c.impairment.reorderPercent) = *p;
        } else if (opt == "--seed") {
            auto n = parseUnsigned(v, UINT64_MAX);
            if (!n)
                return bad("a number");
            c.impairment.seed = *n;
        } else if (opt == "--control") {
            if (v.empty() || v.size() >= 100)
                return bad("a socket path shorter than 100 bytes");
            c.controlPath = std::string(v);
        } else {
            error = "unknown option '" + std::string(opt) + "' (see --help)";
            return ParseOutcome::Error;
        }
    }

    if (!addToIpv4(c.firstIp, c.count - 1)) {
        error = "--first-ip plus --count passes 255.255.255.255";
        return ParseOutcome::Error;
    }
    for (const auto &o : c.overrides) {
        if (o.module >= c.count) {
            error = "--module " + std::to_string(o.module) + ": there are only " +
                    std::to_string(c.count) + " modules";
            return ParseOutcome::Error;
        }
    }
    for (const auto &f : c.faults) {
        if (f.module && *f.module >= c.count) {
            error = "--fault " + std::to_string(*f.module) + ": there are only " +
                    std::to_string(c.count) + " modules";
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

ModuleSetup moduleSetupFor(const SimConfig &c, uint32_t index)
{
    ModuleSetup s = c.defaults;
    s.model = c.model ? *c.model : index % kModelCount;
    s.ip = *addToIpv4(c.firstIp, index);
    s.netmask = c.netmask;
    s.gateway = c.gateway;
    s.mac = addToMac(c.firstMac, index);
    s.serial = c.firstSerial + index;
    if (!c.nameGiven)
        s.name = "Module-" + std::to_string(index + 1);
    for (const auto &o : c.overrides)
        if (o.module == index)
            applySetupChange(s, o.change);
    return s;
}

} // namespace qxsim
