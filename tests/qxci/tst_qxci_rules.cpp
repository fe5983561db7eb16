// The value rules that the tool and qxci share: the address tests with their
// messages, what a module itself refuses (checked against the simulated
// module's own rules), and the value tables, each row against the value it
// stands for.
#include "address_rules.h"
#include "qxci_sdk.h"
#include "value_tables.h"

#include "settings.h" // the simulated module's speed codes and line formats
#include "values.h"   // the simulated module's address rules

#include <QtTest>

#include <string>

using namespace qxrules;

namespace {

// Parses dotted text for the table rows and stops the whole run with qFatal when a row's text is
// not an address, so a typo in a case is reported at once instead of being compared as a wrong
// value.
uint32_t address(const char *text)
{
    auto v = parseDotted(text);
    if (!v)
        qFatal("not an address: %s", text);
    return *v;
}

// Maps a null error to an empty string, so a check that passes compares equal to the empty message
// that passing rows carry.
QString message(const char *error)
{
    return QString::fromLatin1(error ? error : "");
}

} // namespace

class TestQxciRules : public QObject
{
    Q_OBJECT

private slots:
    void addressTests_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: passes

        // The expected messages are the shared constants themselves, so rewording one changes tool
        // and test together.
        const QString bad = QString::fromLatin1(kInvalidAddress);
        const QString mask = QString::fromLatin1(kInvalidNetmask);
        const QString gw = QString::fromLatin1(kInvalidGateway);
        struct Case
        {
            const char *tag, *test, *text;
            QString message;
        };
        // In "host over 31 characters" the address is padded with blanks to 32 characters. In
        // "gateway no dots", "123" gets the gateway message, not the general one.
        const Case cases[] = {
            {"host plain", "host", "192.168.1.10", {}},
            {"host last part 0", "host", "192.168.1.0", bad},
            {"host last part 255", "host", "10.0.0.255", {}},
            {"host all ones", "host", "255.255.255.255", bad},
            {"host first part 0", "host", "0.0.0.1", {}},
            {"host two dots", "host", "192.168.1", bad},
            {"host four dots", "host", "1.2.3.4.5", bad},
            {"host part over 255", "host", "300.1.1.1", bad},
            {"host leading zero, never octal", "host", "010.0.0.1", bad},
            {"host blank inside", "host", "10.0. 0.1", bad},
            {"host sign", "host", "10.0.+0.1", bad},
            {"host empty part", "host", "10..0.1", bad},
            {"host over 31 characters", "host", "10.0.0.1                        ", bad},
            {"mask plain", "netmask", "255.255.255.0", {}},
            {"mask one bit", "netmask", "128.0.0.0", {}},
            {"mask 31 bits", "netmask", "255.255.255.254", {}},
            {"mask zero", "netmask", "0.0.0.0", mask},
            {"mask all ones", "netmask", "255.255.255.255", mask},
            {"mask two dots", "netmask", "255.255.0", bad},
            {"mask not contiguous", "netmask", "255.0.255.0", mask},
            {"mask hole at the bottom", "netmask", "255.255.255.253", mask},
            {"mask bits from the bottom", "netmask", "0.0.0.255", mask},
            {"mask leading zero", "netmask", "255.255.255.000", mask},
            {"gateway empty", "gateway", "", {}},
            {"gateway zero", "gateway", "0.0.0.0", {}},
            {"gateway two dots", "gateway", "192.168.1", bad},
            {"gateway last part 0", "gateway", "192.168.1.0", gw},
            {"gateway no dots", "gateway", "123", gw},
            {"gateway plain", "gateway", "192.168.1.1", {}},
        };
        for (const Case &c : cases)
            QTest::newRow(c.tag) << QString::fromLatin1(c.test) << QString::fromLatin1(c.text)
                                 << c.message;
    }

    void addressTests()
    {
        QFETCH(QString, test);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const std::string t = text.toStdString();
        // Any test name other than "host" or "netmask" runs the gateway check.
        AddressCheck c = test == "host"      ? checkHostAddress(t)
                         : test == "netmask" ? checkNetmask(t)
                                             : checkGateway(t);
        // The leading :: reaches the helper in the unnamed namespace, because the QFETCH above
        // declares a local QString that is also called message.
        QCOMPARE(::message(c.error), message);
        // An empty gateway passes but has no dotted value, so the value comparison is skipped for
        // empty text.
        if (c && !text.isEmpty())
            QCOMPARE(c.value, *parseDotted(t));
        // A mask that passes is one the module takes.
        if (test == "netmask" && c)
            QVERIFY(qxsim::isContiguousNetmask(c.value));
    }

    // Reads the parsed value byte by byte. The first byte in memory must be the first part of the
    // text and the last byte the last part, whatever the host's byte order.
    void dottedValueIsInNetworkOrder()
    {
        auto v = parseDotted("192.168.1.10");
        QVERIFY(v);
        const auto *b = reinterpret_cast<const uint8_t *>(&*v);
        QCOMPARE(int(b[0]), 192);
        QCOMPARE(int(b[3]), 10);
    }

    // What qxci refuses before a write is exactly what the module refuses
    // in the middle of it.
    void moduleRules_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("current"); // the module's address now
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("ipError");
        QTest::addColumn<QString>("gatewayError");

        const QString bad = QString::fromLatin1(kInvalidAddress);
        const QString gw = QString::fromLatin1(kInvalidGateway);
        struct Case
        {
            const char *tag, *ip, *current, *gateway;
            QString ipError, gatewayError;
        };
        // "loopback on loopback" passes because the module's current address is itself in 127/8.
        // "gateway is the old address" passes because the gateway is compared only with the new
        // address.
        const Case cases[] = {
            {"plain", "10.0.0.5", "10.0.0.9", "10.0.0.1", {}, {}},
            {"no gateway", "10.0.0.5", "10.0.0.9", "0.0.0.0", {}, {}},
            {"last unicast", "223.255.255.254", "10.0.0.9", "0.0.0.0", {}, {}},
            {"multicast", "224.0.0.1", "10.0.0.9", "0.0.0.0", bad, {}},
            {"multicast top", "239.255.255.255", "10.0.0.9", "0.0.0.0", bad, {}},
            {"reserved", "240.0.0.1", "10.0.0.9", "0.0.0.0", bad, {}},
            {"first part 0", "0.1.2.3", "10.0.0.9", "0.0.0.0", bad, {}},
            {"loopback", "127.0.0.5", "10.0.0.9", "0.0.0.0", bad, {}},
            {"loopback on loopback", "127.0.1.5", "127.0.0.10", "127.0.0.1", {}, {}},
            {"gateway is the address", "10.0.0.5", "10.0.0.9", "10.0.0.5", {}, gw},
            {"gateway is the old address", "10.0.0.5", "10.0.0.9", "10.0.0.9", {}, {}},
        };
        for (const Case &c : cases)
            QTest::newRow(c.tag) << c.ip << c.current << c.gateway << c.ipError << c.gatewayError;
    }

    void moduleRules()
    {
        QFETCH(QString, ip);
        QFETCH(QString, current);
        QFETCH(QString, gateway);
        QFETCH(QString, ipError);
        QFETCH(QString, gatewayError);
        const uint32_t a = address(qPrintable(ip)), c = address(qPrintable(current)),
                       g = address(qPrintable(gateway));
        // moduleGatewayError takes the gateway first and the new address second.
        QCOMPARE(message(moduleAddressError(a, c)), ipError);
        QCOMPARE(message(moduleGatewayError(g, a)), gatewayError);
        // The simulated module must accept an address exactly when qxci reports no address error,
        // so the two rule sets cannot drift apart.
        QCOMPARE(qxsim::isAcceptedModuleAddress(a, c), ipError.isEmpty());
    }

    // Each row's text names the value it sends: a row whose text and value
    // disagree would write another setting than the one the user picked.
    void rowsSendWhatTheyShow()
    {
        // Each row's index must equal its position in its table, so an index can stand for its
        // row.
        auto positions = [](ValueTable table) {
            for (size_t i = 0; i < table.size(); ++i)
                QCOMPARE(table[i].index, int(i));
        };
        // The flow control and interface tables are checked in both variants their argument gives.
        for (ValueTable t : {speedTable(), dataBitsTable(), stopBitsTable(), parityTable(),
                             flowControlTable(false), flowControlTable(true), interfaceTable(1),
                             interfaceTable(3), fifoTable(), ipConfigTable(), modeTable()})
            positions(t);

        // There is one speed row for each entry of the module's baud table.
        QCOMPARE(speedTable().size(), std::size(qxsim::kBaudTable));
        for (const ValueRow &row : speedTable()) {
            QCOMPARE(QByteArray(row.text), QByteArray::number(row.value));
            // speedCode maps a speed back to its row index. With the check below, this means the
            // index sent selects that same speed on the module.
            QCOMPARE(speedCode(row.value), std::optional<int32_t>(row.index));
            // The speed code selects this speed on the module.
            QCOMPARE(qxsim::kBaudTable[row.index], row.value);
        }
        for (const ValueRow &row : dataBitsTable()) {
            // Data bits values stay inside their mask and the text is the value plus 5: for
            // example, value 3 shows "8".
            QCOMPARE(row.value & ~uint32_t(kDataBitsMask), 0u);
            QCOMPARE(QByteArray(row.text), QByteArray::number(row.value + 5));
        }
        for (const ValueRow &row : stopBitsTable()) {
            QCOMPARE(row.value & ~uint32_t(kStopBitsMask), 0u);
            // A stop bits value of zero shows "1" and any other value shows "2".
            QCOMPARE(QByteArray(row.text), QByteArray(row.value ? "2" : "1"));
        }
        // Parity bits of a 16550 line control register: 0x08 enables it,
        // 0x10 makes it even, 0x20 sticks it (to 1 when odd: Mark).
        for (const ValueRow &row : parityTable()) {
            QCOMPARE(row.value & ~uint32_t(kParityMask), 0u);
            // For example, 0x38 has all three bits set and reads "Space", while 0x28 (enabled and
            // stuck, but not even) reads "Mark".
            const bool on = row.value & 0x08, even = row.value & 0x10, stick = row.value & 0x20;
            const char *name = !on     ? "None"
                               : stick ? (even ? "Space" : "Mark")
                                       : (even ? "Even" : "Odd");
            QCOMPARE(QByteArray(row.text), QByteArray(name));
            // Every parity value ORed with every data bits and stop bits value must form one line
            // format byte the simulated module takes.
            for (const ValueRow &data : dataBitsTable())
                for (const ValueRow &stop : stopBitsTable())
                    QVERIFY(qxsim::isValidLineFormat(uint8_t(row.value | data.value | stop.value)));
        }
        // The last port's flow control and the two-interface family are
        // subsets of the full tables, each value with the same text.
        auto subset = [](ValueTable part, ValueTable whole) {
            // rowOfValue returns null when the whole table lacks the value, which fails the
            // QVERIFY.
            for (const ValueRow &row : part) {
                const ValueRow *same = rowOfValue(whole, row.value);
                QVERIFY(same);
                QCOMPARE(QByteArray(same->text), QByteArray(row.text));
            }
        };
        subset(flowControlTable(true), flowControlTable(false));
        subset(interfaceTable(3), interfaceTable(1));
        // Each SDK address mode constant must map to the text shown for it.
        QCOMPARE(rowOfValue(ipConfigTable(), QXCI_IPCONFIG_STATIC)->text, "Static IP");
        QCOMPARE(rowOfValue(ipConfigTable(), QXCI_IPCONFIG_DHCP)->text, "DHCP");
        QCOMPARE(rowOfValue(ipConfigTable(), QXCI_IPCONFIG_DHCP_BOOTP)->text, "DHCP+BOOTP");
        QCOMPARE(rowOfValue(ipConfigTable(), QXCI_IPCONFIG_BOOTP)->text, "BOOTP");
    }

    // Shown text depends on the model id. Value 0 reads "Serial(TTL)" on kTtlModelId and "RS-232"
    // on model 0xC128.
    void portTablesFollowModelAndPort()
    {
        const ValueTable four = interfaceTable(1);
        QCOMPARE(shownText(*rowOfValue(four, 0), kTtlModelId), "Serial(TTL)");
        QCOMPARE(shownText(*rowOfValue(four, 0), 0xC128), "RS-232");
        QCOMPARE(shownText(*rowOfValue(four, 3), kTtlModelId), "RS-485(4W)");
        // rowOfText matches the text shown for the given model and ignores case, so "RS-232" is
        // not found for the TTL model, while "serial(ttl)" and "rs-485(2w)" are found.
        QVERIFY(!rowOfText(four, "RS-232", kTtlModelId));
        QCOMPARE(rowOfText(four, "serial(ttl)", kTtlModelId)->value, 0u);
        QCOMPARE(rowOfText(four, "rs-485(2w)", 0xC128)->value, 2u);
        // Interface table 3 has no row for value 0.
        QVERIFY(!rowOfValue(interfaceTable(3), 0));
        // The last port offers only None and software flow control.
        QVERIFY(rowOfText(flowControlTable(false), "HW FlowCtrl"));
        QVERIFY(!rowOfText(flowControlTable(true), "HW FlowCtrl"));
        QCOMPARE(rowOfText(flowControlTable(true), "SW FlowCtrl")->value, 2u);
        // A speed that is not in the table gives no code.
        QVERIFY(!speedCode(12345));
        // Port indexes count from zero, so with 2 ports, index 1 is the last port.
        QVERIFY(isLastPort(1, 2));
        QVERIFY(!isLastPort(0, 2));
    }
};

QTEST_GUILESS_MAIN(TestQxciRules)
#include "tst_qxci_rules.moc"
