/*
 * Records each requested duration under the mutex and returns at once without sleeping.
 */
#include "instant_pause.h"

PauseFn InstantPause::fn()
{
    return [this](int milliseconds) {
        std::lock_guard lock(mutex);
        asked.push_back(milliseconds);
    };
}

std::vector<int> InstantPause::durations() const
{
    std::lock_guard lock(mutex);
    return asked;
}
