// Timers of the event loop, in a heap ordered by deadline, then by the order
// they were added.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qxsim {

class TimerQueue
{
public:
    void add(int64_t atMs, std::function<void()> fn);
    std::optional<int64_t> nextDeadline() const;
    // Runs every timer due at nowMs, those that due timers add included.
    void runDue(int64_t nowMs);
    size_t size() const { return heap_.size(); }

private:
    struct Entry
    {
        int64_t atMs;
        uint64_t seq;
        std::function<void()> fn;
    };
    static bool later(const Entry &a, const Entry &b)
    {
        return a.atMs != b.atMs ? a.atMs > b.atMs : a.seq > b.seq;
    }
    std::vector<Entry> heap_;
    uint64_t seq_ = 0;
};

} // namespace qxsim
