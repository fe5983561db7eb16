// What the control socket sees of a module and changes in it.
#include "module.h"

#include "json.h"
#include "models.h"
#include "values.h"

namespace qxsim {

using namespace qxci::proto;

void Module::applyChange(const SetupChange &c)
{
    switch (c.key) {
    case SetupKey::Model:
        model_ = uint8_t(c.number);
        break;
    case SetupKey::Kernel:
        kernel_ = c.number;
        break;
    case SetupKey::Password:
        settings_.password.assignLater(
            c.text.empty() ? emptyPassword() : std::make_shared<const std::string>(c.text));
        break;
    case SetupKey::PrivateKey:
        settings_.setPrivateKey(c.text);
        break;
    case SetupKey::Name:
        settings_.setName(c.text);
        break;
    case SetupKey::ApName:
        ap_.setName(c.text);
        break;
    case SetupKey::ApId:
        ap_.id = c.number;
        break;
    case SetupKey::ApVersion:
        ap_.version = c.number;
        break;
    case SetupKey::ApStopped:
        ap_.running = c.number == 0 && ap_.installed();
        break;
    case SetupKey::ApRunning:
        ap_.running = c.number != 0 && ap_.installed();
        break;
    case SetupKey::NoAp:
        if (c.number)
            ap_.clear();
        break;
    case SetupKey::Gateway:
        settings_.gateway = netGateway_ = c.number;
        break;
    case SetupKey::Ip: {
        uint32_t oldIp = netIp_;
        settings_.ip = netIp_ = c.number;
        if (oldIp != netIp_)
            host_.addressChanged(*this, oldIp);
        break;
    }
    }
}

void Module::appendJson(std::string &out)
{
    auto num = [&](const char *key, uint64_t v) {
        out += '"';
        out += key;
        out += "\":";
        out += std::to_string(v);
        out += ',';
    };
    auto str = [&](const char *key, std::string_view v) {
        out += '"';
        out += key;
        out += "\":";
        appendJsonString(out, v);
        out += ',';
    };
    auto flag = [&](const char *key, bool v) {
        out += '"';
        out += key;
        out += v ? "\":true," : "\":false,";
    };
    auto counters = [&](const char *key, const std::array<uint32_t, kOpCount> &c) {
        out += '"';
        out += key;
        out += "\":{";
        bool any = false;
        for (size_t i = 0; i < kOpCount; ++i) {
            if (!c[i])
                continue;
            if (any)
                out += ',';
            any = true;
            appendJsonString(out, kOps[i].name);
            out += ':';
            out += std::to_string(c[i]);
        }
        out += "},";
    };

    out += '{';
    num("index", index_);
    str("mac", formatMac(mac_));
    num("model", kModels[model_].id);
    str("modelName", kModels[model_].name);
    num("serial", serial_);
    num("kernel", kernel_);
    str("name", settings_.name);
    str("ip", formatIpv4(settings_.ip));
    str("netmask", formatIpv4(settings_.netmask));
    str("gateway", formatIpv4(settings_.gateway));
    num("ipConfig", settings_.ipConfig);
    out += "\"ipLocation\":{";
    str("host", settings_.locationHost);
    num("port", settings_.locationPort);
    out += "\"period\":" + std::to_string(settings_.locationPeriod) + "},";
    num("envMode", settings_.envMode);
    out += "\"ports\":[";
    for (size_t i = 0; i < portCount(); ++i) {
        const auto &p = settings_.ports[i];
        if (i)
            out += ',';
        out += "{\"baud\":" + std::to_string(p.baud) +
               ",\"lineFormat\":" + std::to_string(p.lineFormat) +
               ",\"flowControl\":" + std::to_string(p.flowControl) +
               ",\"fifo\":" + std::to_string(p.fifo) +
               ",\"interface\":" + std::to_string(p.interface) + "}";
    }
    out += "],\"ap\":{";
    num("id", ap_.id);
    str("name", ap_.name);
    num("version", ap_.version);
    out += ap_.running ? "\"running\":true}," : "\"running\":false},";
    flag("hasPassword", settings_.password.isSet());
    flag("hasPrivateKey", settings_.hasPrivateKey);
    flag("locating", locating_);
    flag("restarting", state_ != State::Running);
    num("sessions", activeSessions());
    num("restarts", restarts_);
    counters("received", received_);
    counters("applied", applied_);
    out += "\"log\":[";
    for (size_t i = 0; i < logCount_; ++i) {
        const auto &e = log_[(logHead_ + kLogEntries - logCount_ + i) % kLogEntries];
        if (i)
            out += ',';
        appendJsonString(out, std::string(kOps[e.opIndex].name) + "=" + std::to_string(e.status));
    }
    out += "]}";
}

} // namespace qxsim
