/*
 * Maps an environment mode number to its display name; any unknown value gives an empty string.
 */
#include "op_mode.h"

const char *OpModeName(int32_t mode)
{
    switch (mode) {
    case 0:
        return "Running";
    case 1:
        return "Developing";
    default:
        return "";
    }
}
