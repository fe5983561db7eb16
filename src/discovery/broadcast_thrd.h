// The search worker: one per search. It enumerates the modules, reads each
// one and fills the device table, then sets searchDone. It never touches a
// widget: the dialog's list, the main list and the message boxes are run on
// the UI thread, and the worker waits for them.
#pragma once

#include "model_table.h"
#include "pause.h"
#include "staging_table.h"

#include <QThread>

#include <exception>
#include <functional>
#include <span>

class DeviceSdk;
class Prompts;
class TBoardInfDlg;
struct DeviceTable;

// What a search works with besides the main window's table and widgets.
struct SearchServices
{
    DeviceSdk &sdk;
    Prompts &prompts;
    PauseFn pause;
    // Shows an exception that ended a search, as the application shows one
    // from an event handler; run on the UI thread.
    std::function<void(const QString &text)> showException;
    std::span<const ModelInfo> models = modelTable();
};

class BroadcastThrd final : public QThread
{
    Q_OBJECT
public:
    // Shows the table's modules in the main list; run on the UI thread once
    // the table is filled.
    using ShowRows = std::function<void(const DeviceTable &)>;

    // `searchByIp` picks the target: the table's searchIp, or every module.
    BroadcastThrd(SearchServices services, ShowRows showRows, TBoardInfDlg &dialog,
                  DeviceTable &table, bool searchByIp, QObject *parent = nullptr);

protected:
    // Whatever happens inside, the search finishes: the table is handed over
    // and the dialog closes. An exception is shown, never let out.
    void run() override;

private:
    void search();
    // The enumeration callback; it has no user data, so it finds the search
    // running on its thread through a thread-local pointer.
    static int32_t enumCallback(const SearchReply *reply);
    int32_t onReply(const SearchReply *reply);

    void showMessage(const QString &text);
    void finish();

    SearchServices services;
    ShowRows showRows;
    TBoardInfDlg &dialog;
    DeviceTable &table;
    const bool searchByIp;
    StagingTable staging;
    // More modules answered than the table holds.
    bool overflowed = false;
    // An exception in the enumeration callback, which must not unwind
    // through the library; rethrown once the enumeration has returned.
    std::exception_ptr callbackException;
};
