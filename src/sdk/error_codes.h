// The user-facing message of every SDK failure status.
#pragma once

#include <cstdint>
#include <span>

struct ErrorCodeRow
{
    int32_t code;
    const char *message;
};

// The rows in lookup order.
std::span<const ErrorCodeRow> errorCodeTable();

// Message of `status`: the first row with that code, or "Unknow error!" for
// any status without a row (1, 0 and -8 included). Never null.
const char *errorMessage(int32_t status);
