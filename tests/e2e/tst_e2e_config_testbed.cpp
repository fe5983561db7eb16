// Configuration end to end on the test bed: a module on the workstation's
// wire but in another subnet (reached by MAC, directFlag 0) is configured
// like any other, and the search after its restart shows the new settings;
// one set to DHCP is still found where it was.
#include "config_tool.h"
#include "sim_process.h"
#include "test_bed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace e2e;

class TestE2eConfigTestBed : public QObject
{
    Q_OBJECT

private slots:
    void moduleOnAnotherSubnet()
    {
        const qxtest::TestBed bed;
        QVERIFY2(bed.available(), "not inside a test bed (scripts/testbed run)");
        qxtest::SimProcess remote;
        QVERIFY2(remote.startOnTestBed(bed, qxtest::Subnet::Remote, 2,
                                       {"--restart-delay-ms", "300", "--model", "0xC118"}),
                 qPrintable(remote.error()));
        const QString first = bed.moduleAddress(qxtest::Subnet::Remote, 0).toString();
        const QString second = bed.moduleAddress(qxtest::Subnet::Remote, 1).toString();

        Tool tool;
        tool.search();
        QCOMPARE(tool.list->topLevelItemCount(), 2);
        const int32_t entry = DeviceListView::entryIndex(*tool.list->topLevelItem(0));
        QCOMPARE(tool.window.deviceTable().devices[size_t(entry)].reply.directFlag, uint16_t(0));

        tool.configure({first, second}, [](QDialog &d) {
            tick(d, "ServerChkBox");
            type(d, "Servername", QStringLiteral("Faraway"));
            pick(d, "ModeSelectBox", 1);
            tick(d, "SerialChkBox");
            control<QTreeWidget>(d, "CfgListView")->topLevelItem(0)->setSelected(true);
            pick(d, "Speed", 14); // 38400
            pick(d, "Fifo", 0);
            control<QPushButton>(d, "BitBtn1")->click();
        });
        QCOMPARE(tool.prompts.texts().join("|"), QString());
        QCOMPARE(tool.namesByIp(),
                 (QMap<QString, QString>{{first, "Faraway"}, {second, "Faraway"}}));
        for (int i = 0; i < 2; ++i) {
            const QJsonObject m = remote.control().module(i);
            QCOMPARE(m.value("envMode").toInt(), 1);
            const QJsonObject port1 = m.value("ports").toArray().at(0).toObject();
            QCOMPARE(port1.value("baud").toInt(), 38400);
            QCOMPARE(port1.value("fifo").toInt(), 0);
            QCOMPARE(m.value("ports").toArray().at(1).toObject().value("baud").toInt(), 9600);
        }

        // Set to DHCP, the module keeps answering where the workstation
        // reaches it.
        tool.configure({second}, [](QDialog &d) {
            tick(d, "EtherCheckBox");
            pick(d, "IPconfigComboBox", 1);
            control<QPushButton>(d, "BitBtn1")->click();
        });
        QCOMPARE(tool.prompts.texts().join("|"), QString());
        QCOMPARE(tool.namesByIp().value(second), QStringLiteral("Faraway"));
        QCOMPARE(remote.control().module(1).value("ipConfig").toInt(), 1);
        QCOMPARE(remote.control().module(1).value("restarts").toInt(), 2);
    }
};

QTEST_MAIN(TestE2eConfigTestBed)
#include "tst_e2e_config_testbed.moc"
