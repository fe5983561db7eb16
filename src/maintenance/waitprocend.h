// WaitProcessEnd: one thread per open debug-window program. It waits for the
// program to end, removes the ARP entry and host route that its launch
// added, then reports the end (the debug-window list itself is changed on
// the UI thread, by whoever receives the report).
#pragma once

#include "iphelp.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <sys/types.h>

// What a launch added to the workstation's tables for one module, so that
// exactly that is removed again.
struct DebugRoute
{
    uint32_t moduleIp = 0; // network order
    uint32_t localIp = 0;  // the adapter that heard the module
    MacAddress mac{};
    bool arpAdded = false;
    bool routeAdded = false;
};

// Removes the host route, then the ARP entry, where the launch added them.
void removeDebugRoute(Iphelp &tables, const DebugRoute &route);

class WaitProcessEnd final : public QThread
{
    Q_OBJECT
public:
    // Takes over `processFd` (-1: none). `processEnded` runs on this thread
    // once the process has ended and the tables are cleaned up; not after a
    // stop request.
    WaitProcessEnd(int32_t entry, pid_t processId, int processFd, Iphelp &tables,
                   const DebugRoute &route, std::function<void()> processEnded);
    ~WaitProcessEnd() override;

    int32_t entry() const { return entry_; }
    pid_t processId() const { return processId_; }

    // Asks the thread to return at once, leaving the program running and
    // the tables as they are. Any thread.
    void requestStop();

protected:
    void run() override;

private:
    bool processHasEnded();

    const int32_t entry_;
    const pid_t processId_;
    const int processFd_;
    const int wakeFd_; // written by requestStop()
    Iphelp &tables_;
    const DebugRoute route_;
    const std::function<void()> processEnded_;
    std::atomic<bool> stopRequested_{false};
};
