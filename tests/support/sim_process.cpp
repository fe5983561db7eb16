/*
 * Runs one simulator process per object and waits for it to print "ready" on stdout, optionally
 * inside a named network namespace through "ip netns exec". Its control socket lives in a private
 * temporary directory, and the embedded SimControl points at that path. exitChecked_ ties start()
 * and stop() together. A successful start clears it, so the next stop(), explicit or from the
 * destructor, judges how the process ended and fails the test once. Paths that report their own
 * failure set it first, so stop() stays quiet. startOnTestBed() builds arguments from TestBed
 * values and calls start().
 */
#include "sim_process.h"

#include "test_failure.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace qxtest {

namespace {

constexpr int kKillWaitMs = 3000;

// PATH is searched first, then /usr/sbin and /sbin for when PATH lacks them.
QString ipCommand()
{
    QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty())
        ip = QStandardPaths::findExecutable(QStringLiteral("ip"),
                                            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return ip;
}

} // namespace

// QTemporaryDir replaces XXXXXX with a unique suffix, so each object gets its own directory under
// the system temp path.
SimProcess::SimProcess() : dir_(QDir::tempPath() + QStringLiteral("/qxsim-XXXXXX"))
{
    // The simulator's diagnostics land in the test's own output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The socket path depends only on dir_, so it stays the same across restarts of this object.
    control_.setSocketPath(controlPath());
}

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::binary()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("QX_SIM_BIN"));
}

QString SimProcess::controlPath() const
{
    return dir_.filePath(QStringLiteral("control"));
}

bool SimProcess::start(const QStringList &args, const QString &netns, int readyTimeoutMs)
{
    // Any earlier run is stopped first, which can itself fail the test if that run ended badly.
    stop();
    error_.clear();
    const QString sim = binary();
    if (sim.isEmpty() || !QFileInfo(sim).isExecutable()) {
        error_ = QStringLiteral("QX_SIM_BIN does not name the simulator: '%1'").arg(sim);
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory: %1").arg(dir_.errorString());
        return false;
    }
    // A simulator that was killed leaves its socket file behind.
    QFile::remove(controlPath());
    QStringList simArgs = args;
    simArgs << QStringLiteral("--control") << controlPath();
    if (netns.isEmpty()) {
        process_.start(sim, simArgs);
    } else {
        const QString ip = ipCommand();
        if (ip.isEmpty()) {
            error_ = QStringLiteral("no 'ip' command to enter namespace %1").arg(netns);
            return false;
        }
        // ip execs the simulator: same PID, so stop() signals it directly.
        process_.start(
            ip, QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns, sim} + simArgs);
    }
    if (!process_.waitForStarted(readyTimeoutMs)) {
        error_ = QStringLiteral("simulator did not start: %1").arg(process_.errorString());
        return false;
    }
    exitChecked_ = false;

    // The wait for "ready" gets its own full timeout, counted from the moment the process started.
    QDeadlineTimer deadline(readyTimeoutMs);
    while (!deadline.hasExpired()) {
        // Only complete stdout lines are checked; lines other than "ready" are discarded.
        while (process_.canReadLine()) {
            if (process_.readLine().trimmed() == "ready")
                return true;
        }
        if (process_.state() == QProcess::NotRunning)
            break;
        // Clamped to at least 1 ms, so a remaining time of 0 still gives a short wait before the
        // loop condition ends it.
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    if (process_.state() == QProcess::NotRunning)
        error_ = QStringLiteral("simulator exited (code %1) before 'ready'; args: %2")
                     .arg(process_.exitCode())
                     .arg(simArgs.join(' '));
    else
        error_ = QStringLiteral("simulator not ready within %1 ms; args: %2")
                     .arg(readyTimeoutMs)
                     .arg(simArgs.join(' '));
    // The caller reports this failure; stop() need not report it again.
    exitChecked_ = true;
    stop();
    return false;
}

bool SimProcess::startOnTestBed(const TestBed &bed, Subnet subnet, int count,
                                const QStringList &extra)
{
    if (!bed.available()) {
        error_ = QStringLiteral("not inside a test bed (run through scripts/testbed run)");
        return false;
    }
    QStringList args{QStringLiteral("--count"),    QString::number(count),
                     QStringLiteral("--first-ip"), bed.moduleAddress(subnet).toString(),
                     QStringLiteral("--netmask"),  bed.netmask().toString()};
    if (subnet == Subnet::Routed)
        args << QStringLiteral("--gateway") << bed.routedGateway().toString();
    // Modules on the subnets of one test bed must not share MAC addresses:
    // a client tells modules apart by MAC.
    static const char *const kFirstMac[] = {"02:51:58:00:00:01", "02:51:58:01:00:01",
                                            "02:51:58:02:00:01"};
    // A --first-mac in extra takes precedence over the default. Extra is appended last, so its
    // options follow the defaults.
    if (!extra.contains(QStringLiteral("--first-mac")))
        args << QStringLiteral("--first-mac") << QString::fromLatin1(kFirstMac[int(subnet)]);
    return start(args + extra, bed.moduleNamespace(subnet));
}

bool SimProcess::stop(int graceMs)
{
    QString fault;
    // Running: SIGTERM first, then SIGKILL after graceMs, followed by a bounded wait for the exit.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(graceMs)) {
            fault = QStringLiteral("did not stop within %1 ms of SIGTERM").arg(graceMs);
            process_.kill();
            process_.waitForFinished(kKillWaitMs);
        }
    } else if (!exitChecked_) {
        fault = QStringLiteral("had exited before it was stopped");
    }
    // Already checked, or nothing started: there is nothing to report, even if a kill was just
    // needed.
    if (exitChecked_)
        return true;
    exitChecked_ = true;
    // The causes are checked in order: timeout, unprompted exit, crash, then nonzero status. The
    // first one found becomes the message.
    if (fault.isEmpty() && process_.exitStatus() != QProcess::NormalExit)
        fault = QStringLiteral("crashed");
    if (fault.isEmpty() && process_.exitCode() != 0)
        fault =
            QStringLiteral("exited with status %1 (a sanitizer report?)").arg(process_.exitCode());
    if (fault.isEmpty())
        return true;
    error_ = QStringLiteral("simulator %1; its stderr is in the test output").arg(fault);
    QXTEST_FAIL(error_);
    return false;
}

} // namespace qxtest
