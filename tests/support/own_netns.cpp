/*
 * Gives a test a network namespace of its own, runs the ip command with a time limit, parses its
 * JSON output, and lowers CAP_NET_ADMIN for a scope through raw capget and capset calls.
 * enterOwnNetworkNamespace relies on runIp to bring loopback up, and ipJson wraps runIp with -j.
 */
#include "own_netns.h"

#include <QJsonDocument>
#include <QProcess>

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxtest {

namespace {

constexpr int kIpTimeoutMs = 10000;

bool capabilities(bool set, __user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0; // the calling thread
    const long rc = set ? syscall(SYS_capset, &header, data) : syscall(SYS_capget, &header, data);
    return rc == 0;
}

bool setNetAdminEffective(bool on)
{
    __user_cap_data_struct data[2]{};
    // The current sets are read first, so the write below changes only the one effective bit and
    // leaves the permitted and inheritable sets as they were.
    if (!capabilities(false, data))
        return false;
    // The capability number divided by 32 picks the data word, and the remainder picks the bit
    // within it.
    const unsigned bit = 1u << (CAP_NET_ADMIN % 32);
    auto &word = data[CAP_NET_ADMIN / 32];
    if (on)
        word.effective |= bit;
    else
        word.effective &= ~bit;
    return capabilities(true, data);
}

} // namespace

bool enterOwnNetworkNamespace(QString &error)
{
    if (unshare(CLONE_NEWNET) != 0) {
        error = QStringLiteral("cannot make a network namespace of its own (needs root): %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A fresh namespace starts with loopback down.
    return runIp(
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        error);
}

bool runIp(const QStringList &args, QString &error, QByteArray *output)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    if (!ip.waitForFinished(kIpTimeoutMs) || ip.exitStatus() != QProcess::NormalExit ||
        ip.exitCode() != 0) {
        // After a timeout the process is still running, so it is killed and reaped before the
        // QProcess is destroyed.
        if (ip.state() != QProcess::NotRunning) {
            ip.kill();
            ip.waitForFinished(kIpTimeoutMs);
        }
        error = QStringLiteral("ip %1: %2")
                    .arg(args.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
        return false;
    }
    if (output != nullptr)
        *output = ip.readAllStandardOutput();
    return true;
}

QJsonArray ipJson(const QStringList &args)
{
    QString error;
    QByteArray out;
    if (!runIp(QStringList{QStringLiteral("-j")} + args, error, &out))
        return {};
    return QJsonDocument::fromJson(out).array();
}

// ok_ records whether the drop worked; the destructor adds the bit back only then.
WithoutNetAdmin::WithoutNetAdmin() : ok_(setNetAdminEffective(false)) {}

WithoutNetAdmin::~WithoutNetAdmin()
{
    if (ok_)
        setNetAdminEffective(true);
}

} // namespace qxtest
