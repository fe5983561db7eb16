// The SHA-256 of a file, for the audit log's record of an image.
#pragma once

#include <optional>
#include <string>

namespace qxcli {

// Lower-case hex; nullopt when the file cannot be read.
std::optional<std::string> sha256OfFile(const std::string &path);

} // namespace qxcli
