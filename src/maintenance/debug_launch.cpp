/*
 * Starts one debug program per selected module. A selection is refused outright if it needs more
 * than the free slots or names one module address twice. Entries that clash with an open window
 * are skipped one by one. For a module that is not direct, launchOne first adds an ARP entry and a
 * host route, then starts the program. It hands the process and route to a WaitProcessEnd in a
 * free record. When the process ends, that waiter queues processEnded onto this object, which
 * frees the record and removes the entry from the window list. shutdown, run from the destructor,
 * stops and joins every waiter.
 */
#include "debug_launch.h"

#include "debug_program.h"
#include "device_login.h"
#include "device_table.h"
#include "fixed_text.h"
#include "iphelp.h"
#include "ipv4_text.h"
#include "prompts.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kHostMask = 0xFFFFFFFFu;
constexpr uint32_t kRouteMetric = 1;

const DeviceEntry *entryAt(const DeviceTable &table, int32_t index)
{
    // The index must be below both the live count and the array capacity.
    if (index < 0 || index >= table.deviceCount || index >= DeviceTable::kCapacity)
        return nullptr;
    return &table.devices[static_cast<size_t>(index)];
}

} // namespace

DebugLauncher::DebugLauncher(Prompts &prompts, QWidget *mainWindow, const DeviceTable &table,
                             DebugWindowList &debugWindows, Iphelp &tables, QObject *parent)
    : QObject(parent), prompts(prompts), mainWindow(mainWindow), table(table),
      debugWindows(debugWindows), tables(tables)
{}

DebugLauncher::~DebugLauncher()
{
    shutdown();
}

void DebugLauncher::shutdown()
{
    // Every waiter is asked to stop before any is joined, so no join waits on a thread that has
    // not yet been told to stop.
    for (DebugLaunch &r : records)
        if (r.waiter)
            r.waiter->requestStop();
    for (DebugLaunch &r : records)
        r.waiter.reset(); // waits for the thread
}

void DebugLauncher::launch(std::span<const int32_t> selected)
{
    const QString warning = QStringLiteral("Warning");
    // The refusal counts the selected entries plus the windows already open against the number of
    // slots, before anything starts.
    if (selected.size() + debugWindows.debugCount > size_t(DebugWindowList::kSlots)) {
        prompts.messageBox(mainWindow, QStringLiteral("Error"),
                           QStringLiteral("Cann't select more than 10 devices."),
                           PromptIcon::Warning);
        return;
    }
    // Each pair of selected entries is compared. Two entries with the same module address refuse
    // the whole selection. Invalid indices are ignored.
    for (size_t i = 0; i < selected.size(); ++i) {
        const DeviceEntry *a = entryAt(table, selected[i]);
        for (size_t j = i + 1; a != nullptr && j < selected.size(); ++j) {
            const DeviceEntry *b = entryAt(table, selected[j]);
            if (b != nullptr && b->reply.ip == a->reply.ip) {
                prompts.messageBox(mainWindow, warning, QString::fromLatin1(kSingleConnectionText),
                                   PromptIcon::Warning);
                return;
            }
        }
    }
    // Open-window clashes are checked per entry. A refused entry is skipped while the rest still
    // start.
    for (const int32_t entry : selected) {
        const DeviceEntry *module = entryAt(table, entry);
        if (module == nullptr || refusedByOpenWindows(entry, *module))
            continue;
        launchOne(entry, *module);
    }
}

bool DebugLauncher::refusedByOpenWindows(int32_t entry, const DeviceEntry &module)
{
    // The count is clamped to kSlots so debugEntries is never read past its end.
    const int open = std::min<int>(debugWindows.debugCount, DebugWindowList::kSlots);
    for (int slot = 0; slot < open; ++slot) {
        const int32_t other = debugWindows.debugEntries[size_t(slot)];
        QString text;
        // The same entry already open, or another open entry with the same module address, refuses
        // this one. Only the first clash is reported.
        if (other == entry)
            text = QStringLiteral("The device monitor has opened. Server Name: %1")
                       .arg(fixedText(module.moduleName));
        else if (const DeviceEntry *o = entryAt(table, other); o && o->reply.ip == module.reply.ip)
            text = QString::fromLatin1(kSingleConnectionText);
        else
            continue;
        prompts.messageBox(mainWindow, QStringLiteral("Warning"), text, PromptIcon::Warning);
        return true;
    }
    return false;
}

DebugRoute DebugLauncher::addDebugRoute(const DeviceEntry &module)
{
    DebugRoute route;
    route.moduleIp = module.reply.ip;
    route.localIp = module.reply.localIp;
    std::memcpy(route.mac.data(), module.reply.mac, route.mac.size());
    // A direct module needs no table changes; arpAdded and routeAdded keep their defaults.
    if (module.reply.directFlag != 0)
        return route;
    const TableResult arp = tables.addArpEntry(route.moduleIp, route.mac, route.localIp);
    const TableResult host =
        tables.addHostRoute(route.moduleIp, kHostMask, route.localIp, route.localIp, kRouteMetric);
    // Only Changed marks an entry as added here. An entry that was already there is not recorded
    // as added.
    route.arpAdded = arp == TableResult::Changed;
    route.routeAdded = host == TableResult::Changed;
    const bool refused = arp == TableResult::NotPermitted || host == TableResult::NotPermitted;
    // The permission warning is shown at most once per launcher, however many modules fail.
    if (refused && !permissionTold) {
        permissionTold = true;
        prompts.messageBox(
            mainWindow, QStringLiteral("Warning"),
            QStringLiteral(
                "The module %1 is not on this computer's subnet, and the route and ARP entry that "
                "would reach it could not be added: changing this computer's network tables "
                "needs administrator rights (root, or the CAP_NET_ADMIN capability). The debug "
                "window opens all the same, but it may not reach the module. (This is said "
                "once.)")
                .arg(ipToText(route.moduleIp)),
            PromptIcon::Warning);
    }
    return route;
}

void DebugLauncher::launchOne(int32_t entry, const DeviceEntry &module)
{
    // A record is free when it has no waiter.
    const auto free = std::find_if(records.begin(), records.end(),
                                   [](const DebugLaunch &r) { return !r.waiter; });
    // Cannot happen while the list and the records agree; refuse all the same.
    if (free == records.end() || debugWindows.debugCount >= DebugWindowList::kSlots) {
        prompts.messageBox(mainWindow, QStringLiteral("Error"),
                           QStringLiteral("Cann't select more than 10 devices."),
                           PromptIcon::Warning);
        return;
    }
    const QString address = ipToText(module.reply.ip);
    const DebugRoute route = addDebugRoute(module);
    // The table entries are added before the program starts, and the route is handed to the waiter
    // only after a successful start.
    const auto started = startProgram(findDebugProgram(), QString::fromLatin1(kDebugProgramName),
                                      debugProgramArguments(address));
    if (!started) {
        // Nothing is left behind for a program that never ran.
        removeDebugRoute(tables, route);
        prompts.messageBox(mainWindow, QStringLiteral("Error"),
                           QStringLiteral("Create debug window fail! IP: %1").arg(address),
                           PromptIcon::Critical);
        return;
    }
    // The record's index is captured instead of a pointer to the record, and processEnded looks
    // the record up by that index.
    const size_t record = size_t(free - records.begin());
    free->entry = entry;
    free->processId = started->processId;
    // The callback does not touch the list itself. It queues processEnded on this object, so the
    // list is changed on the UI thread.
    free->waiter = std::make_unique<WaitProcessEnd>(
        entry, started->processId, started->processFd, tables, route, [this, record] {
            // The list is changed on the UI thread only.
            QMetaObject::invokeMethod(
                this, [this, record] { processEnded(record); }, Qt::QueuedConnection);
        });
    free->waiter->start();
    debugWindows.add(entry);
    emit debugWindowsChanged();
}

void DebugLauncher::processEnded(size_t record)
{
    DebugLaunch &r = records[record];
    // A record already emptied is ignored, so a late queued call does nothing.
    if (!r.waiter)
        return;
    r.waiter.reset(); // its thread has returned, or is about to
    debugWindows.remove(r.entry);
    emit debugWindowsChanged();
}
