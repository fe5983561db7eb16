// Settings files for `set`: JSON (an array of records, as `get` prints) or
// CSV (a header line, then one line per module, as `get --csv` prints), one
// record per module keyed by its MAC address. Empty values leave a setting
// as it is. A column "password" gives the module's login password; it is
// never printed.
#pragma once

#include "module_search.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxcli {

// A problem with the input, named by file, line or record, and field.
struct InputProblem
{
    std::string where; // "f.csv:3" or "f.json: record 2"
    std::string field; // may be empty
    std::string message;

    std::string text() const;
};

// Refuses input with these problems (a UsageError): "<lead> has N
// problem(s):", then each problem on a line of its own.
[[noreturn]] void refuseInput(const std::string &lead, const std::vector<InputProblem> &problems);

struct SettingsRecord
{
    std::string where;
    MacAddress mac{};
    std::string macText;
    std::string model;                                       // when the record names one
    std::optional<std::string> password;                     // login password; never printed
    std::vector<std::pair<std::string, std::string>> fields; // flat names, given values
};

// Reads the file. A file that cannot be read or parsed, an unknown field, a
// record without a valid MAC address or a MAC address given twice adds a
// problem. Files over 16 MiB are refused.
std::vector<SettingsRecord> readSettingsFile(const std::string &path,
                                             std::vector<InputProblem> &problems);

// The settings fields a record may carry (besides mac, model and password).
bool isSettingField(const std::string &name);

} // namespace qxcli
