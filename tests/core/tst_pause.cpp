// The real pause on a worker thread: a PauseStop of that thread ends it
// early, and only while it lives.
#include "pause.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

class TestPause final : public QObject
{
    Q_OBJECT

    // Milliseconds a real pause of `ms` took on a worker thread, with a
    // PauseStop that turns true after `stopAfterMs` (never when negative)
    // or none at all.
    static qint64 pauseOnWorker(int ms, int stopAfterMs, bool withStop)
    {
        std::atomic<bool> stop{false};
        qint64 took = 0;
        std::thread worker([&] {
            std::optional<PauseStop> guard;
            if (withStop)
                guard.emplace([&stop] { return stop.load(std::memory_order_acquire); });
            QElapsedTimer t;
            t.start();
            realPause()(ms);
            took = t.elapsed();
        });
        if (stopAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
            stop.store(true, std::memory_order_release);
        }
        worker.join();
        return took;
    }

private slots:
    void stopEndsThePause()
    {
        const qint64 took = pauseOnWorker(3000, 100, true);
        QVERIFY2(took < 1500, qPrintable(QString::number(took)));
    }

    void pauseRunsItsTimeWithoutAStop()
    {
        QVERIFY(pauseOnWorker(300, -1, true) >= 290);
        // A stop that is not the thread's own does not cut its pause.
        QVERIFY(pauseOnWorker(300, 0, false) >= 290);
    }

    void theCheckEndsWithItsPauseStop()
    {
        qint64 took = 0;
        std::thread worker([&took] {
            { const PauseStop always([] { return true; }); }
            QElapsedTimer t;
            t.start();
            realPause()(200);
            took = t.elapsed();
        });
        worker.join();
        QVERIFY(took >= 190);
    }
};

QTEST_GUILESS_MAIN(TestPause)
#include "tst_pause.moc"
