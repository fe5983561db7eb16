// Every fixed wait of the tool goes through a PauseFn, so tests can make it
// instant and see how long was asked for. It may be called on any thread.
#pragma once

#include <functional>

using PauseFn = std::function<void(int milliseconds)>;

// Sleeps the calling thread; on the UI thread it keeps the windows painting
// and holds user input back until the time is over.
PauseFn realPause();
