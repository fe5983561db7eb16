// Waits on the UI thread that keep the windows painting and serve workers
// that wait for the UI thread (a prompt, a report), while the user's input
// to the windows waits.
#pragma once

#include "pause.h"

class QThread;

// Returns when `thread` has ended.
void waitServingUi(QThread &thread);

// `pause` for `milliseconds`, run beside the UI thread.
void pauseServingUi(const PauseFn &pause, int milliseconds);
