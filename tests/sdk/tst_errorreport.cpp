// The error report texts, exactly as the user reads them, and the box that
// shows them.
#include "error_report.h"
#include "scripted_prompts.h"

#include <QTest>
#include <QWidget>

#include <arpa/inet.h>

namespace {

// Selects which of the three text builders texts() calls for a row; it travels through the int
// column.
enum Shape { WithAddress, WithoutAddress, WithAdvice };

// Turns a dotted address into the network-order value the builders take. Rows of the
// WithoutAddress shape never use the result.
uint32_t address(const char *dotted)
{
    return inet_addr(dotted);
}

} // namespace

class TestErrorReport : public QObject
{
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void shownAsWarningBox();
};

void TestErrorReport::texts_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");

    // The two prefixes most rows share. Each ends in "Error code:", so the status follows with no
    // space.
    const QByteArray login = "Login fail! Error code:";
    const QByteArray name = "Get server name fail! Error code:";
    auto addressed = [](const char *tag, const char *ip, const QByteArray &prefix, int status,
                        const char *message) {
        QTest::newRow(tag) << int(WithAddress) << QString::fromLatin1(ip) << prefix << status
                           << QStringLiteral("IP: %1\n%2%3\n%4")
                                  .arg(QLatin1String(ip), QLatin1String(prefix))
                                  .arg(status)
                                  .arg(QLatin1String(message));
    };

    // Spelled out without addressed, so this row does not depend on the helper's format.
    QTest::newRow("login refused with -5 names the address and the key")
        << int(WithAddress) << "10.0.0.5" << login << -5
        << "IP: 10.0.0.5\nLogin fail! Error code:-5\nPrivate key mismatch. (code: -5)";
    // -2 has a message of several lines; the IP and prefix lines stay as in every other row.
    QTest::newRow("-2 gives five lines of reasons")
        << int(WithAddress) << "192.168.1.20" << name << -2
        << "IP: 192.168.1.20\nGet server name fail! Error code:-2\n"
           "The TCP communication during configuration has problem. (code: -2)\n"
           "The possible reasons are\n- IP conflict\n- Incorrect netmask\n- Default gateway.";
    addressed("-1 firmware", "10.0.0.1", name, -1, "Tarvolink firmware error. (code: -1)");
    addressed("-3 sockets", "10.0.0.1", name, -3,
              "Windows Sockets API has problem. Please check your network interface card. "
              "(code: -3)");
    addressed("-4 user break", "10.0.0.1", name, -4, "User break. (code: -4)");
    addressed("-6 firmware not found", "10.0.0.1", name, -6, "Firmware not found. (code: -6)");
    addressed("-7 format", "10.0.0.1", name, -7, "Firmware file format error. (code: -7)");
    addressed("-9 format", "10.0.0.1", name, -9, "Firmware file format error. (code: -9)");
    addressed("-10 too many", "10.0.0.1", name, -10,
              "Over 255 Tarvolinks in the same network. (code: -10)");
    addressed("-11 memory", "10.0.0.1", name, -11, "Insufficient system memory. (code: -11)");
    addressed("-12 not logged in", "10.0.0.1", name, -12, "Not login.(code: -12)");
    // Statuses with no entry of their own (0, -8, 7, 1 and -13) give only the unknown-error line,
    // with no "(code: ...)" suffix. The prefix line still carries the status.
    addressed("0 has no row", "10.0.0.1", login, 0, "Unknow error!");
    addressed("-8 has no row", "10.0.0.1", login, -8, "Unknow error!");
    addressed("7 has no row", "10.0.0.1", login, 7, "Unknow error!");
    addressed("success 1 has no row", "10.0.0.1", login, 1, "Unknow error!");
    addressed("-13 of the library has no row", "10.0.0.1", login, -13, "Unknow error!");
    // INT32_MIN must appear in the prefix line as -2147483648, printed whole.
    addressed("lowest status prints in full", "10.0.0.1", login, INT32_MIN, "Unknow error!");

    // Without an address there is no "IP:" line, and the empty ip column is ignored.
    QTest::newRow("without address")
        << int(WithoutAddress) << QString()
        << QByteArray("Set to factory default fail! Error code:") << -1
        << "Set to factory default fail! Error code:-1\nTarvolink firmware error. (code: -1)";
    // The advice goes on its own line after the message.
    QTest::newRow("with address and advice")
        << int(WithAdvice) << "10.1.2.3" << QByteArray("Clear user AP fail! Error code:") << -1
        << "IP: 10.1.2.3\nClear user AP fail! Error code:-1\nTarvolink firmware error. (code: "
           "-1)\nStop the AP first.";
}

void TestErrorReport::texts()
{
    QFETCH(int, shape);
    QFETCH(QString, ip);
    QFETCH(QByteArray, prefix);
    QFETCH(int, status);
    QFETCH(QString, expected);

    // Computed for every shape, though only the builders that take an address read it.
    const uint32_t networkIp = address(ip.toLatin1().constData());
    QString text;
    switch (shape) {
    case WithAddress:
        text = errorTextWithAddress(networkIp, prefix.constData(), status);
        break;
    case WithoutAddress:
        text = errorTextWithoutAddress(prefix.constData(), status);
        break;
    // WithAdvice rows land here. The advice passed is the text those rows' expected strings end
    // with.
    default:
        text = errorTextWithAdvice(networkIp, prefix.constData(), status, "Stop the AP first.");
        break;
    }
    QCOMPARE(text, expected);
}

void TestErrorReport::shownAsWarningBox()
{
    // Records each prompt instead of showing it, so the test can read back what showErrorReport
    // asked for.
    ScriptedPrompts prompts;
    QWidget owner;
    showErrorReport(prompts, &owner, QStringLiteral("first"));
    // A null owner is accepted; the record shows it through hadOwner.
    showErrorReport(prompts, nullptr, QStringLiteral("second"));

    // Exactly one prompt per call.
    QCOMPARE(prompts.messages.size(), size_t(2));
    for (const auto &message : prompts.messages) {
        QCOMPARE(message.title, QStringLiteral("Error"));
        QCOMPARE(message.icon, PromptIcon::Warning);
        QCOMPARE(message.buttons, PromptButtons(PromptButton::Ok));
    }
    // The recorded owner is the widget that was handed in.
    QCOMPARE(prompts.messages[0].owner.data(), &owner);
    QCOMPARE(prompts.messages[0].text, QStringLiteral("first"));
    QVERIFY(!prompts.messages[1].hadOwner);
}

QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
