// The configuration dialog against the scripted SDK: modules read into the
// device table as a search would read them, the dialog, and the controls by
// name.
#pragma once

#include "config_dialog.h"
#include "config_opening.h"
#include "debug_window_list.h"
#include "device_table.h"
#include "fake_device_sdk.h"
#include "instant_pause.h"
#include "scripted_prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <vector>

// A module that asks for a password at login.
FakeModule protectedModule(int n);
// A module with a kernel before 2.0.
FakeModule oldKernelModule(int n);

struct ConfigFixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    DeviceTable table;
    DebugWindowList debugWindows;
    TFConfig dialog;

    explicit ConfigFixture(const QString &firstArgument = {});

    // Adds `module` to the SDK and reads it into the table; returns its row.
    int32_t add(const FakeModule &module);
    // `count` modules made by FakeDeviceSdk::makeModule.
    void addModules(int count);

    // The command for `rows`; `whileOpen` acts on the open dialog, which is
    // cancelled afterwards when still open. The calls logged once the dialog
    // is open are those it makes. Returns whether it wrote.
    bool open(std::vector<int32_t> rows, std::function<void()> whileOpen = {});
    bool dialogRan() const { return !prompts.modalRuns.empty(); }
    int openingCount(const std::string &op) const
    {
        int n = 0;
        for (const auto &call : openingLog)
            n += call.op == op;
        return n;
    }

    template <typename W>
    W *child(const char *name)
    {
        auto *w = dialog.findChild<W *>(QString::fromLatin1(name));
        if (w == nullptr)
            qFatal("no control %s", name);
        return w;
    }
    QCheckBox *box(const char *name) { return child<QCheckBox>(name); }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
    QComboBox *combo(const char *name) { return child<QComboBox>(name); }
    QTreeWidget *ports() { return child<QTreeWidget>("CfgListView"); }
    QTabWidget *pages() { return child<QTabWidget>("ConfigPage"); }

    // What a user does.
    void tick(const char *name, bool on = true);
    void type(const char *name, const QString &text); // replaces the text
    void pick(const char *combo, int index);
    // "Box" ticks a box, "Edit=text" types into an edit, in this order.
    void apply(const QStringList &steps);
    void selectPorts(std::initializer_list<int> rows);
    void save(); // Save&Restart

    QStringList portRow(int row);
    // Operations on `module` since the dialog opened, and those the opening
    // itself sent (the last opening).
    std::vector<std::string> ops(int module);
    std::vector<std::string> openingOps(int module);
    std::vector<FakeDeviceSdk::Call> openingLog;
};
