// Runs work on the thread of a QObject (the UI thread for widgets) and waits
// for it: workers never touch a widget themselves.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

template <typename F>
void runOnThreadOf(QObject *context, F &&work)
{
    if (QThread::currentThread() == context->thread())
        work();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::BlockingQueuedConnection);
}
