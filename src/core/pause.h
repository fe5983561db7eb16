// Every fixed wait of the tool goes through a PauseFn, so tests can make it
// instant and see how long was asked for. It may be called on any thread.
#pragma once

#include <functional>

using PauseFn = std::function<void(int milliseconds)>;

// Sleeps the calling thread; on the UI thread it keeps the windows painting
// and holds user input back until the time is over. On any other thread a
// PauseStop of that thread can end it early.
PauseFn realPause();

// While one lives on a worker thread, a real pause on that thread ends as
// soon as `stopped` returns true (asked at least every 50 ms), so a Stop
// does not wait out a fixed pause. Pauses of tests do not ask it. Nests:
// the previous check comes back when it is destroyed.
class PauseStop final
{
public:
    explicit PauseStop(std::function<bool()> stopped);
    ~PauseStop();
    PauseStop(const PauseStop &) = delete;
    PauseStop &operator=(const PauseStop &) = delete;

private:
    std::function<bool()> previous;
};
