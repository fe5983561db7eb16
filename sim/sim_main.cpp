// tarvolink-sim: serves virtual Tarvolink modules over the QXCI protocol.
#include "config.h"
#include "simulator.h"

#include "proto/crypto.h"

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    qxsim::SimConfig config;
    std::string message;
    // Help prints the usage and exits 0, and a bad command line exits 2. Only Run goes on.
    switch (qxsim::parseCommandLine(argc, argv, config, message)) {
    case qxsim::ParseOutcome::Help:
        std::fputs(message.c_str(), stdout);
        return 0;
    case qxsim::ParseOutcome::Error:
        std::fprintf(stderr, "tarvolink-sim: %s\n", message.c_str());
        return 2;
    case qxsim::ParseOutcome::Run:
        break;
    }
    if (!qxci::proto::cryptoInit()) {
        std::fprintf(stderr, "tarvolink-sim: libsodium cannot be initialised\n");
        return 1;
    }

    // Termination signals arrive as a readable descriptor of the event loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The signals must be blocked before signalfd. Otherwise their default action would end the
    // process instead of making stopFd readable.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd < 0) {
        std::perror("tarvolink-sim: signalfd");
        return 1;
    }
    // A send to a closed peer then fails with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    qxsim::Simulator sim(config);
    std::string error;
    if (!sim.open(error)) {
        std::fprintf(stderr, "tarvolink-sim: %s\n", error.c_str());
        return 1;
    }
    // This is printed only after every socket is bound, so a process that waits for this line can
    // start sending at once.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    sim.run(stopFd);
    close(stopFd);
    return 0;
}
