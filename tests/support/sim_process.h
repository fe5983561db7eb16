// One tarvolink-sim process for a test ($QX_SIM_BIN), always with a control
// socket in a temporary directory. Stopped by stop() or the destructor; a
// simulator that does not end cleanly then (a sanitizer report, a crash, a
// hang, an exit of its own) fails the running test.
#pragma once

#include "sim_control.h"
#include "test_bed.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace qxtest {

class SimProcess final
{
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the simulator with `args` (plus --control), inside network
    // namespace `netns` when one is given (ip netns exec), and waits up to
    // readyTimeoutMs for its "ready" line. False (see error()) when it did not
    // start, exited or stayed silent; it is then stopped.
    bool start(const QStringList &args, const QString &netns = {}, int readyTimeoutMs = 10000);

    // `count` modules on a subnet of the test bed: the subnet's first module
    // address and netmask (and gateway, behind the router), in that subnet's
    // namespace, MAC addresses from 02:51:58:00:00:01 (local),
    // 02:51:58:01:00:01 (remote) or 02:51:58:02:00:01 (routed) unless `extra`
    // gives --first-mac; `extra` comes last.
    bool startOnTestBed(const TestBed &bed, Subnet subnet, int count,
                        const QStringList &extra = {});

    // SIGTERM; SIGKILL when it has not exited within graceMs. Idempotent.
    // Fails the running test unless the simulator exits with status 0 (once
    // per start); returns whether it did.
    bool stop(int graceMs = 3000);

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // Exit code of a simulator that exited by itself or after stop().
    int exitCode() const { return process_.exitCode(); }
    QString error() const { return error_; }
    QString controlPath() const;
    SimControl &control() { return control_; }

    // The simulator binary, from QX_SIM_BIN (empty when unset).
    static QString binary();

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool exitChecked_ = true; // nothing started yet
    SimControl control_;
    QString error_;
};

} // namespace qxtest
