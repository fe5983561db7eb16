/*
 * Maps an SDK failure status to the text shown to the user by scanning a fixed table in its listed
 * order. The first row whose code equals the status wins. A status with no row, such as -8 or the
 * success value, gets the fallback text. errorCodeTable exposes the same rows in the same order.
 */
#include "error_codes.h"

namespace {

constexpr ErrorCodeRow kErrorCodes[] = {
    {-1, "Tarvolink firmware error. (code: -1)"},
    {-2, "The TCP communication during configuration has problem. (code: -2)\n"
         "The possible reasons are\n- IP conflict\n- Incorrect netmask\n- Default gateway."},
    {-3, "Windows Sockets API has problem. Please check your network interface card. (code: -3)"},
    {-4, "User break. (code: -4)"},
    {-5, "Private key mismatch. (code: -5)"},
    {-6, "Firmware not found. (code: -6)"},
    {-7, "Firmware file format error. (code: -7)"},
    {-9, "Firmware file format error. (code: -9)"},
    {-10, "Over 255 Tarvolinks in the same network. (code: -10)"},
    {-11, "Insufficient system memory. (code: -11)"},
    {-12, "Not login.(code: -12)"},
};

} // namespace

std::span<const ErrorCodeRow> errorCodeTable()
{
    return kErrorCodes;
}

const char *errorMessage(int32_t status)
{
    for (const ErrorCodeRow &row : kErrorCodes)
        if (row.code == status)
            return row.message;
    return "Unknow error!";
}
