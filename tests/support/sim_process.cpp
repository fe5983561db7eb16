#include "sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace qxtest {

namespace {

constexpr int kKillWaitMs = 3000;

QString ipCommand()
{
    QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty())
        ip = QStandardPaths::findExecutable(QStringLiteral("ip"),
                                            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return ip;
}

} // namespace

SimProcess::SimProcess() : dir_(QDir::tempPath() + QStringLiteral("/qxsim-XXXXXX"))
{
    // The simulator's diagnostics land in the test's own output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

    QDeadlineTimer deadline(readyTimeoutMs);
    while (!deadline.hasExpired()) {
        while (process_.canReadLine()) {
            if (process_.readLine().trimmed() == "ready")
                return true;
        }
        if (process_.state() == QProcess::NotRunning)
            break;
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
    // Modules on both subnets of one test bed must not share MAC addresses:
    // a client tells modules apart by MAC.
    if (subnet == Subnet::Remote && !extra.contains(QStringLiteral("--first-mac")))
        args << QStringLiteral("--first-mac") << QStringLiteral("02:51:58:01:00:01");
    return start(args + extra, bed.moduleNamespace(subnet));
}

void SimProcess::stop(int graceMs)
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(graceMs)) {
        process_.kill();
        process_.waitForFinished(kKillWaitMs);
    }
}

} // namespace qxtest
