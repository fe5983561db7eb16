// A main window's worth of state for the maintenance commands against the
// scripted SDK: modules attached and listed in the device table, prompts
// that answer from a script, instant pauses, and the searches counted.
#pragma once

#include "debug_window_list.h"
#include "device_table.h"
#include "dialog_rows.h"
#include "fake_device_sdk.h"
#include "fixed_text.h"
#include "image_download.h"
#include "instant_pause.h"
#include "module_maintenance.h"
#include "scripted_prompts.h"

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstring>
#include <vector>

struct MaintenanceFixture
{
    FakeDeviceSdk sdk;
    ScriptedPrompts prompts;
    InstantPause pause;
    QWidget window;
    DeviceTable table;
    DebugWindowList debugWindows;
    int searches = 0;
    // Runs on the pausing thread after each pause was noted.
    std::function<void(int milliseconds)> onPause;
    PauseFn notedPause = [this, noted = pause.fn()](int milliseconds) {
        noted(milliseconds);
        if (onPause)
            onPause(milliseconds);
    };
    ImageDownloader downloads{
        sdk, prompts, notedPause, &window, table, debugWindows, [this] { ++searches; }};
    ModuleMaintenance maintenance{
        sdk, prompts, pause.fn(), &window, table, debugWindows, downloads.reportDialog(), [this] {
            ++searches;
        }};
    // The main window's tick, faster: the display's arithmetic does not
    // depend on the interval.
    QTimer ticks;
    // Rows of every report shown, "name|ip|status", in order.
    QStringList reportRows;

    MaintenanceFixture()
    {
        ticks.setInterval(2);
        QObject::connect(&ticks, &QTimer::timeout, &window, [this] { downloads.tick(); });
        ticks.start();
        prompts.whenModalNamed[QStringLiteral("TUpgRepDlg")] = [this](QDialog &d) {
            reportRows << rowsOf(d, "RepListView");
            d.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        };
    }

    static QStringList rowsOf(QDialog &dialog, const char *list)
    {
        return dialogRows(dialog, list);
    }

    // `count` modules, attached and in the table; those in `withPassword`
    // ask for a password.
    std::vector<int32_t> addModules(int count, std::vector<int> withPassword = {})
    {
        std::vector<int32_t> entries;
        for (int n = 0; n < count; ++n) {
            FakeModule m = FakeDeviceSdk::makeModule(n);
            const int index = sdk.addModule(m);
            DeviceEntry e;
            e.reply = m.reply;
            sdk.Attach(&e.reply, &e.handle);
            setFixedText(e.moduleName, m.name.c_str());
            e.kernelInfo = m.kernelInfo;
            for (int p : withPassword)
                if (p == n)
                    e.kernelInfo->flags |= QXCI_KERNEL_FLAG_PASSWORD;
            e.apInfo = m.apInfo;
            e.programmable = true;
            e.ifCount = 1;
            InterfaceAddress a{};
            a.ip = m.reply.ip;
            std::strncpy(a.ipText,
                         qPrintable(QString::number(10) + ".0.0." + QString::number(n + 1)),
                         sizeof a.ipText - 1);
            e.addresses.push_back(a);
            table.append(e);
            entries.push_back(index);
        }
        sdk.clearCalls();
        return entries;
    }

    DeviceEntry &entry(int index) { return table.devices[static_cast<size_t>(index)]; }

    // The operations called on module `index`, in order.
    QStringList opsOn(int index) const
    {
        QStringList ops;
        for (const auto &call : sdk.callsOn(FakeDeviceSdk::handleOf(index)))
            ops << QString::fromStdString(call.op);
        return ops;
    }

    // First lines of the messages shown.
    QStringList messageHeads() const
    {
        QStringList heads;
        for (const auto &m : prompts.messages)
            heads << m.text.section(QLatin1Char('\n'), 0, 0) +
                         (m.text.startsWith(QStringLiteral("IP: "))
                              ? QLatin1Char('/') + m.text.section(QLatin1Char('\n'), 1, 1)
                              : QString());
        return heads;
    }
};
