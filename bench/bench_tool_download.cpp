// The download engine with the real library against the simulator: an AP
// image into 8 modules (flash rate unlimited, pauses made instant), the
// command from its click to the report about to show, against the library's
// own login, callback, stop, upload and logout of the same modules one
// after the other.
// Meanwhile the UI thread's 100 ms tick, which drives the progress display,
// notes its longest gap.
#include "bench_tool.h"
#include "debug_window_list.h"
#include "image_download.h"
#include "manager.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"
#include "upgrade_thrd.h"

#include <QDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>

namespace {

constexpr int kRuns = 5;
constexpr double kOverheadLimit = 1.10;
constexpr double kTickMs = 100;

// Prompts of the benchmark: the chosen image, and the report closed as
// soon as it shows; the progress dialog really runs.
class DownloadPrompts final : public Prompts
{
public:
    QString image;
    int messages = 0;
    BenchClock::time_point reportShown{};

    PromptButton messageBox(QWidget *, const QString &, const QString &text, PromptIcon,
                            PromptButtons) override
    {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return PromptButton::Ok;
    }
    std::optional<QString> askPassword(const QString &, const QString &) override { return {}; }
    QString openFile(QWidget *, const QString &, const QString &, int) override { return image; }
    int runModal(QDialog &dialog) override
    {
        if (dialog.objectName() == QLatin1String("TUpgRepDlg")) {
            reportShown = BenchClock::now();
            QTimer::singleShot(0, &dialog, [&dialog] {
                dialog.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
            });
        }
        return dialog.exec();
    }
};

} // namespace

int benchDownload(int argc, char **argv, int modules)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_tool download MODULES AP-IMAGE\n");
        return 2;
    }
    ToolApplication app(argc, argv);
    QxciDeviceSdk sdk;
    DownloadPrompts prompts;
    prompts.image = QString::fromLocal8Bit(argv[3]);
    const PauseFn instant = [](int) {};
    TFManager manager(sdk, prompts, instant);
    manager.MBroadcastClick(); // returns when the search dialog has closed
    DeviceTable &table = manager.deviceTable();
    if (table.deviceCount < modules || prompts.messages != 0) {
        std::printf("download: %d of %d modules listed: FAIL\n", table.deviceCount, modules);
        return 1;
    }
    std::vector<int32_t> selected(static_cast<size_t>(modules));
    std::iota(selected.begin(), selected.end(), 0);

    DebugWindowList noDebugWindows;
    ImageDownloader engine(sdk, prompts, instant, &manager, table, noDebugWindows, [] {});
    BenchClock::time_point lastTick{};
    double longestGap = 0;
    QTimer tick;
    tick.setInterval(static_cast<int>(kTickMs));
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = BenchClock::now();
        if (lastTick != BenchClock::time_point{})
            longestGap = std::max(longestGap, milliseconds(now - lastTick));
        lastTick = now;
        engine.tick();
    });

    const QByteArray path = prompts.image.toLocal8Bit();
    // On a thread of its own, as the engine's worker runs them.
    auto libraryAlone = [&] {
        const auto start = BenchClock::now();
        bool ok = true;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            for (const int32_t index : selected) {
                const uint32_t handle = table.devices[static_cast<size_t>(index)].handle;
                ok = sdk.Login(handle, "") == QXCI_OK && ok;
                sdk.LibSetProc(handle, &UpgradeThrd::progressCallback, 0);
                sdk.RunOrStopUserAp(handle, 0);
                ok = sdk.UpgradeAP(handle, path.constData()) == QXCI_OK && ok;
                ok = sdk.Logout(handle) == QXCI_OK && ok;
            }
        }));
        thread->start();
        thread->wait();
        return ok ? milliseconds(BenchClock::now() - start) : -1.0;
    };
    auto throughEngine = [&] {
        lastTick = {};
        tick.start();
        const auto start = BenchClock::now();
        engine.download(ImageKind::Ap, selected);
        const double ms = milliseconds(prompts.reportShown - start);
        tick.stop();
        return ms;
    };

    std::vector<double> alone;
    std::vector<double> engineRuns;
    for (int run = 0; run < kRuns; ++run) {
        alone.push_back(libraryAlone());
        engineRuns.push_back(throughEngine());
    }
    // The UI thread's ticks during a download with its real pauses: the
    // 300 ms before the dialog, the uploads, the report and
    // the 1 s at its close.
    ImageDownloader paused(sdk, prompts, realPause(), &manager, table, noDebugWindows, [] {});
    QObject::disconnect(&tick, nullptr, nullptr, nullptr);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = BenchClock::now();
        if (lastTick != BenchClock::time_point{})
            longestGap = std::max(longestGap, milliseconds(now - lastTick));
        lastTick = now;
        paused.tick();
    });
    lastTick = {};
    tick.start();
    const auto pausedStart = BenchClock::now();
    paused.download(ImageKind::Ap, selected);
    const double pausedMs = milliseconds(BenchClock::now() - pausedStart);
    tick.stop();

    const bool allOk = std::none_of(alone.begin(), alone.end(), [](double v) { return v < 0; }) &&
                       prompts.messages == 0;
    const double a = median(alone);
    const double e = median(engineRuns);
    const double ratio = a > 0 ? e / a : 0;
    const bool overheadOk = allOk && ratio <= kOverheadLimit;
    std::printf("download: AP image into %d modules, median of %d: library alone %.1f ms, "
                "through the engine %.1f ms; ratio %.3f, limit %.2f: %s\n",
                modules, kRuns, a, e, ratio, kOverheadLimit, overheadOk ? "PASS" : "FAIL");
    const bool gapOk = longestGap <= 2 * kTickMs;
    std::printf("download: longest gap between 100 ms ticks during the downloads (the last "
                "with its real pauses, %.0f ms) %.1f ms; limit %.0f ms (one tick late at most): "
                "%s\n",
                pausedMs, longestGap, 2 * kTickMs, gapOk ? "PASS" : "FAIL");
    return overheadOk && gapOk ? 0 : 1;
}
