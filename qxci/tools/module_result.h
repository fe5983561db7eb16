// The result of one operation on one module, as qxci prints it (--json) and
// the audit log keeps it. Never holds a secret.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace qxcli {

struct ModuleResult
{
    std::string operation; // set, upgrade, reset, clear-ap, locate
    std::string mac, ip, name;
    std::string result = "ok"; // ok, failed, skipped, not-started
    std::string error;         // why it failed, was skipped or not started
    nlohmann::ordered_json oldValues = nlohmann::ordered_json::object();
    nlohmann::ordered_json newValues = nlohmann::ordered_json::object();
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    std::chrono::milliseconds duration{0};

    bool failed() const { return result == "failed"; }
};

// {"time", "operation", "mac", "ip", "name", "result", "error", "old", "new",
// "durationMs"}; time in UTC, ISO 8601.
nlohmann::ordered_json resultJson(const ModuleResult &r);

// Measures an operation: the result's start and duration.
class ResultTimer final
{
public:
    explicit ResultTimer(ModuleResult &r) : r_(r) { r_.started = std::chrono::system_clock::now(); }
    ~ResultTimer()
    {
        r_.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start_);
    }
    ResultTimer(const ResultTimer &) = delete;
    ResultTimer &operator=(const ResultTimer &) = delete;

private:
    ModuleResult &r_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace qxcli
