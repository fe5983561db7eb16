// The tool with the real library for the configuration tests: searches,
// selections by address, and the dialog driven through its controls.
#pragma once

#include "device_list_view.h"
#include "manager.h"
#include "pause.h"
#include "qxci_device_sdk.h"
#include "scripted_prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>

namespace e2e {

// Column indices in the device list, matching the IP column the discovery tests read.
inline constexpr int kIpColumn = 2;
inline constexpr int kNameColumn = 1;

template <typename W>
inline W *control(QDialog &dialog, const char *name)
{
    // Looks the control up by its object name in the dialog's children, so a misspelt name yields
    // a null pointer.
    return dialog.findChild<W *>(QString::fromLatin1(name));
}

inline void tick(QDialog &dialog, const char *name)
{
    control<QCheckBox>(dialog, name)->click();
}

inline void type(QDialog &dialog, const char *name, const QString &text)
{
    auto *edit = control<QLineEdit>(dialog, name);
    edit->clear();
    QTest::keyClicks(edit, text);
}

inline void pick(QDialog &dialog, const char *name, int index)
{
    auto *combo = control<QComboBox>(dialog, name);
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt sends only for user picks, so it is
    // emitted here for the dialog to react as to a real choice.
    emit combo->activated(index);
}

struct Tool
{
    QxciDeviceSdk sdk;
    ScriptedPrompts prompts;
    TFManager window{sdk, prompts, realPause()};
    // Found after window is built, because members are initialised in declaration order.
    DeviceListView *list = window.findChild<DeviceListView *>(QStringLiteral("ManListview"));

    void search() { window.commands().menuItem(Command::Broadcast)->trigger(); }

    // Selects the rows of these addresses, nothing else.
    void select(const QStringList &ips)
    {
        list->clearSelection();
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (ips.contains(list->topLevelItem(row)->text(kIpColumn)))
                list->topLevelItem(row)->setSelected(true);
        // Run after the selection changes, so the Configuration command sees the new rows when it
        // is triggered.
        window.commandStateUpdate();
    }

    void configure(const QStringList &ips, std::function<void(QDialog &)> edit)
    {
        select(ips);
        // If edit leaves the dialog open, BitBtn2 is clicked so that the modal run ends and
        // trigger() returns.
        prompts.whenModal = [edit](QDialog &dialog) {
            edit(dialog);
            if (dialog.isVisible())
                control<QPushButton>(dialog, "BitBtn2")->click();
        };
        window.commands().menuItem(Command::Configuration)->trigger();
    }

    QMap<QString, QString> namesByIp()
    {
        QMap<QString, QString> names;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            names[list->topLevelItem(row)->text(kIpColumn)] =
                list->topLevelItem(row)->text(kNameColumn);
        return names;
    }
};

} // namespace e2e
