#include "test_bed.h"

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
    script_ = env.value(QStringLiteral("QXTB_SCRIPT"));
    wsIp_ = QHostAddress(env.value(QStringLiteral("QXTB_WS_IP")));
    netmask_ = QHostAddress(env.value(QStringLiteral("QXTB_NETMASK")));
    localFirst_ = QHostAddress(env.value(QStringLiteral("QXTB_LOCAL_FIRST")));
    remoteFirst_ = QHostAddress(env.value(QStringLiteral("QXTB_REMOTE_FIRST")));
    available_ = !name_.isEmpty() && !ws_.isEmpty() && !nsLocal_.isEmpty() &&
                 !nsRemote_.isEmpty() && !script_.isEmpty() && !wsIp_.isNull() &&
                 !netmask_.isNull() && !localFirst_.isNull() && !remoteFirst_.isNull();
}

QString TestBed::moduleNamespace(Subnet subnet) const
{
    return subnet == Subnet::Local ? nsLocal_ : nsRemote_;
}

QHostAddress TestBed::moduleAddress(Subnet subnet, int index) const
{
    const QHostAddress &first = subnet == Subnet::Local ? localFirst_ : remoteFirst_;
    return QHostAddress(first.toIPv4Address() + quint32(index));
}

bool TestBed::impair(double lossPercent)
{
    if (lossPercent < 0 || lossPercent > 100) {
        lastError_ = QStringLiteral("loss %1 % is outside 0..100").arg(lossPercent);
        return false;
    }
    return runScript({QStringLiteral("impair"), name_, QStringLiteral("loss"),
                      QString::number(lossPercent, 'f', 2)});
}

bool TestBed::clear()
{
    return runScript({QStringLiteral("impair"), name_, QStringLiteral("clear")});
}

bool TestBed::runScript(const QStringList &args)
{
    if (!available_) {
        lastError_ = QStringLiteral("not inside a test bed (run through scripts/testbed run)");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(script_, args);
    if (!p.waitForFinished(kScriptTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        lastError_ = QStringLiteral("%1 %2: did not finish").arg(script_, args.join(' '));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        lastError_ = QStringLiteral("%1 %2 failed: %3")
                         .arg(script_, args.join(' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    lastError_.clear();
    return true;
}

} // namespace qxtest
