// Seeded loss, duplication and reordering of frames, and the random delays
// of search answers, all from one generator so that a seed replays a run.
#pragma once

#include "config.h"

#include <cstdint>
#include <random>

namespace qxsim {

struct FrameFate
{
    bool lost = false;
    int copies = 1;
    uint32_t delayMs[2] = {0, 0}; // extra delay of each copy (reordering)
};

// Frames the impairment acted on, both directions together.
struct ImpairmentCounts
{
    uint64_t lost = 0;
    uint64_t duplicated = 0;
    uint64_t delayed = 0; // copies held back, so that later frames overtake them
};

class Impairer
{
public:
    explicit Impairer(const Impairment &settings) : s_(settings), rng_(settings.seed) {}

    FrameFate decide();
    const ImpairmentCounts &counts() const { return counts_; }
    void resetCounts() { counts_ = {}; }
    // Uniform in [0, n].
    uint32_t upTo(uint32_t n);
    bool active() const
    {
        return s_.lossPercent > 0 || s_.duplicatePercent > 0 || s_.reorderPercent > 0;
    }

private:
    bool chance(double percent);

    Impairment s_;
    std::mt19937_64 rng_;
    ImpairmentCounts counts_;
};

} // namespace qxsim
