// Minimal JSON writing for the control socket's dump.
#pragma once

#include <string>
#include <string_view>

namespace qxsim {

// Appends text as a JSON string, quotes included.
void appendJsonString(std::string &out, std::string_view text);

} // namespace qxsim
