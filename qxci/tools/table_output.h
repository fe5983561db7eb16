// Plain output: aligned tables for people, JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qxcli {

// Columns padded to their widest cell, two blanks apart.
void printTable(const std::vector<std::string> &header,
                const std::vector<std::vector<std::string>> &rows);
// Indented JSON and a newline on standard output.
void printJson(const nlohmann::ordered_json &value);

} // namespace qxcli
