/*
 * Serialises a ModuleResult into an ordered JSON object with its keys in a fixed order. The start
 * time is written as UTC ISO 8601 to the millisecond.
 */
#include "module_result.h"

#include <ctime>

namespace qxcli {

nlohmann::ordered_json resultJson(const ModuleResult &r)
{
    using namespace std::chrono;
    const auto since = r.started.time_since_epoch();
    const std::time_t seconds = std::time_t(duration_cast<std::chrono::seconds>(since).count());
    // The milliseconds within the second: for example, 1700000000123 ms since the epoch gives 123.
    const auto millis = duration_cast<milliseconds>(since).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char time[80];
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    nlohmann::ordered_json j;
    j["time"] = time;
    j["operation"] = r.operation;
    j["mac"] = r.mac;
    j["ip"] = r.ip;
    j["name"] = r.name;
    j["result"] = r.result;
    // error appears only when it is set; old and new are always present, as empty objects by
    // default.
    if (!r.error.empty())
        j["error"] = r.error;
    j["old"] = r.oldValues;
    j["new"] = r.newValues;
    j["durationMs"] = r.duration.count();
    return j;
}

} // namespace qxcli
