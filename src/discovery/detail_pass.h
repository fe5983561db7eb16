// The search's detail pass: reads every staged module through the SDK and
// copies the ones that read completely into the device table.
#pragma once

#include "device_entry.h"
#include "model_table.h"

#include <cstdint>
#include <functional>
#include <span>

class DeviceSdk;
struct DeviceTable;
struct StagingTable;

// Told about every failing call: the module, the step's report text and the
// status. Runs on the thread of the pass and returns when the user has seen
// the report.
using StepReport =
    std::function<void(const DeviceEntry &entry, const char *stepText, int32_t status)>;

// Reads one module into `entry` in the fixed order. A failing attach, a
// failing read of the identity and, with one interface, of its addresses
// ends the reading; a failing interface (several interfaces) or serial port
// is reported and the next one is read. Returns true when every call
// succeeded (`failed` stays clear).
bool readModule(DeviceSdk &sdk, DeviceEntry &entry, const ModelInfo &model,
                const StepReport &report);

// Reads the staged modules in staging order and appends the complete ones to
// `table`. A module left out is detached again, so a search never strands a
// handle.
void detailPass(DeviceSdk &sdk, StagingTable &staging, DeviceTable &table,
                std::span<const ModelInfo> models, const StepReport &report);
