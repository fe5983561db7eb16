/*
 * Decides, frame by frame and from one seeded generator, whether a frame is lost, copied or
 * delayed, and counts each outcome.
 */
#include "impairment.h"

namespace qxsim {

namespace {
constexpr uint32_t kMinReorderMs = 1;
constexpr uint32_t kMaxReorderMs = 20;
} // namespace

bool Impairer::chance(double percent)
{
    // At 0 or 100 percent no number is drawn, so such settings change the sequence the seed
    // produces.
    if (percent <= 0)
        return false;
    if (percent >= 100)
        return true;
    return std::uniform_real_distribution<double>(0.0, 100.0)(rng_) < percent;
}

uint32_t Impairer::upTo(uint32_t n)
{
    return std::uniform_int_distribution<uint32_t>(0, n)(rng_);
}

FrameFate Impairer::decide()
{
    FrameFate f;
    if (!active())
        return f;
    // A lost frame returns before the duplicate and delay draws are made.
    if (chance(s_.lossPercent)) {
        f.lost = true;
        ++counts_.lost;
        return f;
    }
    if (chance(s_.duplicatePercent)) {
        f.copies = 2;
        ++counts_.duplicated;
    }
    for (int i = 0; i < f.copies; ++i) {
        if (chance(s_.reorderPercent)) {
            // Each copy is delayed on its own, by 1 to 20 ms, so of two copies one, both or
            // neither may be held back.
            f.delayMs[i] =
                std::uniform_int_distribution<uint32_t>(kMinReorderMs, kMaxReorderMs)(rng_);
            ++counts_.delayed;
        }
    }
    return f;
}

} // namespace qxsim
