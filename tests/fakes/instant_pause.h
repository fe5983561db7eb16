// A pause that returns at once and keeps the durations asked for. Safe to
// call from any thread.
#pragma once

#include "pause.h"

#include <mutex>
#include <vector>

class InstantPause
{
public:
    PauseFn fn();
    std::vector<int> durations() const;

private:
    mutable std::mutex mutex;
    std::vector<int> asked;
};
