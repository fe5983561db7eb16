// The main window's table of discovered modules: 256 fixed slots, of which
// 0 .. deviceCount-1 are valid, in the order the search accepted them.
#pragma once

#include "device_entry.h"

#include <array>
#include <atomic>
#include <cstdint>

struct DeviceTable
{
    static constexpr int32_t kCapacity = 256;

    std::array<DeviceEntry, kCapacity> devices{};
    int32_t deviceCount = 0;
    int32_t lastSearchCount = 0; // deviceCount when the last search finished

    // Hand-over from the search worker: stored (release) after everything
    // the worker writes; the UI thread loads it (acquire) before it reads
    // the table.
    std::atomic<bool> searchDone{false};

    bool searchByIp = false;
    std::array<char, 16> searchIp{}; // dotted address of a search by IP

    // Set while no search runs; read and cleared by the next broadcast
    // search's worker, which the thread start orders after the set.
    bool restartPending = false;

    // Appends a copy at deviceCount; false (and nothing written) when full.
    bool append(const DeviceEntry &entry);

    // Empties the table for a new search and frees the entries' buffers.
    void clear();
};
