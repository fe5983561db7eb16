/*
 * Runs one module search on its own thread. search() sets the library's timeout and retries,
 * clears the dialog list, enumerates replies into the staging table through a static callback, and
 * then detailPass reads each staged module into the device table before showRows lists it. Every
 * UI step goes through runOnThreadOf, which blocks the worker until the UI thread has run it. The
 * callback gets no context, so RunningSearch publishes this thread's search in a thread-local
 * pointer only while EnumSearch runs. run catches anything that escapes and calls finish on every
 * path; finish records the count and sets searchDone last.
 */
#include "broadcast_thrd.h"

#include "board_inf_dlg.h"
#include "detail_pass.h"
#include "device_sdk.h"
#include "device_table.h"
#include "error_codes.h"
#include "error_report.h"
#include "exception_text.h"
#include "fixed_text.h"
#include "ipv4_text.h"
#include "prompts.h"
#include "ui_thread.h"

namespace {

constexpr int32_t kSearchTimeoutMs = 1000;
constexpr int32_t kSearchRetries = 2;
constexpr int kRestartWaitMs = 1000;
constexpr uint32_t kBroadcastTarget = 0xFFFFFFFFu;

thread_local BroadcastThrd *runningSearch = nullptr;

struct RunningSearch
{
    explicit RunningSearch(BroadcastThrd *search) { runningSearch = search; }
    ~RunningSearch() { runningSearch = nullptr; }
    RunningSearch(const RunningSearch &) = delete;
    RunningSearch &operator=(const RunningSearch &) = delete;
};

QString macText(const uint8_t (&mac)[6])
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

} // namespace

BroadcastThrd::BroadcastThrd(SearchServices services, ShowRows showRows, TBoardInfDlg &dialog,
                             DeviceTable &table, bool searchByIp, QObject *parent)
    : QThread(parent), services(std::move(services)), showRows(std::move(showRows)), dialog(dialog),
      table(table), searchByIp(searchByIp)
{}

void BroadcastThrd::run()
{
    try {
        search();
    } catch (...) {
        const QString text = currentExceptionText();
        // A failure while showing the exception is swallowed so that finish still runs.
        try {
            runOnThreadOf(&dialog, [&] {
                if (services.showException)
                    services.showException(text);
            });
        } catch (...) {
        }
    }
    // Reached after a normal return, an early message return or an exception, so the UI always
    // gets the table back.
    finish();
}

void BroadcastThrd::search()
{
    staging.clear();
    overflowed = false;
    callbackException = nullptr;
    services.sdk.SetSearchOpt(kSearchTimeoutMs, kSearchRetries);
    runOnThreadOf(&dialog, [this] { dialog.clearFound(); });

    uint32_t target = kBroadcastTarget;
    bool targetValid = true;
    if (searchByIp) {
        // A text that is no address must not turn into the all-ones
        // broadcast target.
        const auto address = textToIp(fixedText(table.searchIp));
        targetValid = address.has_value();
        target = address.value_or(0);
    } else if (table.restartPending) {
        // Only a broadcast search waits out a pending restart and clears the flag; a search by IP
        // leaves restartPending set for the next broadcast.
        services.pause(kRestartWaitMs);
        table.restartPending = false;
    }

    // Starts as "not found", so an address text such as "10.0.0" skips EnumSearch and reports
    // "Specified device not found."
    int32_t result = QXCI_E_NETWORK;
    if (targetValid) {
        RunningSearch running(this);
        result = services.sdk.EnumSearch(target, &BroadcastThrd::enumCallback);
    }
    // Rethrown before the result is checked, so run shows the callback's exception instead of a
    // result message.
    if (callbackException)
        std::rethrow_exception(callbackException);
    if (result == QXCI_E_SOCKET) {
        showMessage(QStringLiteral("Network connection fail."));
        return;
    }
    if (result == QXCI_E_NETWORK) {
        showMessage(QStringLiteral("Specified device not found."));
        return;
    }
    // Too many replies still lets the staged modules be read and listed; the overflow is reported
    // after the list.
    if (result == QXCI_E_TOO_MANY)
        overflowed = true;

    detailPass(services.sdk, staging, table, services.models,
               [this](const DeviceEntry &entry, const char *step, int32_t status) {
                   showMessage(errorTextWithAddress(entry.reply.ip, step, status));
               });
    // The main list is refreshed only after every staged module has been read and appended.
    runOnThreadOf(&dialog, [this] { showRows(table); });
    // Modules beyond the table's capacity were left out: say so once.
    if (overflowed)
        showMessage(QString::fromLatin1(errorMessage(QXCI_E_TOO_MANY)));
}

int32_t BroadcastThrd::enumCallback(const SearchReply *reply)
{
    BroadcastThrd *search = runningSearch;
    // The pointer is null outside EnumSearch, so a callback on a thread with no running search
    // returns 0 and touches nothing.
    if (search == nullptr)
        return 0;
    try {
        return search->onReply(reply);
    } catch (...) {
        search->callbackException = std::current_exception();
        return 0;
    }
}

int32_t BroadcastThrd::onReply(const SearchReply *reply)
{
    // A Stop request gives 0 here and inside the model loop; a null reply gives 1 and stages
    // nothing.
    if (dialog.stopRequested())
        return 0;
    if (reply == nullptr)
        return 1;
    // The staged entry and the dialog row are both built from this one copy.
    const SearchReply copy = *reply;
    for (const ModelInfo &model : services.models) {
        if (dialog.stopRequested())
            return 0;
        // A reply counts only when its model id is in services.models and its AP id is not
        // kIgnoredApId; the break after the first match stages each reply at most once.
        if (model.id != copy.modelId || copy.apId == kIgnoredApId)
            continue;
        // Beyond the table's capacity a reply is dropped (and reported once
        // the list is shown).
        if (staging.stage(copy) == nullptr) {
            // A full staging table still returns 1, and the flag leads to a single message after
            // the list is shown.
            overflowed = true;
            return 1;
        }
        const QString name = QString::fromLatin1(model.name);
        const QString ip = ipToText(copy.ip);
        const QString mac = macText(copy.mac);
        // Capturing the locals by reference works because runOnThreadOf waits until the UI thread
        // has finished the lambda.
        runOnThreadOf(&dialog, [&] { dialog.addFound(name, ip, mac); });
        break;
    }
    return 1;
}

void BroadcastThrd::showMessage(const QString &text)
{
    // These reports have no owner window.
    runOnThreadOf(&dialog, [&] { showErrorReport(services.prompts, nullptr, text); });
}

void BroadcastThrd::finish()
{
    table.lastSearchCount = table.deviceCount;
    // Stored last with release ordering, so a UI thread that loads searchDone with acquire sees
    // lastSearchCount and every table write.
    table.searchDone.store(true, std::memory_order_release);
}
