/*
 * Describes the surrounding test bed from QXTB_* environment variables and drives it through the
 * bed's control script. The constructor reads names, namespaces and addresses once. It sets
 * available_ only when all of them are present. The query methods derive namespaces and module
 * addresses from those values. impair(), clear(), droppedPackets() and secondAdapter() each run
 * the script once through runScript(), which records failures in lastError_.
 */
#include "test_bed.h"

#include "test_failure.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace qxtest {

namespace {

constexpr int kScriptTimeoutMs = 15000;

} // namespace

TestBed::TestBed()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    name_ = env.value(QStringLiteral("QXTB_NAME"));
    ws_ = env.value(QStringLiteral("QXTB_WS"));
    nsLocal_ = env.value(QStringLiteral("QXTB_NS_LOCAL"));
    nsRemote_ = env.value(QStringLiteral("QXTB_NS_REMOTE"));
    nsRouted_ = env.value(QStringLiteral("QXTB_NS_ROUTED"));
    script_ = env.value(QStringLiteral("QXTB_SCRIPT"));
    wsIp_ = QHostAddress(env.value(QStringLiteral("QXTB_WS_IP")));
    wsIp2_ = QHostAddress(env.value(QStringLiteral("QXTB_WS_IP2")));
    netmask_ = QHostAddress(env.value(QStringLiteral("QXTB_NETMASK")));
    localFirst_ = QHostAddress(env.value(QStringLiteral("QXTB_LOCAL_FIRST")));
    remoteFirst_ = QHostAddress(env.value(QStringLiteral("QXTB_REMOTE_FIRST")));
    routedFirst_ = QHostAddress(env.value(QStringLiteral("QXTB_ROUTED_FIRST")));
    routedGateway_ = QHostAddress(env.value(QStringLiteral("QXTB_ROUTED_GATEWAY")));
    // An address variable that is unset or does not parse gives a null QHostAddress, so it counts
    // as missing.
    available_ = !name_.isEmpty() && !ws_.isEmpty() && !nsLocal_.isEmpty() &&
                 !nsRemote_.isEmpty() && !nsRouted_.isEmpty() && !script_.isEmpty() &&
                 !wsIp_.isNull() && !wsIp2_.isNull() && !netmask_.isNull() &&
                 !localFirst_.isNull() && !remoteFirst_.isNull() && !routedFirst_.isNull() &&
                 !routedGateway_.isNull();
}

QString TestBed::moduleNamespace(Subnet subnet) const
{
    // Routed, and any value outside the listed enumerators, falls through to nsRouted_.
    switch (subnet) {
    case Subnet::Local:
        return nsLocal_;
    case Subnet::Remote:
        return nsRemote_;
    case Subnet::Routed:
        break;
    }
    return nsRouted_;
}

QHostAddress TestBed::moduleAddress(Subnet subnet, int index) const
{
    const QHostAddress &first = subnet == Subnet::Local    ? localFirst_
                                : subnet == Subnet::Remote ? remoteFirst_
                                                           : routedFirst_;
    // Adds index to the subnet's first address as a 32-bit IPv4 number. A first address ending in
    // .10 with index 3 gives one ending in .13, and a carry moves into the next octet.
    return QHostAddress(first.toIPv4Address() + quint32(index));
}

bool TestBed::impair(double lossPercent)
{
    // Outside 0..100 the script is not run at all.
    if (lossPercent < 0 || lossPercent > 100) {
        lastError_ = QStringLiteral("loss %1 % is outside 0..100").arg(lossPercent);
        return false;
    }
    // Passed with two decimals, so 2.5 becomes "2.50".
    return runScript({QStringLiteral("impair"), name_, QStringLiteral("loss"),
                      QString::number(lossPercent, 'f', 2)});
}

bool TestBed::clear()
{
    return runScript({QStringLiteral("impair"), name_, QStringLiteral("clear")});
}

qint64 TestBed::droppedPackets()
{
    QByteArray out;
    bool ok = runScript({QStringLiteral("impair"), name_, QStringLiteral("count")}, &out);
    // A failed run, or output that does not parse as an integer, leaves ok false and gives -1.
    const qint64 count = ok ? out.trimmed().toLongLong(&ok) : -1;
    if (!ok) {
        // lastError_ is empty here when the run worked but parsing failed, so the message then
        // shows only the raw output.
        lastError_ = QStringLiteral("no count of dropped packets: %1%2")
                         .arg(lastError_, QString::fromLocal8Bit(out));
        QXTEST_FAIL(lastError_);
        return -1;
    }
    return count;
}

bool TestBed::secondAdapter(bool on)
{
    return runScript(
        {QStringLiteral("adapter"), name_, on ? QStringLiteral("on") : QStringLiteral("off")});
}

bool TestBed::runScript(const QStringList &args, QByteArray *output)
{
    if (!available_) {
        lastError_ = QStringLiteral("not inside a test bed (run through scripts/testbed run)");
        return false;
    }
    QProcess p;
    // Without an output buffer, both streams are merged for the error message. With one, they stay
    // apart so stdout holds only the script's output.
    if (!output)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(script_, args);
    // Bounded at 15 seconds; a script that hangs is killed and briefly reaped.
    if (!p.waitForFinished(kScriptTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        lastError_ = QStringLiteral("%1 %2: did not finish").arg(script_, args.join(' '));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        lastError_ = QStringLiteral("%1 %2 failed: %3%4")
                         .arg(script_, args.join(' '), QString::fromLocal8Bit(p.readAll()),
                              QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    // Cleared on success, so lastError_ describes the latest script run.
    lastError_.clear();
    return true;
}

} // namespace qxtest
