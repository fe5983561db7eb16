// What a module's row in the main list shows.
#include "device_row_texts.h"
#include "fixed_text.h"

#include <QTest>

#include <arpa/inet.h>
#include <cstring>

// Registering the type lets DeviceEntry be a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(DeviceEntry)

namespace {

// A module as a search leaves it: one interface, answered on its own address.
DeviceEntry sampleEntry()
{
    DeviceEntry e;
    e.reply.apId = 0x1001;
    e.reply.modelId = 0xC128;
    e.reply.ip = inet_addr("10.0.0.7");
    e.reply.ifAddress = e.reply.ip;
    // The MAC is shown as lower-case hex pairs joined by colons: "02:51:58:00:0a:ff".
    const uint8_t mac[6] = {0x02, 0x51, 0x58, 0x00, 0x0a, 0xff};
    std::memcpy(e.reply.mac, mac, sizeof mac);
    e.programmable = true;
    setFixedText(e.modelName, "QX-7320A-P");
    setFixedText(e.moduleName, "Pump hall");
    e.ifCount = 1;
    InterfaceAddress address{};
    address.ip = e.reply.ip;
    address.netmask = inet_addr("255.255.255.0");
    setFixedText(address.ipText, "10.0.0.7");
    setFixedText(address.netmaskText, "255.255.255.0");
    e.addresses = {address};
    ApInfo ap{};
    setFixedText(ap.name, "demo.exe");
    // This shows as "1.a": the top byte is 1 and the next is 0x0a in lower-case hex.
    ap.version = 0x010A0000;
    e.apInfo = ap;
    e.kernelInfo = KernelInfo{0x02010000, 0, 1001, 0};
    // Mode 1 shows "Developing" in column 10.
    e.envMode = 1;
    return e;
}

} // namespace

class TestDeviceRowTexts : public QObject
{
    Q_OBJECT
private slots:
    void wholeRow_data();
    void wholeRow();
    void cell_data();
    void cell();
};

void TestDeviceRowTexts::wholeRow_data()
{
    QTest::addColumn<DeviceEntry>("entry");
    QTest::addColumn<QStringList>("expected");

    // The expected texts are columns 0 to 10 in order.
    QTest::newRow("interface answered on its own address")
        << sampleEntry()
        << QStringList{"QX-7320A-P",        "Pump hall", "10.0.0.7",  "255.255.255.0",
                       "demo.exe",          "0x1001",    "1.a",       "2.1",
                       "02:51:58:00:0a:ff", "1001",      "Developing"};
    // No interface has the answering address: the two address cells stay
    // empty and every other cell keeps its column.
    DeviceEntry unmatched = sampleEntry();
    // This address differs from the entry's only interface, so no interface matches.
    unmatched.reply.ifAddress = inet_addr("10.9.9.9");
    QTest::newRow("no interface matches")
        << unmatched << QStringList{"QX-7320A-P",        "Pump hall", "",          "",
                                    "demo.exe",          "0x1001",    "1.a",       "2.1",
                                    "02:51:58:00:0a:ff", "1001",      "Developing"};
}

void TestDeviceRowTexts::wholeRow()
{
    QFETCH(DeviceEntry, entry);
    QFETCH(QStringList, expected);

    // The cells are converted into a QStringList so that the whole row compares in one QCOMPARE.
    const auto cells = deviceRowTexts(entry);
    QCOMPARE(QStringList(cells.begin(), cells.end()), expected);
}

void TestDeviceRowTexts::cell_data()
{
    QTest::addColumn<DeviceEntry>("entry");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    // The lambda builds the sample module with only its kernel version changed.
    auto kernel = [](uint32_t version) {
        DeviceEntry e = sampleEntry();
        e.kernelInfo->version = version;
        return e;
    };
    // The bytes are 02, 01 and 30, and the third part 0x30 is not shown, leaving "2.1".
    QTest::newRow("kernel third part 0x30 is hidden") << kernel(0x02013000) << 7 << "2.1";
    QTest::newRow("kernel third part 0 is hidden") << kernel(0x01080000) << 7 << "1.8";
    // The bytes 0x0A, 0x0B and 0x0C show as "A.B.C", in upper-case hex unlike the AP version.
    QTest::newRow("kernel third part in upper-case hex") << kernel(0x0A0B0C00) << 7 << "A.B.C";

    DeviceEntry noAp = sampleEntry();
    noAp.reply.apId = 0;
    QTest::newRow("AP id 0 reads N/A") << noAp << 5 << "N/A";
    DeviceEntry hexAp = sampleEntry();
    hexAp.reply.apId = 0xABC0;
    // 0xABC0 shows with its prefix in lower case: "0xabc0".
    QTest::newRow("AP id in lower-case hex") << hexAp << 5 << "0xabc0";

    DeviceEntry otherMode = sampleEntry();
    otherMode.envMode = 7;
    QTest::newRow("unknown mode shows nothing") << otherMode << 10 << "";

    // A standard (not programmable) module has no AP to show, and no mode.
    DeviceEntry standard = sampleEntry();
    // The AP id and mode keep values that a programmable module would show, so the N/A and empty
    // cells come from programmable being false alone.
    standard.programmable = false;
    standard.reply.apId = 0x1001;
    standard.envMode = 1;
    QTest::newRow("standard module: AP id N/A") << standard << 5 << "N/A";
    QTest::newRow("standard module: AP version N/A") << standard << 6 << "N/A";
    QTest::newRow("standard module: no OP mode") << standard << 10 << "";

    DeviceEntry routed = sampleEntry();
    // The reply's address differs from the interface's, but ifAddress still matches the interface.
    // The IP cell shows the reply's address and the netmask cell the interface's.
    routed.reply.ip = inet_addr("192.168.5.9");
    QTest::newRow("address reached elsewhere shows the reply's address")
        << routed << 2 << "192.168.5.9";
    QTest::newRow("and the interface's netmask") << routed << 3 << "255.255.255.0";

    DeviceEntry unmatched = sampleEntry();
    unmatched.reply.ifAddress = inet_addr("10.9.9.9");
    QTest::newRow("no interface answered: no address") << unmatched << 2 << "";
    QTest::newRow("no interface answered: no netmask") << unmatched << 3 << "";

    DeviceEntry bigSerial = sampleEntry();
    // 0xFFFFFFFF read as a signed 32-bit value is -1.
    bigSerial.kernelInfo->serialNo = 0xFFFFFFFF;
    QTest::newRow("serial number is signed decimal") << bigSerial << 9 << "-1";

    DeviceEntry longName = sampleEntry();
    // Filling every byte leaves no terminating zero, so the cell must hold exactly size()
    // characters and nothing past the field.
    longName.moduleName.fill('A');
    QTest::newRow("unterminated name stops at its field")
        << longName << 1 << QString(int(longName.moduleName.size()), QLatin1Char('A'));

    DeviceEntry longAp = sampleEntry();
    // As with the module name, the AP name has no terminator and must stop at sizeof name
    // characters.
    std::memset(longAp.apInfo->name, 'B', sizeof longAp.apInfo->name);
    QTest::newRow("unterminated AP name stops at its field")
        << longAp << 4 << QString(int(sizeof longAp.apInfo->name), QLatin1Char('B'));
}

void TestDeviceRowTexts::cell()
{
    QFETCH(DeviceEntry, entry);
    QFETCH(int, column);
    QFETCH(QString, expected);

    // The column number indexes the row's cells directly.
    QCOMPARE(deviceRowTexts(entry)[size_t(column)], expected);
}

QTEST_MAIN(TestDeviceRowTexts)
#include "tst_devicerowtexts.moc"
