/*
 * Turns SIGINT and SIGTERM into a two-step stop using the self-pipe technique. The handler only
 * bumps an atomic counter and writes one byte to a nonblocking pipe. The watcher thread that
 * InterruptWatch starts wakes on that byte, or every 100 ms. It prints a notice on the first
 * signal; on the second it runs the last-words callback and calls _exit. The counter is never
 * reset, so interruptRequested stays true after the watch is destroyed.
 */
#include "interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace qxcli {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");

std::atomic<int> g_signals{0};
std::atomic<int> g_wakeFd{-1};
std::mutex g_lastWordsMutex;

extern "C" void onSignal(int)
{
    // errno is saved and restored because write may change it under the code that the signal
    // interrupted.
    const int saved = errno;
    g_signals.fetch_add(1, std::memory_order_acq_rel);
    const int fd = g_wakeFd.load(std::memory_order_acquire);
    if (fd >= 0) {
        // The write result is ignored: a full pipe already holds a wake-up byte, and the counter
        // carries the real count.
        const char byte = 1;
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

struct sigaction g_oldInt, g_oldTerm;
int g_pipe[2] = {-1, -1};

} // namespace

bool interruptRequested()
{
    return g_signals.load(std::memory_order_acquire) > 0;
}

int exitStatusOf(int status)
{
    return interruptRequested() ? kExitInterrupted : status;
}

InterruptWatch::InterruptWatch(std::function<void()> lastWords) : lastWords_(std::move(lastWords))
{
    // Without a pipe both fds are -1: the handler then writes nothing, and the watcher falls back
    // to checking the counter every 100 ms.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    // The fd is published before the handlers are installed, so a signal arriving right after
    // installation already sees the pipe.
    g_wakeFd.store(g_pipe[1], std::memory_order_release);
    struct sigaction sa
    {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted in other threads resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_oldInt);
    sigaction(SIGTERM, &sa, &g_oldTerm);
    watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
}

InterruptWatch::~InterruptWatch()
{
    // The watcher is stopped before anything else, so it no longer polls or reads the pipe while
    // the pipe is torn down.
    watcher_.request_stop();
    if (watcher_.joinable())
        watcher_.join();
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
    // The fd is cleared after the old handlers return and before closing, so a late signal cannot
    // write to a closed or reused descriptor.
    g_wakeFd.store(-1, std::memory_order_release);
    for (int &fd : g_pipe)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

void InterruptWatch::setLastWords(std::function<void()> lastWords)
{
    // The watcher calls lastWords_ under the same mutex, so a replacement never overlaps a call in
    // progress.
    std::lock_guard lock(g_lastWordsMutex);
    lastWords_ = std::move(lastWords);
}

void InterruptWatch::watch(std::stop_token stop)
{
    int told = 0;
    while (!stop.stop_requested()) {
        pollfd p{g_pipe[0], POLLIN, 0};
        if (g_pipe[0] >= 0)
            poll(&p, 1, 100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char drain[16];
        // Drains every pending byte so the next poll blocks again; several quick signals collapse
        // into one wake-up.
        while (g_pipe[0] >= 0 && read(g_pipe[0], drain, sizeof drain) > 0) {
        }
        const int seen = g_signals.load(std::memory_order_acquire);
        // told limits the first notice to one print, however many wake-ups follow.
        if (seen >= 1 && told == 0) {
            told = 1;
            std::fputs("qxci: interrupted: no new module is started; the modules in flight end "
                       "cleanly (interrupt again to end at once)\n",
                       stderr);
        }
        if (seen >= 2) {
            std::fputs("qxci: interrupted again: ending now\n", stderr);
            std::lock_guard lock(g_lastWordsMutex);
            if (lastWords_)
                lastWords_();
            std::fflush(stdout);
            std::fflush(stderr);
            // _exit skips atexit handlers and destructors, including this watch's; that is why
            // stdout and stderr are flushed by hand just before.
            _exit(kExitInterrupted);
        }
    }
}

} // namespace qxcli
