// Names of a module's environment mode.
#pragma once

#include <cstdint>

// "Running" for 0, "Developing" for 1, "" for any other value.
const char *OpModeName(int32_t mode);
