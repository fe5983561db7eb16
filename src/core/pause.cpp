#include "pause.h"

#include <QThread>

PauseFn realPause()
{
    return [](int milliseconds) {
        if (milliseconds > 0)
            QThread::msleep(static_cast<unsigned long>(milliseconds));
    };
}
