#include "waitprocend.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long one wait lasts; without a process descriptor, how often the
// process is looked at.
constexpr int kWaitMs = 1000;
constexpr int kPollWithoutFdMs = 100;

} // namespace

void removeDebugRoute(Iphelp &tables, const DebugRoute &route)
{
    if (route.routeAdded)
        tables.deleteHostRoutes(route.moduleIp);
    if (route.arpAdded)
        tables.deleteArpEntry(route.moduleIp, route.localIp, route.mac);
}

WaitProcessEnd::WaitProcessEnd(int32_t entry, pid_t processId, int processFd, Iphelp &tables,
                               const DebugRoute &route, std::function<void()> processEnded)
    : entry_(entry), processId_(processId), processFd_(processFd),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), tables_(tables), route_(route),
      processEnded_(std::move(processEnded))
{}

WaitProcessEnd::~WaitProcessEnd()
{
    requestStop();
    wait();
    if (processFd_ >= 0)
        close(processFd_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void WaitProcessEnd::requestStop()
{
    stopRequested_.store(true, std::memory_order_release);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

bool WaitProcessEnd::processHasEnded()
{
    int status = 0;
    const pid_t reaped = waitpid(processId_, &status, WNOHANG);
    // ECHILD: someone else reaped it; it has ended all the same.
    return reaped == processId_ || (reaped < 0 && errno == ECHILD);
}

void WaitProcessEnd::run()
{
    while (!stopRequested_.load(std::memory_order_acquire)) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {processFd_, POLLIN, 0}};
        const nfds_t count = processFd_ >= 0 ? 2 : 1;
        const int timeout = processFd_ >= 0 ? kWaitMs : kPollWithoutFdMs;
        const int n = poll(fds, count, timeout);
        if (stopRequested_.load(std::memory_order_acquire))
            return;
        if (n < 0 && errno != EINTR)
            msleep(kPollWithoutFdMs); // never spin
        if (!processHasEnded())
            continue;
        // The tables first: once the module leaves the list, it may be
        // launched again, and that launch's entries must not be removed.
        removeDebugRoute(tables_, route_);
        if (processEnded_)
            processEnded_();
        return;
    }
}
