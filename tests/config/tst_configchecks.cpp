// The address tests and the serial value tables, as tables of cases.
#include "address_checks.h"
#include "serial_tables.h"

#include <QtTest>

#include <arpa/inet.h>

class TestConfigChecks : public QObject
{
    Q_OBJECT
private slots:
    void addressTests_data();
    void addressTests();
    void storedAddressValue();
    void serialTables_data();
    void serialTables();
};

void TestConfigChecks::addressTests_data()
{
    QTest::addColumn<QString>("test");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: passes

    const QString ip = QStringLiteral("Invalid IP address!");
    const QString mask = QStringLiteral("Invalid netmask!");
    const QString gw = QStringLiteral("Invalid gateway IP address!");
    // One row: its tag, which check runs, the text, and the expected message.
    struct Case
    {
        const char *tag, *test, *text;
        QString message;
    };
    const Case cases[] = {
        {"host plain", "host", "192.168.1.10", {}},
        {"host fourth octet 0", "host", "192.168.1.0", ip},
        {"host broadcast of a subnet", "host", "10.0.0.255", {}},
        {"host all ones", "host", "255.255.255.255", ip},
        {"host only the fourth octet counts", "host", "0.0.0.1", {}},
        {"host two dots", "host", "192.168.1", ip},
        {"host four dots", "host", "1.2.3.4.5", ip},
        {"host part over 255", "host", "300.1.1.1", ip},
        // Read as octal by the platform's conversion, another address
        // would be written than the one typed.
        {"host leading zero", "host", "010.0.0.1", ip},
        {"host empty", "host", "", ip},
        {"host blank inside", "host", "1.2.3. 4", ip},
        {"host 32 characters", "host", "1.2.3.4000000000000000000000000", ip},
        {"netmask plain", "netmask", "255.255.255.0", {}},
        {"netmask zero", "netmask", "0.0.0.0", mask},
        {"netmask all ones", "netmask", "255.255.255.255", mask},
        {"netmask two dots", "netmask", "255.255.0", ip},
        {"netmask not contiguous", "netmask", "255.0.255.0", mask},
        {"netmask hole at the bottom", "netmask", "255.255.255.253", mask},
        {"netmask not converting", "netmask", "255.255.255.x", mask},
        {"gateway empty", "gateway", "", {}},
        {"gateway zero", "gateway", "0.0.0.0", {}},
        {"gateway plain", "gateway", "192.168.1.1", {}},
        {"gateway two dots", "gateway", "192.168.1", ip},
        {"gateway fourth octet 0", "gateway", "192.168.1.0", gw},
        {"gateway no dots", "gateway", "17", gw},
        {"gateway all ones", "gateway", "255.255.255.255", gw},
        {"gateway leading zero", "gateway", "192.168.1.01", gw},
    };
    // The row that follows gives fromLatin1 an explicit length of 10, so the QString keeps the NUL
    // and ".9" rather than ending at the NUL.
    for (const Case &c : cases)
        QTest::newRow(c.tag) << QString::fromLatin1(c.test) << QString::fromLatin1(c.text)
                             << c.message;
    // A NUL inside the text ends nothing: the whole text is looked at.
    QTest::newRow("host NUL then junk") << "host" << QString::fromLatin1("1.2.3.4\0.9", 10) << ip;
}

void TestConfigChecks::addressTests()
{
    QFETCH(QString, test);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // Each check returns its message, or null when the text passes; null becomes an empty QString
    // to match an empty message column.
    const char *result = test == "host"      ? IsValidHostAddress(text)
                         : test == "netmask" ? IsValidNetmask(text)
                                             : IsValidGateway(text);
    QCOMPARE(result ? QString::fromLatin1(result) : QString(), message);
}

void TestConfigChecks::storedAddressValue()
{
    // A stored value is what inet_addr gives for the same text, in network byte order.
    QCOMPARE(addressValue(QStringLiteral("192.168.1.20")),
             std::optional<uint32_t>(inet_addr("192.168.1.20")));
    // An empty text is stored as 0, not refused.
    QCOMPARE(addressValue(QString()), std::optional<uint32_t>(0u));
    QCOMPARE(addressValue(QStringLiteral("010.0.0.1")), std::nullopt);
    // The "own(reached)" form the dialog shows for a module reached at another address is no
    // single address.
    QCOMPARE(addressValue(QStringLiteral("10.0.0.5(192.168.1.20)")), std::nullopt);
    // Every dot counts, a trailing one too.
    QCOMPARE(CountDots(QStringLiteral("1.2.3.4.")), 4);
}

void TestConfigChecks::serialTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("index"); // -1: no row
    QTest::addColumn<QString>("text");
    // The model id goes to rowText, since some labels differ by model.
    QTest::addColumn<int>("model");

    // The index is the row's place in its table: 50 is row 0, 9600 row 12, 230400 row 17, and
    // 14400 has no row.
    QTest::newRow("speed 50") << "speed" << 50u << 0 << "50" << 0xC128;
    QTest::newRow("speed 9600") << "speed" << 9600u << 12 << "9600" << 0xC128;
    QTest::newRow("speed 230400") << "speed" << 230400u << 17 << "230400" << 0xC128;
    QTest::newRow("speed 14400 absent") << "speed" << 14400u << -1 << "" << 0xC128;
    // Parity values are bits of the line-format byte: even 0x18, odd 0x08, space 0x38; 0x10
    // matches no row.
    QTest::newRow("parity even") << "parity" << 0x18u << 1 << "Even" << 0xC128;
    QTest::newRow("parity odd") << "parity" << 0x08u << 2 << "Odd" << 0xC128;
    QTest::newRow("parity space") << "parity" << 0x38u << 4 << "Space" << 0xC128;
    QTest::newRow("parity 0x10 absent") << "parity" << 0x10u << -1 << "" << 0xC128;
    QTest::newRow("stop bits 2") << "stop" << 4u << 1 << "2" << 0xC128;
    QTest::newRow("flow DTR/DSR") << "flow" << 3u << 3 << "DTR/DSR FlowCtrl" << 0xC128;
    // The last port's flow table holds SW (2) at row 1 and has no row for HW (1) or DTR/DSR (3).
    QTest::newRow("last port SW") << "lastflow" << 2u << 1 << "SW FlowCtrl" << 0xC128;
    QTest::newRow("last port HW absent") << "lastflow" << 1u << -1 << "" << 0xC128;
    QTest::newRow("last port DTR/DSR absent") << "lastflow" << 3u << -1 << "" << 0xC128;
    QTest::newRow("RS-232") << "four" << 0u << 0 << "RS-232" << 0xC128;
    // The same value 0 reads RS-232 for model 0xC128 and Serial(TTL) for 0xC109.
    QTest::newRow("TTL model") << "four" << 0u << 0 << "Serial(TTL)" << 0xC109;
    QTest::newRow("TTL model RS-485") << "four" << 3u << 3 << "RS-485(4W)" << 0xC109;
    // interfaces(3) has no row for value 0, so RS-485(2W), value 2, sits at row 1.
    QTest::newRow("two-interface family") << "two" << 2u << 1 << "RS-485(2W)" << 0xC128;
    QTest::newRow("two-interface family, no RS-232") << "two" << 0u << -1 << "" << 0xC128;
}

void TestConfigChecks::serialTables()
{
    QFETCH(QString, table);
    QFETCH(uint, value);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, model);
    const SerialTable t = table == "speed"      ? SerialTables::speed()
                          : table == "parity"   ? SerialTables::parity()
                          : table == "stop"     ? SerialTables::stopBits()
                          : table == "flow"     ? SerialTables::flowControl(false)
                          : table == "lastflow" ? SerialTables::flowControl(true)
                          : table == "four"     ? SerialTables::interfaces(1)
                                                : SerialTables::interfaces(3);
    // A value no row holds gives null, compared as -1.
    const SerialValueRow *row = rowOfValue(t, value);
    QCOMPARE(row ? row->index : -1, index);
    if (row) {
        QCOMPARE(rowText(*row, uint16_t(model)), text);
        // Looking the row up by its index must give back the same row object.
        QCOMPARE(rowAt(t, index), row);
    }
    if (table == "speed")
        QCOMPARE(speedCode(value).value_or(-1), index);
}

QTEST_GUILESS_MAIN(TestConfigChecks)
#include "tst_configchecks.moc"
