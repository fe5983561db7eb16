// The eleven cell texts of a module's row in the main list.
#pragma once

#include "device_entry.h"

#include <QString>

#include <array>

inline constexpr int kDeviceColumnCount = 11;

std::array<QString, kDeviceColumnCount> deviceRowTexts(const DeviceEntry &entry);

// "%X.%X" or "%X.%X.%X": the third part shows unless bits 15-8 are 0 or 0x30.
QString kernelVersionText(uint32_t version);
