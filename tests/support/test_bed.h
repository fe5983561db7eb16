// The network test bed a TESTBED test runs in (scripts/testbed run): a
// workstation namespace, where the test runs, and two module namespaces on
// one bridge, one on the workstation's subnet and one on another subnet.
#pragma once

#include <QHostAddress>
#include <QString>

namespace qxtest {

enum class Subnet { Local, Remote };

class TestBed final
{
public:
    // Reads the QXTB_* variables that scripts/testbed exports.
    TestBed();

    // True when every variable is there: the test runs inside a test bed.
    bool available() const { return available_; }

    QString name() const { return name_; }
    QString workstationNamespace() const { return ws_; }
    QString moduleNamespace(Subnet subnet) const;
    QHostAddress workstationAddress() const { return wsIp_; }
    QHostAddress netmask() const { return netmask_; }
    // Address of module `index` of a simulator started with the subnet's first
    // address (SimProcess::startOnTestBed does that).
    QHostAddress moduleAddress(Subnet subnet, int index = 0) const;
    // The workstation's interface on the bridge.
    static QString workstationInterface() { return QStringLiteral("eth0"); }

    // Drops lossPercent % (0..100) of UDP packets each way at the workstation.
    bool impair(double lossPercent);
    bool clear();
    QString lastError() const { return lastError_; }

private:
    bool runScript(const QStringList &args);

    bool available_ = false;
    QString name_, ws_, nsLocal_, nsRemote_, script_;
    QHostAddress wsIp_, netmask_, localFirst_, remoteFirst_;
    QString lastError_;
};

} // namespace qxtest
