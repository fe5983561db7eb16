// What the control socket sees of a module and changes in it.
#include "module.h"

#include "models.h"
#include "values.h"

#include <nlohmann/json.hpp>

namespace qxsim {

using namespace qxci::proto;

// Applies one change directly to the live state with no restart. Of the address fields, only Ip
// and Gateway also change what the module answers under now.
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
        // An empty text sets the shared empty password instead of a new string.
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
        // Running is set only when an AP is installed, so ApStopped 0 starts it and ApStopped 1
        // stops it.
        ap_.running = c.number == 0 && ap_.installed();
        break;
    case SetupKey::ApRunning:
        ap_.running = c.number != 0 && ap_.installed();
        break;
    case SetupKey::NoAp:
        // Only a non-zero number removes the AP; zero changes nothing.
        if (c.number)
            ap_.clear();
        break;
    case SetupKey::Gateway:
        settings_.gateway = netGateway_ = c.number;
        break;
    case SetupKey::Ip: {
        uint32_t oldIp = netIp_;
        settings_.ip = netIp_ = c.number;
        // The host gets the old address only when the IP really changed.
        if (oldIp != netIp_)
            host_.addressChanged(*this, oldIp);
        break;
    }
    }
}

void Module::appendJson(std::string &out)
{
    using Json = nlohmann::ordered_json;
    // Lists only the non-zero counters, keyed by op name, so ops that were never seen do not
    // appear.
    auto counters = [](const std::array<uint32_t, kOpCount> &c) {
        Json j = Json::object();
        for (size_t i = 0; i < kOpCount; ++i)
            if (c[i])
                j[kOps[i].name] = c[i];
        return j;
    };
    Json ports = Json::array();
    for (size_t i = 0; i < portCount(); ++i) {
        const auto &p = settings_.ports[i];
        ports.push_back({{"baud", p.baud},
                         {"lineFormat", p.lineFormat},
                         {"flowControl", p.flowControl},
                         {"fifo", p.fifo},
                         {"interface", p.interface}});
    }
    Json searchedFrom = Json::array();
    for (size_t i = 0; i < searchAdapterCount_; ++i)
        searchedFrom.push_back(formatIpv4(searchAdapters_[i]));
    Json log = Json::array();
    for (size_t i = 0; i < logCount_; ++i) {
        // Walks the log ring from oldest to newest. With head 8 and 32 entries it starts at slot
        // 8; with head 5 and 5 entries it starts at slot 0.
        const auto &e = log_[(logHead_ + kLogEntries - logCount_ + i) % kLogEntries];
        log.push_back(std::string(kOps[e.opIndex].name) + "=" + std::to_string(e.status));
    }
    // The transfer the module holds: "receiving", "writing" (its flash),
    // "done", "failed", or "kept" (broken off; its blocks wait for the same
    // image to upload on from them, and are never installed as they are).
    Json upload = nullptr;
    if (const Transfer *t = upload_.get()) {
        static constexpr const char *kPhases[] = {"receiving", "writing", "done", "failed"};
        // A kept transfer reports "kept" whatever its phase; otherwise the phase's number picks
        // its name from kPhases.
        upload = {{"state", t->kept ? "kept" : kPhases[int(t->phase)]},
                  {"blocks", t->blockCount},
                  {"held", t->received}};
    }
    // ip, netmask and gateway report settings_, which can differ from netIp_ and the rest until
    // the next restart. "restarting" is also true while the module lingers.
    const Json j = {
        {"index", index_},
        {"mac", formatMac(mac_)},
        {"model", kModels[model_].id},
        {"modelName", kModels[model_].name},
        {"serial", serial_},
        {"kernel", kernel_},
        {"name", std::string(settings_.name)},
        {"ip", formatIpv4(settings_.ip)},
        {"netmask", formatIpv4(settings_.netmask)},
        {"gateway", formatIpv4(settings_.gateway)},
        {"ipConfig", settings_.ipConfig},
        {"ipLocation",
         {{"host", std::string(settings_.locationHost)},
          {"port", settings_.locationPort},
          {"period", settings_.locationPeriod}}},
        {"envMode", settings_.envMode},
        {"ports", std::move(ports)},
        {"ap",
         {{"id", ap_.id},
          {"name", std::string(ap_.name)},
          {"version", ap_.version},
          {"running", ap_.running}}},
        {"hasPassword", settings_.password.isSet()},
        {"hasPrivateKey", settings_.hasPrivateKey},
        {"locating", locating_},
        {"restarting", state_ != State::Running},
        {"sessions", activeSessions()},
        {"restarts", restarts_},
        {"received", counters(received_)},
        {"applied", counters(applied_)},
        {"answered", counters(answered_)},
        {"searchedFrom", std::move(searchedFrom)},
        {"log", std::move(log)},
        {"upload", std::move(upload)},
    };
    // The replace handler puts a substitute in place of invalid UTF-8, for example in a name set
    // over the wire, instead of throwing.
    out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qxsim
