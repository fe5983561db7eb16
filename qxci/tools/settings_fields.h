// A module's settings as named fields: the names and texts that `get`
// prints (JSON and CSV alike), `set` reads and the audit log records. Serial
// ports are fields "port<N>.<field>" (N from 1). On input "ports[<I>].<field>"
// (I from 0) and, in JSON, a "ports" array of objects are taken as well.
#pragma once

#include "module_state.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxcli {

using Json = nlohmann::ordered_json;

inline constexpr const char *kPortFields[] = {"interface", "speed",       "parity", "dataBits",
                                              "stopBits",  "flowControl", "fifo"};
// Fields that JSON writes as numbers.
bool isNumericField(std::string_view field);

std::string portFieldName(size_t portIndex, std::string_view field);
// "ports[1].speed" as "port2.speed"; any other name as it is.
std::string canonicalFieldName(std::string_view name);
// Splits "port2.speed" into port index 1 and "speed".
bool splitPortField(std::string_view name, size_t &portIndex, std::string &field);

// The settings fields of a module with this many ports, in output order.
std::vector<std::string> settingFieldNames(size_t portCount);

// Field name and text, in the order of settingFieldNames().
using FieldList = std::vector<std::pair<std::string, std::string>>;
FieldList settingFields(const ModuleState &state);

// What `get` prints of one module: mac, model, then the settings, with the
// names of settingFieldNames().
Json settingsJson(const ModuleState &state);
std::vector<std::string> settingsCsvHeader(size_t portCount);
std::vector<std::string> settingsCsvRow(const ModuleState &state, size_t portCount);

// A JSON value of a field's text: a number for numeric fields that hold one.
Json fieldJson(std::string_view field, const std::string &text);

} // namespace qxcli
