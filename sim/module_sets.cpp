// Session requests: staged settings, save, factory default and the user AP.
#include "module.h"

#include "values.h"

#include <cstring>

namespace qxsim {

using namespace qxci::proto;

namespace {
// Longest values setSecret accepts once the secret is unsealed, counted up to the first NUL.
constexpr size_t kMaxPassword = 15;
constexpr size_t kMaxPrivateKey = 16;
// Highest ipConfig code that SetIPConfig accepts.
constexpr uint32_t kMaxIpConfig = 3;
constexpr uint8_t kMaxFlowControl = 3;
constexpr uint8_t kMaxSerialInterface = 3;
} // namespace

// Copy on first write. The first Set in a session copies the live settings_, and later Sets in
// that session edit the copy. Nothing reaches settings_ until SaveAndRestart copies the copy back,
// and each session keeps its own copy.
Settings &Module::staged(Session &s)
{
    if (!s.staged)
        s.staged = std::make_unique<Settings>(settings_);
    return *s.staged;
}

// A payload that does not decode is dropped, and a bad value gets failure(-1) with nothing staged.
// Cases that break fall through to applied(op) and an empty answer, while cases that return settle
// their own answer.
Module::Answer Module::executeSessionOp(Op op, const Frame &f, Session &s)
{
    const auto payload = f.payload;
    switch (op) {
    case Op::Logout:
        if (!decode<Empty>(payload))
            return Answer::dropped();
        return logout(s);
    case Op::SetName: {
        auto r = decode<NameValue>(payload);
        if (!r)
            return Answer::dropped();
        if (!isPrintableAscii(r->name))
            return Answer::failure(-1);
        staged(s).setName(r->name);
        break;
    }
    case Op::SetPassword:
    case Op::SetPrivateKey:
        return setSecret(op, f, s);
    case Op::SetSDKDevFlag: {
        auto r = decode<U8Value>(payload);
        if (!r)
            return Answer::dropped();
        if (r->value > 1)
            return Answer::failure(-1);
        staged(s).envMode = r->value;
        break;
    }
    case Op::SetIP:
    case Op::SetNetmask:
    case Op::SetGateway: {
        auto r = decode<IfAddrValue>(payload);
        if (!r)
            return Answer::dropped();
        if (!validInterface(r->ifIndex))
            return Answer::failure(-1);
        if (op == Op::SetIP && !isAcceptedModuleAddress(r->addr, netIp_))
            return Answer::failure(-1);
        if (op == Op::SetNetmask && !isContiguousNetmask(r->addr))
            return Answer::failure(-1);
        // A gateway is never the module's own address (as staged so far).
        const uint32_t ownIp = s.staged ? s.staged->ip : settings_.ip;
        if (op == Op::SetGateway && r->addr != 0 && r->addr == ownIp)
            return Answer::failure(-1);
        // The staged copy is made only after every check has passed, so a rejected request never
        // creates one.
        Settings &st = staged(s);
        (op == Op::SetIP ? st.ip : op == Op::SetNetmask ? st.netmask : st.gateway) = r->addr;
        break;
    }
    case Op::SetIPConfig: {
        auto r = decode<IfCodeValue>(payload);
        if (!r)
            return Answer::dropped();
        if (!validInterface(r->ifIndex) || r->code > kMaxIpConfig)
            return Answer::failure(-1);
        staged(s).ipConfig = r->code;
        break;
    }
    case Op::SetIPLocation: {
        auto r = decode<IfLocationValue>(payload);
        if (!r)
            return Answer::dropped();
        if (!validInterface(r->ifIndex) || !isPrintableAscii(r->location.host))
            return Answer::failure(-1);
        Settings &st = staged(s);
        std::memcpy(st.locationHost, r->location.host, sizeof st.locationHost);
        st.locationPort = r->location.port;
        st.locationPeriod = r->location.period;
        break;
    }
    case Op::SetSerialIOCtl: {
        auto r = decode<SerialIoctlSet>(payload);
        if (!r)
            return Answer::dropped();
        // speedCode is an index into kBaudTable and has to be below kSpeedCodes. The port is
        // 1-based, like in the reads.
        if (r->port < 1 || r->port > portCount() || r->speedCode >= kSpeedCodes ||
            !isValidLineFormat(r->lineFormat) || r->flowControl > kMaxFlowControl)
            return Answer::failure(-1);
        auto &p = staged(s).ports[r->port - 1];
        p.baud = kBaudTable[r->speedCode];
        p.lineFormat = r->lineFormat;
        p.flowControl = r->flowControl;
        break;
    }
    case Op::SetSerialFIFO:
    case Op::SetSerialInterface: {
        auto r = decode<SerialByteSet>(payload);
        if (!r)
            return Answer::dropped();
        // FIFO is a plain on or off value (0 or 1), while the interface value may go up to
        // kMaxSerialInterface.
        uint8_t max = op == Op::SetSerialFIFO ? 1 : kMaxSerialInterface;
        if (r->port < 1 || r->port > portCount() || r->value > max)
            return Answer::failure(-1);
        auto &p = staged(s).ports[r->port - 1];
        (op == Op::SetSerialFIFO ? p.fifo : p.interface) = r->value;
        break;
    }
    case Op::SaveAndRestart:
        if (!decode<Empty>(payload))
            return Answer::dropped();
        // The address changes with the restart; until then the module keeps
        // answering under the old one (netIp_).
        if (s.staged)
            settings_ = *s.staged;
        // The staged copy is dropped even when there was none, so the session starts fresh.
        // Marking this session id makes its later logout set After::Restart.
        s.staged.reset();
        restartOnLogout_ = s.id;
        after_ = After::Linger;
        break;
    case Op::SetToFactoryDefault: {
        if (!decode<Empty>(payload))
            return Answer::dropped();
        // Factory values go into the staged copy, not the live settings, so they take effect only
        // after a later SaveAndRestart.
        Settings &st = staged(s);
        st = factory_;
        st.password.assignLater(emptyPassword());
        st.setPrivateKey({});
        break;
    }
    case Op::ClearUserAP:
        if (!decode<Empty>(payload))
            return Answer::dropped();
        // Unlike the Set ops, the two AP ops change ap_ at once rather than a staged copy.
        // Clearing is refused while the AP is running.
        if (ap_.running)
            return Answer::failure(-1);
        ap_.clear();
        break;
    case Op::RunOrStopUserAp: {
        auto r = decode<U8Value>(payload);
        if (!r)
            return Answer::dropped();
        // Starting requires an installed AP, while stopping (0) is always allowed.
        if (r->value > 1 || (r->value == 1 && !ap_.installed()))
            return Answer::failure(-1);
        ap_.running = r->value == 1;
        break;
    }
    case Op::UploadBegin:
        return uploadBegin(f, s);
    case Op::UploadEnd:
        return uploadEnd(f, s);
    case Op::UploadAbort:
        return uploadAbort(f, s);
    default:
        return Answer::dropped();
    }
    applied(op);
    return Answer{};
}

// Opens the sealed value with the session key into a fixed buffer. The text runs to the first NUL,
// or fills the whole field if there is none. A value that is too long, or a password that
// assignNow rejects, answers failure(-1).
Module::Answer Module::setSecret(Op op, const Frame &f, Session &s)
{
    auto r = decode<SealedSecret>(f.payload);
    if (!r)
        return Answer::dropped();
    std::array<char, kSecretField> text{};
    if (!openSecret(s.key, r->sealed, text))
        return Answer::failure(-1);
    std::string_view value(text.data(), strnlen(text.data(), text.size()));
    bool ok = value.size() <= (op == Op::SetPassword ? kMaxPassword : kMaxPrivateKey);
    if (ok) {
        Settings &st = staged(s);
        if (op == Op::SetPassword)
            ok = st.password.assignNow(value);
        else
            st.setPrivateKey(value);
    }
    // The opened text is wiped after it has been handed over, whether it was accepted or not.
    wipe(text.data(), text.size());
    if (!ok)
        return Answer::failure(-1);
    applied(op);
    return Answer{};
}

} // namespace qxsim
