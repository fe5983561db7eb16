// When a request is sent again: an estimate of the round trip to a module in
// the manner of TCP's retransmission timer (smoothed round trip and its mean
// deviation; only answers to requests sent once are measured). Each handle
// learns its own; every handle on an adapter also feeds that adapter's
// estimate, which a new handle starts from. See PROTOCOL.md, "Requests and
// retransmission".
#pragma once

#include <chrono>
#include <cstdint>

namespace qxci::client {

using Micros = std::chrono::microseconds;

// Bounds of the wait before a resend: the floor keeps a fast path from
// resending on scheduling noise, the ceiling is the longest wait a request
// ever had.
inline constexpr Micros kMinResendWait{25'000};
inline constexpr Micros kMaxResendWait{800'000};
// The first wait on a path that has not been measured.
inline constexpr Micros kInitialResendWait{100'000};

class RttEstimator
{
public:
    bool measured() const { return measured_; }
    // smoothed round trip + max(1 ms, 4 x deviation), unbounded; the initial
    // wait when nothing was measured.
    Micros timeout() const;
    // The smoothed round trip and its mean deviation (0 before a sample).
    Micros smoothed() const { return srtt_; }
    Micros deviation() const { return rttvar_; }
    void sample(Micros rtt);

private:
    Micros srtt_{0};
    Micros rttvar_{0};
    bool measured_ = false;
};

// The wait after the send numbered `resends` (0: the first send): the
// estimate doubled once per resend, within the floor and the ceiling.
Micros resendWait(Micros timeout, unsigned resends);

// The estimate of the path through an adapter (network order address), and
// a measurement taken on it. Thread-safe.
RttEstimator pathEstimate(uint32_t adapter);
void learnPath(uint32_t adapter, Micros rtt);

} // namespace qxci::client
