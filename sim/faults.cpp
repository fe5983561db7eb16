/*
 * Turns a fault command's op name and action into a FaultRequest, or fills error and returns
 * nullopt.
 */
#include "faults.h"

#include "proto/ops.h"
#include "values.h"

namespace qxsim {

std::optional<FaultRequest> parseFault(std::string_view op, std::string_view action, bool allowOff,
                                       std::string &error)
{
    const auto *info = qxci::proto::findOp(op);
    if (!info) {
        error = "unknown op '" + std::string(op) + "'";
        return std::nullopt;
    }
    FaultRequest r;
    r.fault.opIndex = uint8_t(qxci::proto::opIndex(info->op));
    // The action is tried as silent, then off (only when allowOff), then a status from -32768 to
    // 32767; for example, -5 sets status -5, while 40000 is an error.
    if (action == "silent") {
        r.fault.silent = true;
    } else if (allowOff && action == "off") {
        r.off = true;
    } else if (auto code = parseSigned(action, INT16_MIN, INT16_MAX)) {
        r.fault.status = int16_t(*code);
    } else {
        error = "bad fault action '" + std::string(action) + "' (a status code, silent" +
                (allowOff ? ", off)" : ")");
        return std::nullopt;
    }
    return r;
}

} // namespace qxsim
