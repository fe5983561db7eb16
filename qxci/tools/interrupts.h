// SIGINT and SIGTERM during a run on many modules. The first starts no new
// module: modules in flight finish, or abandon their upload at its next
// progress step, and every record and the report are still written. The
// second ends the process at once, after its last words (the records of the
// modules in flight). The handler only counts and writes a byte to a pipe;
// a watcher thread does the rest.
#pragma once

#include <functional>
#include <thread>

namespace qxcli {

// Exit status of a run that a signal interrupted.
inline constexpr int kExitInterrupted = 130;

// True once the first SIGINT or SIGTERM arrived while a watch was active.
bool interruptRequested();

// `status`, or kExitInterrupted when the run was interrupted.
int exitStatusOf(int status);

class InterruptWatch final
{
public:
    // Installs the handlers until destroyed. `lastWords` runs on the watcher
    // thread at the second signal, before the process exits with 130.
    explicit InterruptWatch(std::function<void()> lastWords = {});
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    void setLastWords(std::function<void()> lastWords);

private:
    void watch(std::stop_token stop);

    std::function<void()> lastWords_;
    std::jthread watcher_;
};

} // namespace qxcli
