// qxci's rules for settings without a module: the address tests with their
// messages, and the value tables a port offers.
#include "address_rules.h"
#include "value_tables.h"

#include <QtTest>

using namespace qxcli;

class TestQxciRules : public QObject
{
    Q_OBJECT

private slots:
    void addressTests_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: passes

        const QString bad = QStringLiteral("Invalid IP address!");
        QTest::newRow("host plain") << "host"
                                    << "192.168.1.10"
                                    << "";
        QTest::newRow("host last part 0") << "host"
                                          << "192.168.1.0" << bad;
        QTest::newRow("host last part 255") << "host"
                                            << "10.0.0.255"
                                            << "";
        QTest::newRow("host all ones") << "host"
                                       << "255.255.255.255" << bad;
        QTest::newRow("host first part 0") << "host"
                                           << "0.0.0.1"
                                           << "";
        QTest::newRow("host two dots") << "host"
                                       << "192.168.1" << bad;
        QTest::newRow("host four dots") << "host"
                                        << "1.2.3.4.5" << bad;
        QTest::newRow("host part over 255") << "host"
                                            << "300.1.1.1" << bad;
        QTest::newRow("host leading zero, never octal") << "host"
                                                        << "010.0.0.1" << bad;
        QTest::newRow("host blank inside") << "host"
                                           << "10.0. 0.1" << bad;
        QTest::newRow("host sign") << "host"
                                   << "10.0.+0.1" << bad;
        QTest::newRow("host empty part") << "host"
                                         << "10..0.1" << bad;
        QTest::newRow("host over 31 characters")
            << "host"
            << "10.0.0.1" + QString(24, QLatin1Char(' ')) << bad;
        QTest::newRow("mask plain") << "netmask"
                                    << "255.255.255.0"
                                    << "";
        QTest::newRow("mask zero") << "netmask"
                                   << "0.0.0.0"
                                   << "Invalid netmask!";
        QTest::newRow("mask all ones") << "netmask"
                                       << "255.255.255.255"
                                       << "Invalid netmask!";
        QTest::newRow("mask two dots") << "netmask"
                                       << "255.255.0" << bad;
        QTest::newRow("mask not contiguous") << "netmask"
                                             << "255.0.255.0"
                                             << "";
        QTest::newRow("mask leading zero") << "netmask"
                                           << "255.255.255.000"
                                           << "Invalid netmask!";
        QTest::newRow("gateway empty") << "gateway"
                                       << ""
                                       << "";
        QTest::newRow("gateway zero") << "gateway"
                                      << "0.0.0.0"
                                      << "";
        QTest::newRow("gateway two dots") << "gateway"
                                          << "192.168.1" << bad;
        QTest::newRow("gateway last part 0") << "gateway"
                                             << "192.168.1.0"
                                             << "Invalid gateway IP address!";
        QTest::newRow("gateway no dots") << "gateway"
                                         << "123"
                                         << "Invalid gateway IP address!";
        QTest::newRow("gateway plain") << "gateway"
                                       << "192.168.1.1"
                                       << "";
    }

    void addressTests()
    {
        QFETCH(QString, test);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const std::string t = text.toStdString();
        AddressCheck c = test == "host"      ? checkHostAddress(t)
                         : test == "netmask" ? checkNetmask(t)
                                             : checkGateway(t);
        QCOMPARE(QString::fromLatin1(c.error ? c.error : ""), message);
        if (c && !text.isEmpty())
            QCOMPARE(c.value, *parseDotted(t));
    }

    void dottedValueIsInNetworkOrder()
    {
        auto v = parseDotted("192.168.1.10");
        QVERIFY(v);
        const auto *b = reinterpret_cast<const uint8_t *>(&*v);
        QCOMPARE(int(b[0]), 192);
        QCOMPARE(int(b[3]), 10);
    }

    void portTablesFollowModelAndPort()
    {
        const ModelRow *ttl = findModel(uint16_t(0xC109));
        const ModelRow *plain = findModel(std::string_view("qx-7320a-p"));
        QVERIFY(ttl && plain);
        QCOMPARE(rowOfValue(interfaceTable(*ttl), 0)->text, "Serial(TTL)");
        QVERIFY(!rowOfText(interfaceTable(*ttl), "RS-232"));
        QCOMPARE(rowOfText(interfaceTable(*plain), "rs-485(2w)")->value, 2u);
        // The last port offers only None and software flow control.
        QVERIFY(rowOfText(flowControlTable(false), "HW FlowCtrl"));
        QVERIFY(!rowOfText(flowControlTable(true), "HW FlowCtrl"));
        QCOMPARE(rowOfText(flowControlTable(true), "SW FlowCtrl")->value, 2u);
        QCOMPARE(*speedCode(50), 0);
        QCOMPARE(*speedCode(230400), 17);
        QVERIFY(!speedCode(12345));
        QCOMPARE(rowOfText(parityTable(), "Mark")->value, 0x28u);
    }
};

QTEST_GUILESS_MAIN(TestQxciRules)
#include "tst_qxci_rules.moc"
