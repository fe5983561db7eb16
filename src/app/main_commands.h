// The main window's commands: the menu items, tool buttons and popup items
// of each one, with their captions, hints and images. Menu items and tool
// buttons of one command share its handler and are enabled together.
#pragma once

#include <QAction>

#include <array>

class QMainWindow;
class QMenu;
class QToolBar;

enum class Command {
    Broadcast,
    SearchByIp,
    Locate,
    Exit,
    SelectAll,
    Clean,
    Configuration,
    ApDownload,
    ClearAp,
    Kernel,
    Firmware,
    Monitor,
    FactoryDefault,
    Help,
    About,
};

inline constexpr int kCommandCount = 15;

class MainCommands final
{
public:
    // Builds the main menu and the toolbar of `window` and fills `popup`.
    MainCommands(QMainWindow &window, QMenu &popup);
    Q_DISABLE_COPY_MOVE(MainCommands)

    // Null where the command has no such control.
    QAction *menuItem(Command command) const { return slot(command).menuItem; }
    QAction *toolButton(Command command) const { return slot(command).toolButton; }
    QAction *popupItem(Command command) const { return slot(command).popupItem; }

    QToolBar *toolBar() const { return tools; }

    // The menu item and the tool button of `command`.
    void setEnabled(Command command, bool enabled) const;
    bool isEnabled(Command command) const;

    // Every control of `command` runs `handler`.
    template <typename F>
    void onTriggered(Command command, QObject *context, F handler) const
    {
        for (QAction *action : {menuItem(command), toolButton(command), popupItem(command)})
            if (action != nullptr)
                QObject::connect(action, &QAction::triggered, context, handler);
    }

private:
    struct Controls
    {
        QAction *menuItem = nullptr;
        QAction *toolButton = nullptr;
        QAction *popupItem = nullptr;
    };

    const Controls &slot(Command command) const { return controls[static_cast<size_t>(command)]; }

    std::array<Controls, kCommandCount> controls{};
    QToolBar *tools = nullptr;
};
