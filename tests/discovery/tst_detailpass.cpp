// Reading a module with several network interfaces: a failing interface is
// reported and the next one is still read.
#include "detail_pass.h"
#include "error_report.h"
#include "fake_device_sdk.h"
#include "fixed_text.h"

#include <QTest>

#include <arpa/inet.h>

namespace {

// A model whose values make readModule read two network interfaces and two serial ports, as the
// assertions below expect.
constexpr ModelInfo kTwoInterfaces{0xC128, "QX-TWIN", 2, 2, 1};

// Formats logged calls as op(arg), matching the strings in the data rows.
QStringList callsOf(const FakeDeviceSdk &sdk, uint32_t handle)
{
    QStringList out;
    for (const auto &call : sdk.callsOn(handle))
        out << QStringLiteral("%1(%2)").arg(QString::fromStdString(call.op)).arg(call.arg);
    return out;
}

} // namespace

class TestDetailPass : public QObject
{
    Q_OBJECT
private slots:
    void severalInterfaces_data();
    void severalInterfaces();
};

void TestDetailPass::severalInterfaces_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("ifNumber");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("interfaceCalls");

    // Report template: %1 takes the step text, followed directly by the -2 code and its message.
    const QString failed = QStringLiteral("IP: 10.0.0.1\n%1-2\nThe TCP communication during "
                                          "configuration has problem. (code: -2)\nThe possible "
                                          "reasons are\n- IP conflict\n- Incorrect netmask\n- "
                                          "Default gateway.");
    // An empty op injects no failure, so both interfaces are read in full.
    QTest::newRow("every interface reads")
        << QString() << 0 << QStringList{}
        << QStringList{"GetIPConfig(1)", "GetIPLocation(1)", "GetIPConfig(2)", "GetIPLocation(2)"};
    // The failed IPConfig on interface 1 skips its IPLocation. Interface 2 is still read.
    QTest::newRow("first interface's IP config fails, second still read")
        << "GetIPConfig" << 1 << QStringList{failed.arg("Get IPConfig fail! Error code:")}
        << QStringList{"GetIPConfig(1)", "GetIPConfig(2)", "GetIPLocation(2)"};
    // The last per-interface call fails, so the call list is the same as the clean run but a
    // report is made.
    QTest::newRow("second interface's IP location fails")
        << "GetIPLocation" << 2 << QStringList{failed.arg("Get IP location fail! Error code:")}
        << QStringList{"GetIPConfig(1)", "GetIPLocation(1)", "GetIPConfig(2)", "GetIPLocation(2)"};
}

void TestDetailPass::severalInterfaces()
{
    QFETCH(QString, op);
    QFETCH(int, ifNumber);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, interfaceCalls);

    FakeDeviceSdk sdk;
    FakeModule module = FakeDeviceSdk::makeModule(0);
    // Two IfConfig records: interface 1 with a zero gateway, interface 2 with its own gateway.
    module.ifConfigs = {IfConfigRecord{1, 1, inet_addr("10.0.0.1"), inet_addr("255.255.0.0"), 0},
                        IfConfigRecord{2, 0, inet_addr("172.16.3.4"), inet_addr("255.255.255.0"),
                                       inet_addr("172.16.3.1")}};
    // Gives interface 2 the same per-interface data as interface 1, so the fake can answer its
    // calls.
    module.interfaces[2] = module.interfaces[1];
    const int index = sdk.addModule(module);
    // The failure applies only to calls carrying ifNumber.
    if (!op.isEmpty())
        sdk.fail(index, op.toStdString(), -2, ifNumber);

    // Only the fields the detail pass needs are set here: the reply and the programmable flag.
    DeviceEntry entry;
    entry.reply = module.reply;
    entry.programmable = true;
    QStringList shown;
    // readModule reports each failure through the callback, passing the entry, the step text and
    // the status. It returns false if any step failed.
    const bool accepted =
        readModule(sdk, entry, kTwoInterfaces,
                   [&](const DeviceEntry &failing, const char *step, int32_t status) {
                       shown << errorTextWithAddress(failing.reply.ip, step, status);
                   });

    QCOMPARE(shown, reports);
    QCOMPARE(accepted, reports.isEmpty());
    QCOMPARE(entry.failed, !reports.isEmpty());

    QStringList perInterface;
    // "GetIP(" keeps GetIPConfig and GetIPLocation out of that match. Including GetIP, GetNetmask
    // and GetGateway in the filter shows that this model never makes those calls.
    for (const QString &call : callsOf(sdk, FakeDeviceSdk::handleOf(index)))
        if (call.startsWith("GetIPConfig") || call.startsWith("GetIPLocation") ||
            call.startsWith("GetIP(") || call.startsWith("GetNetmask") ||
            call.startsWith("GetGateway"))
            perInterface << call;
    QCOMPARE(perInterface, interfaceCalls);
    // The serial ports are read whatever an interface did.
    QCOMPARE(sdk.count("GetSerialInterface"), 2);

    // Addresses come from the IfConfig records; a 0.0.0.0 gateway is spelled out here.
    QCOMPARE(entry.ifCount, 2);
    QCOMPARE(entry.addresses.size(), size_t(2));
    QCOMPARE(fixedText(entry.addresses[0].ipText), QStringLiteral("10.0.0.1"));
    QCOMPARE(fixedText(entry.addresses[0].netmaskText), QStringLiteral("255.255.0.0"));
    QCOMPARE(fixedText(entry.addresses[0].gatewayText), QStringLiteral("0.0.0.0"));
    QCOMPARE(fixedText(entry.addresses[1].gatewayText), QStringLiteral("172.16.3.1"));
    QCOMPARE(entry.addresses[1].ip, inet_addr("172.16.3.4"));
}

QTEST_MAIN(TestDetailPass)
#include "tst_detailpass.moc"
