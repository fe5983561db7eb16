/*
 * Builds every QAction of the main window's commands from one table of rows, then places them into
 * the Search, Actions and Help menus, the toolbar and the list's popup menu, following fixed
 * layouts. Each command gets a separate action for each place it appears, all stored in one
 * Controls slot indexed by its Command value. The menu item is created for every row; the tool
 * button and popup item exist only where the row names them. Enabling changes the menu item and
 * tool button together, and a handler is connected to each action separately.
 */
#include "main_commands.h"

#include "command_icons.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <initializer_list>
#include <optional>

namespace {

// One command's static description; the construction loop turns each row into up to three actions.
struct CommandRow
{
    Command command;
    const char *caption;  // of the menu item
    const char *menuItem; // object names; null where there is none
    const char *toolButton;
    const char *popupItem;
    const char *popupCaption; // null: the menu item's caption
    const char *hint;         // status bar and tool tip; null: none
    int image;                // -1: none
};

// Captions and hints stand exactly as users know them, trailing blanks too.
constexpr CommandRow kCommands[kCommandCount] = {
    {Command::Broadcast, "&Broadcast Search", "MBroadcast", "TBBroadcast", nullptr, nullptr,
     "Broadcast Search", 0},
    {Command::SearchByIp, "Search by &IP", "MSearchbyIP", "TBSearchbyIP", nullptr, nullptr,
     "Search by IP", 1},
    {Command::Locate, "&Locate Gateway", "MLocate", "TBLocate", nullptr, nullptr, "Locate Gateway",
     2},
    {Command::Exit, "&Exit", "MExit", nullptr, nullptr, nullptr, "Exit", -1},
    {Command::SelectAll, "&Select All", "MSelectAll", "TBSelectAll", nullptr, nullptr, "Select All",
     9},
    {Command::Clean, "D&eselect All", "MClean", "TBClean", nullptr, nullptr, "Deselect All", 10},
    {Command::Configuration, "&Configuration", "MConfiguration", "TBConfiguration", "PConfig",
     nullptr, "Configuration", 3},
    {Command::ApDownload, "Download A&P", "MAPDownload", "TBDownload", "PAPDownload", nullptr,
     "Download AP", 4},
    {Command::ClearAp, "Clear &AP", "MACleanAP", "TBClrAP", "PAPClrAP", nullptr, "Clear AP", 12},
    {Command::Kernel, "Download &Kernel ", "MKernel", "TBKernel", "PKernal", "Download &Kernel",
     "Download Kernel ", 5},
    {Command::Firmware, "Download System &Firmware", "MFirmware", "TBFirmware", "PFirmware",
     nullptr, "Download System Firmware", 6},
    {Command::Monitor, "&Run Application / Debug", "MMonitor", "TBMonitor", nullptr, nullptr,
     "Run Application / Debug", 7},
    {Command::FactoryDefault, "&Factory Default", "MAFactoryDef", nullptr, nullptr, nullptr,
     nullptr, -1},
    {Command::Help, "&Content", "MUsageHelp", "ToolButton2", nullptr, nullptr, "Help", 8},
    {Command::About, "&About..", "MAbout", "ToolButton4", nullptr, nullptr, "About", 11},
};

// Menus and the toolbar, in order; nullopt is a separator.
using Layout = std::initializer_list<std::optional<Command>>;
constexpr auto kSeparator = std::nullopt;

const Layout kSearchMenu = {Command::Broadcast, Command::SearchByIp, Command::Locate, kSeparator,
                            Command::Exit};
const Layout kActionsMenu = {Command::SelectAll,     Command::Clean,      kSeparator,
                             Command::Configuration, Command::ApDownload, Command::ClearAp,
                             Command::Kernel,        Command::Firmware,   Command::Monitor,
                             Command::FactoryDefault};
const Layout kHelpMenu = {Command::Help, Command::About};
const Layout kToolBar = {
    Command::Broadcast,  Command::SearchByIp, Command::Locate,   kSeparator,
    Command::SelectAll,  Command::Clean,      kSeparator,        Command::Configuration,
    Command::ApDownload, Command::Kernel,     Command::Firmware, kSeparator,
    Command::ClearAp,    kSeparator,          Command::Monitor,  kSeparator,
    Command::Help,       Command::About};
const Layout kPopup = {Command::Configuration, Command::ApDownload, Command::ClearAp,
                       Command::Kernel, Command::Firmware};

// Creates one action with the given object name, caption and icon, and uses the row's hint as both
// status tip and tool tip. It is called once per control, so a command's controls are distinct
// actions that share only their texts.
QAction *makeAction(QObject *parent, const char *name, const QString &caption,
                    const CommandRow &row, const QIcon &icon)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (row.hint != nullptr) {
        const QString hint = QString::fromLatin1(row.hint);
        action->setStatusTip(hint);
        action->setToolTip(hint);
    }
    action->setIcon(icon);
    // The help command stays out of sight: its help file is not shipped.
    if (row.command == Command::Help)
        action->setVisible(false);
    return action;
}

} // namespace

MainCommands::MainCommands(QMainWindow &window, QMenu &popup)
{
    for (const CommandRow &row : kCommands) {
        // The slot is chosen by the row's command, not by its position in the table. Every Command
        // therefore needs a row: setEnabled and isEnabled use the menu item without a null check.
        Controls &c = controls[static_cast<size_t>(row.command)];
        const QString caption = QString::fromLatin1(row.caption);
        const QIcon icon = commandIcon(row.image); // none for -1
        c.menuItem = makeAction(&window, row.menuItem, caption, row, icon);
        if (row.toolButton != nullptr)
            c.toolButton = makeAction(&window, row.toolButton, caption, row, icon);
        // Popup items have no image.
        if (row.popupItem != nullptr)
            c.popupItem = makeAction(
                &popup, row.popupItem,
                QString::fromLatin1(row.popupCaption ? row.popupCaption : row.caption), row, {});
    }

    // `which` picks which of the three actions of each listed command is added. Each layout lists
    // only commands whose chosen action exists.
    auto fill = [this](QWidget &container, const Layout &layout, QAction *Controls::*which) {
        for (const auto &entry : layout) {
            if (!entry) {
                // QWidget has no addSeparator, so the container is treated as a QMenu when it is
                // one and otherwise as the QToolBar.
                if (auto *menu = qobject_cast<QMenu *>(&container))
                    menu->addSeparator();
                else
                    static_cast<QToolBar &>(container).addSeparator();
                continue;
            }
            container.addAction(controls[static_cast<size_t>(*entry)].*which);
        }
    };
    // QMainWindow creates its menu bar on the first call.
    QMenuBar *bar = window.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    fill(*bar->addMenu(QStringLiteral("&Search")), kSearchMenu, &Controls::menuItem);
    fill(*bar->addMenu(QStringLiteral("&Actions")), kActionsMenu, &Controls::menuItem);
    fill(*bar->addMenu(QStringLiteral("&Help")), kHelpMenu, &Controls::menuItem);

    tools = window.addToolBar(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    // The toolbar is fixed in place and shows only 16 by 16 icons, so the hints set as tool tips
    // are what name the buttons.
    tools->setMovable(false);
    tools->setFloatable(false);
    tools->setIconSize(QSize(16, 16));
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A right-click over the toolbar opens no context menu.
    tools->setContextMenuPolicy(Qt::PreventContextMenu);
    fill(*tools, kToolBar, &Controls::toolButton);

    fill(popup, kPopup, &Controls::popupItem);
}

// The popup item is left untouched; whether the popup opens at all is decided by the main window.
void MainCommands::setEnabled(Command command, bool enabled) const
{
    const Controls &c = slot(command);
    c.menuItem->setEnabled(enabled);
    if (c.toolButton != nullptr)
        c.toolButton->setEnabled(enabled);
}

// True only when the menu item is enabled and, if the command has a tool button, that button is
// enabled too.
bool MainCommands::isEnabled(Command command) const
{
    const Controls &c = slot(command);
    return c.menuItem->isEnabled() && (c.toolButton == nullptr || c.toolButton->isEnabled());
}
