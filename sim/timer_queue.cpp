/*
 * Keeps timers in a heap under the later comparator, so the front is the earliest deadline and,
 * among ties, the first added; runDue pops and runs each due one.
 */
#include "timer_queue.h"

#include <algorithm>

namespace qxsim {

void TimerQueue::add(int64_t atMs, std::function<void()> fn)
{
    heap_.push_back({atMs, seq_++, std::move(fn)});
    std::push_heap(heap_.begin(), heap_.end(), later);
}

std::optional<int64_t> TimerQueue::nextDeadline() const
{
    if (heap_.empty())
        return std::nullopt;
    return heap_.front().atMs;
}

void TimerQueue::runDue(int64_t nowMs)
{
    while (!heap_.empty() && heap_.front().atMs <= nowMs) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        auto fn = std::move(heap_.back().fn);
        heap_.pop_back();
        // Runs only after the entry has left heap_, so a timer that calls add does not disturb
        // this pop.
        fn();
    }
}

} // namespace qxsim
