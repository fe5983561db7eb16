// The configuration dialog with the real library against the simulator:
// opening it (the password proof of every module, then the loading) for 1
// and for 64 modules, and Save&Restart of a name and a serial speed to 20
// modules with the pauses made instant. Every library call is timed on its
// way through, so the tool's own work is the rest.
#include "bench_tool.h"

#include "config_dialog.h"
#include "config_opening.h"
#include "debug_window_list.h"
#include "manager.h"
#include "qxci_device_sdk.h"
#include "tool_application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <numeric>

namespace {

constexpr int kRuns = 5;

// Forwards every operation to the library and adds up the time spent there.
class TimedSdk final : public DeviceSdk
{
public:
    // Keeps only a reference, so the wrapped library must outlive this wrapper; in benchConfig
    // `library` is declared before `sdk` and is therefore destroyed after it.
    explicit TimedSdk(DeviceSdk &inner) : inner(inner) {}
    // Steady-clock time spent inside forwarded calls, summed over every call since it was last
    // zeroed. Callers zero it right before each measured span, so the time the earlier search
    // spent in the library does not leak into a sample.
    BenchClock::duration spent{};

// Each expansion overrides one operation. It takes the clock, forwards the same arguments to the
// inner library, adds the elapsed time to `spent` and returns the status unchanged. A failing call
// is timed like a successful one, and any callback the library runs during the call counts as
// library time. `params` is the parenthesised parameter list and `args` the matching argument
// list.
#define TIMED(name, params, args)                                                                  \
    int32_t name params override                                                                   \
    {                                                                                              \
        const auto start = BenchClock::now();                                                      \
        const int32_t status = inner.name args;                                                    \
        spent += BenchClock::now() - start;                                                        \
        return status;                                                                             \
    }
    TIMED(SetSearchOpt, (int32_t t, int32_t r), (t, r))
    TIMED(EnumSearch, (uint32_t t, dsc_SearchCallback c), (t, c))
    TIMED(Attach, (const SearchReply *r, uint32_t *h), (r, h))
    TIMED(Detach, (uint32_t h), (h))
    TIMED(Login, (uint32_t h, const char *p), (h, p))
    TIMED(Logout, (uint32_t h), (h))
    TIMED(GetAPInfo, (uint32_t h, ApInfo *i), (h, i))
    TIMED(GetKernelInfo, (uint32_t h, KernelInfo *i), (h, i))
    TIMED(GetEnvironmentMode, (uint32_t h, int32_t *m), (h, m))
    TIMED(GetName, (uint32_t h, char *n), (h, n))
    TIMED(GetIfConfig, (uint32_t h, int32_t n, int32_t *o, IfConfigRecord *r), (h, n, o, r))
    TIMED(GetIP, (uint32_t h, int32_t i, uint32_t *v), (h, i, v))
    TIMED(GetNetmask, (uint32_t h, int32_t i, uint32_t *v), (h, i, v))
    TIMED(GetGateway, (uint32_t h, int32_t i, uint32_t *v), (h, i, v))
    TIMED(GetIPConfig, (uint32_t h, int32_t i, uint32_t *v), (h, i, v))
    TIMED(GetIPLocation, (uint32_t h, int32_t i, IpLocation *l), (h, i, l))
    TIMED(GetSerialIOCtl, (uint32_t h, int32_t p, int32_t n, SerialIoctl *o), (h, p, n, o))
    TIMED(GetSerialFIFO, (uint32_t h, int32_t p, int32_t n, uint8_t *o), (h, p, n, o))
    TIMED(GetSerialInterface, (uint32_t h, int32_t p, int32_t n, uint8_t *o), (h, p, n, o))
    TIMED(GetFsInfo, (uint32_t h, FsInfo *i), (h, i))
    TIMED(SetName, (uint32_t h, const char *n), (h, n))
    TIMED(SetPassword, (uint32_t h, const char *p), (h, p))
    TIMED(SetPrivateKey, (uint32_t h, const char *k), (h, k))
    TIMED(SetSDKDevFlag, (uint32_t h, int32_t m), (h, m))
    TIMED(SetIP, (uint32_t h, int32_t i, uint32_t v), (h, i, v))
    TIMED(SetNetmask, (uint32_t h, int32_t i, uint32_t v), (h, i, v))
    TIMED(SetGateway, (uint32_t h, int32_t i, uint32_t v), (h, i, v))
    TIMED(SetIPConfig, (uint32_t h, int32_t i, uint32_t v), (h, i, v))
    TIMED(SetIPLocation, (uint32_t h, int32_t i, const IpLocation *l), (h, i, l))
    TIMED(SetSerialIOCtl, (uint32_t h, int32_t p, int32_t s, uint8_t l, uint8_t f), (h, p, s, l, f))
    TIMED(SetSerialFIFO, (uint32_t h, int32_t p, uint8_t f), (h, p, f))
    TIMED(SetSerialInterface, (uint32_t h, int32_t p, uint8_t i), (h, p, i))
    TIMED(SaveAndRestart, (uint32_t h), (h))
    TIMED(SetToFactoryDefault, (uint32_t h), (h))
    TIMED(ClearUserAP, (uint32_t h), (h))
    TIMED(RunOrStopUserAp, (uint32_t h, int32_t r), (h, r))
    TIMED(Locate, (uint32_t h, int32_t o), (h, o))
    TIMED(LibSetProc, (uint32_t h, dsc_ProgressCallback c, uint32_t u), (h, c, u))
    TIMED(LibSetUpgTimeout, (uint32_t h, int32_t t), (h, t))
    TIMED(UpgradeAP, (uint32_t h, const char *p), (h, p))
    TIMED(UpgradeKernel, (uint32_t h, const char *p), (h, p))
    TIMED(Upgrade_WebKernel, (uint32_t h, const char *p, const FsInfo *f), (h, p, f))
    TIMED(UpgradeAPKernel, (uint32_t h, const char *p), (h, p))
#undef TIMED

private:
    DeviceSdk &inner;
};

// One run of one case. The tool's own share is totalMs minus libraryMs, taken per run before any
// median.
struct Sample
{
    double totalMs;
    double libraryMs;
};

} // namespace

int benchConfig(int argc, char **argv, int modules)
{
    ToolApplication app(argc, argv);
    QxciDeviceSdk library;
    TimedSdk sdk(library);
    BenchPrompts prompts;
    TFManager manager(sdk, prompts, realPause());
    manager.MBroadcastClick(); // returns when the search dialog has closed
    DeviceTable &table = manager.deviceTable();
    // The run fails early if the search listed fewer modules than asked, or if it raised any
    // message box. For example, with modules = 64 and 60 listed, it prints "60 of 64" and returns
    // 1.
    if (table.deviceCount < modules || prompts.messages != 0) {
        std::printf("configuration: %d of %d modules listed: FAIL\n", table.deviceCount, modules);
        return 1;
    }
    DebugWindowList noDebugWindows;
    // One dialog and one opening context serve every run below, so each run reopens the same
    // dialog object.
    TFConfig dialog(
        sdk, prompts, [](int) {}, table, QString());
    const ConfigOpening opening{sdk, prompts, table, noDebugWindows, &manager};
    // The first n rows of the table, for example rows(3) = {0, 1, 2}; the check above only ensures
    // `modules` rows exist.
    auto rows = [](int n) {
        std::vector<int32_t> r(static_cast<size_t>(n));
        std::iota(r.begin(), r.end(), 0);
        return r;
    };

    // Opening: from the command to the dialog about to be shown.
    auto opening1 = [&](int n) {
        std::vector<Sample> samples;
        for (int run = 0; run < kRuns; ++run) {
            BenchClock::time_point shown{};
            // The hook replaces the modal run, so nothing blocks. The moment it is reached marks
            // the end of the opening: the proofs and the loading are done and the dialog is about
            // to be shown.
            prompts.onConfiguration = [&shown](QDialog &) { shown = BenchClock::now(); };
            // Zeroed per run, so libraryMs covers exactly the span from `start` to the hook.
            sdk.spent = {};
            const auto start = BenchClock::now();
            MConfigurationClick(opening, dialog, rows(n));
            samples.push_back({milliseconds(shown - start), milliseconds(sdk.spent)});
        }
        return samples;
    };

    // Save&Restart: a new name and the first port's speed to every module.
    auto save = [&](int n) {
        std::vector<Sample> samples;
        for (int run = 0; run < kRuns; ++run) {
            BenchClock::duration writing{};
            BenchClock::duration libraryWhileWriting{};
            prompts.onConfiguration = [&](QDialog &d) {
                // Edits go through the dialog's own widgets, looked up by object name. The name
                // differs per run ("Bench-0", "Bench-1", …), so every save writes a changed value.
                d.findChild<QCheckBox *>(QStringLiteral("ServerChkBox"))->click();
                d.findChild<QLineEdit *>(QStringLiteral("Servername"))
                    ->setText(QStringLiteral("Bench-%1").arg(run));
                d.findChild<QCheckBox *>(QStringLiteral("SerialChkBox"))->click();
                d.findChild<QTreeWidget *>(QStringLiteral("CfgListView"))
                    ->topLevelItem(0)
                    ->setSelected(true);
                auto *speed = d.findChild<QComboBox *>(QStringLiteral("Speed"));
                // Alternating indices 16 and 15 makes each run's speed differ from the previous
                // run's. setCurrentIndex does not emit `activated`, which Qt emits only for user
                // choices, so the signal is raised by hand for the dialog to take the new speed.
                speed->setCurrentIndex(run % 2 == 0 ? 16 : 15);
                emit speed->activated(speed->currentIndex());
                // Zeroed just before the button, so the library time spent opening the dialog in
                // this same run is left out of the save sample.
                sdk.spent = {};
                const auto start = BenchClock::now();
                // The click runs the whole save synchronously; `writing` is the time until it
                // returns.
                d.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
                writing = BenchClock::now() - start;
                libraryWhileWriting = sdk.spent;
            };
            // Here the opening itself is not timed; only what the hook recorded is kept.
            MConfigurationClick(opening, dialog, rows(n));
            samples.push_back({milliseconds(writing), milliseconds(libraryWhileWriting)});
        }
        return samples;
    };

    // The pointer to member picks which field the median is taken over.
    auto medianOf = [](const std::vector<Sample> &samples, double Sample::*field) {
        std::vector<double> values;
        for (const Sample &s : samples)
            values.push_back(s.*field);
        return median(values);
    };
    // Median of the per-run differences, which is not the same as the difference of the two
    // medians.
    auto ownMs = [](const std::vector<Sample> &samples) {
        std::vector<double> values;
        for (const Sample &s : samples)
            values.push_back(s.totalMs - s.libraryMs);
        return median(values);
    };

    const auto one = opening1(1);
    const auto many = opening1(modules);
    const auto written = save(20);
    // Named for the default of 64, but holds the tool's own time for whatever `modules` is.
    const double own64 = ownMs(many);
    // Ratio of the total to the library's share. The 1e-9 floor keeps it finite if no library time
    // was measured. Example: 110 ms total over 100 ms of library time gives 1.10, which still
    // passes and prints as ratio 1.000.
    const double saveRatio =
        medianOf(written, &Sample::totalMs) / std::max(medianOf(written, &Sample::libraryMs), 1e-9);
    // Only the message count is folded in here; the two limits are applied where the results are
    // printed and again in the exit code.
    const bool ok = prompts.messages == 0;
    std::printf("configuration, opening 1 module: %.1f ms (library %.1f ms, tool %.2f ms)\n",
                medianOf(one, &Sample::totalMs), medianOf(one, &Sample::libraryMs), ownMs(one));
    // Example: 40 ms of the tool's own work prints ratio 0.800 and PASS.
    std::printf("configuration, opening %d modules: %.1f ms (library %.1f ms, tool %.2f ms); "
                "ratio %.3f of the 50 ms limit: %s\n",
                modules, medianOf(many, &Sample::totalMs), medianOf(many, &Sample::libraryMs),
                own64, own64 / 50.0, ok && own64 <= 50.0 ? "PASS" : "FAIL");
    std::printf("configuration, Save&Restart of 20 modules (pauses instant): %.1f ms, library "
                "%.1f ms; ratio %.3f of 1.10 x library: %s\n",
                medianOf(written, &Sample::totalMs), medianOf(written, &Sample::libraryMs),
                saveRatio / 1.10, ok && saveRatio <= 1.10 ? "PASS" : "FAIL");
    if (!ok)
        std::printf("configuration: %d messages were shown: FAIL\n", prompts.messages);
    // Exit code 0 only when no message was shown and both limits hold.
    return ok && own64 <= 50.0 && saveRatio <= 1.10 ? 0 : 1;
}
