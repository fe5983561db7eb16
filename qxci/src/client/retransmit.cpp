/*
 * Keeps smoothed round-trip estimates that set resend timing: one RttEstimator per handle, plus a
 * shared table of them keyed by local adapter address. The shared table seeds handles that have no
 * samples of their own. sample applies the usual TCP smoothing gains of 1/8 and 1/4. timeout adds
 * four deviations, at least 1 ms, to the mean, and resendWait doubles that per resend within fixed
 * bounds. A single mutex guards the shared table.
 */
#include "retransmit.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace qxci::client {
namespace {

constexpr Micros kGranularity{1000};
// Adapters are few; a table that grew past this (addresses from hostile
// search replies) starts again.
constexpr size_t kMaxPaths = 64;

struct Paths
{
    std::mutex mutex;
    std::unordered_map<uint32_t, RttEstimator> byAdapter;
};

Paths &paths()
{
    static Paths p;
    return p;
}

} // namespace

Micros RttEstimator::timeout() const
{
    if (!measured_)
        return kInitialResendWait;
    // For example, srtt 20 ms and rttvar 3 ms give 20 + 12 = 32 ms. With rttvar 0.1 ms the 1 ms
    // floor applies instead, giving 21 ms.
    return srtt_ + std::max(kGranularity, 4 * rttvar_);
}

void RttEstimator::sample(Micros rtt)
{
    // Clamping keeps one huge sample from pushing the averages past the resend ceiling.
    rtt = std::clamp(rtt, Micros{0}, kMaxResendWait);
    if (!measured_) {
        srtt_ = rtt;
        // The first sample sets the mean and takes half of it as the deviation: 40 ms gives srtt
        // 40 and rttvar 20.
        rttvar_ = rtt / 2;
        measured_ = true;
        return;
    }
    // RTTVAR <- 3/4 RTTVAR + 1/4 |SRTT - R|;  SRTT <- 7/8 SRTT + 1/8 R
    Micros deviation = srtt_ > rtt ? srtt_ - rtt : rtt - srtt_;
    rttvar_ = (3 * rttvar_ + deviation) / 4;
    srtt_ = (7 * srtt_ + rtt) / 8;
}

Micros resendWait(Micros timeout, unsigned resends)
{
    Micros wait = timeout;
    // Doubling stops once the ceiling is reached, so a large resend count cannot overflow.
    for (unsigned i = 0; i < resends && wait < kMaxResendWait; ++i)
        wait *= 2;
    return std::clamp(wait, kMinResendWait, kMaxResendWait);
}

RttEstimator pathEstimate(uint32_t adapter)
{
    auto &p = paths();
    std::lock_guard lock(p.mutex);
    auto it = p.byAdapter.find(adapter);
    return it == p.byAdapter.end() ? RttEstimator{} : it->second;
}

void learnPath(uint32_t adapter, Micros rtt)
{
    auto &p = paths();
    std::lock_guard lock(p.mutex);
    // Only a new adapter arriving past the limit clears the table; adapters already in it keep
    // being updated.
    if (p.byAdapter.size() >= kMaxPaths && !p.byAdapter.count(adapter))
        p.byAdapter.clear();
    p.byAdapter[adapter].sample(rtt);
}

} // namespace qxci::client
