// The network test bed a TESTBED test runs in (scripts/testbed run): a
// workstation namespace, where the test runs, two module namespaces on one
// bridge, one on the workstation's subnet and one on another subnet, and a
// third behind a router on the same bridge.
#pragma once

#include <QHostAddress>
#include <QString>

namespace qxtest {

// Local: the workstation's subnet; Remote: another subnet on the same wire;
// Routed: a subnet behind a router.
enum class Subnet { Local, Remote, Routed };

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
    // The address of the workstation's second adapter (see secondAdapter()).
    QHostAddress secondWorkstationAddress() const { return wsIp2_; }
    QHostAddress netmask() const { return netmask_; }
    // The router's address on the routed subnet, the modules' gateway there.
    QHostAddress routedGateway() const { return routedGateway_; }
    // Address of module `index` of a simulator started with the subnet's first
    // address (SimProcess::startOnTestBed does that).
    QHostAddress moduleAddress(Subnet subnet, int index = 0) const;
    // The workstation's interface on the bridge.
    static QString workstationInterface() { return QStringLiteral("eth0"); }

    // Drops lossPercent % (0..100) of UDP packets each way at the workstation.
    bool impair(double lossPercent);
    bool clear();
    // UDP packets the impairment dropped since it was last set; -1 (and a
    // failure of the running test) when that cannot be read.
    qint64 droppedPackets();
    // Brings the workstation's second adapter on the same bridge up (with
    // secondWorkstationAddress(), another subnet) or down.
    bool secondAdapter(bool on);
    QString lastError() const { return lastError_; }

private:
    bool runScript(const QStringList &args, QByteArray *output = nullptr);

    bool available_ = false;
    QString name_, ws_, nsLocal_, nsRemote_, nsRouted_, script_;
    QHostAddress wsIp_, wsIp2_, netmask_, localFirst_, remoteFirst_, routedFirst_, routedGateway_;
    QString lastError_;
};

} // namespace qxtest
