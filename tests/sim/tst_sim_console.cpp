// The modules' debug consoles on TCP port 8000: the greeting with the
// module's name and AP state, the commands, the connection limits, hostile
// input, and the port options.
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// The modules' console port, unless --debug-port picks another.
constexpr quint16 kConsolePort = 8000;
// The limit on each single wait below, so a silent module fails a test after 5 s instead of
// hanging it.
constexpr int kWaitMs = 5000;

// One console session: what the module has said so far.
class Console
{
public:
    bool connectTo(const QString &address, quint16 port = kConsolePort)
    {
        socket.connectToHost(address, port);
        return socket.waitForConnected(kWaitMs);
    }

    // Reads until the module shows its prompt or closes; the text since the
    // last call.
    QString next()
    {
        QDeadlineTimer deadline(kWaitMs);
        // Stops at the prompt "> ", at close, or at the deadline. It only waits when nothing is
        // buffered, so data already there is taken at once.
        while (!received.endsWith("> ") && socket.state() == QAbstractSocket::ConnectedState &&
               !deadline.hasExpired()) {
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(int(deadline.remainingTime()));
            received += socket.readAll();
        }
        // Picks up bytes that came in just as the loop ended.
        received += socket.readAll();
        const QString text = QString::fromLatin1(received);
        // Cleared so that each call returns only what came after the previous one; ask() relies on
        // this to get just the answer.
        received.clear();
        return text;
    }

    QString ask(const QByteArray &line)
    {
        // Lines end in CRLF. flush sends the bytes out before the wait begins.
        socket.write(line + "\r\n");
        socket.flush();
        return next();
    }

    // True once the module has closed the connection.
    bool closedByModule()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            // A wait that fails while the socket is still connected is simply tried again until
            // the deadline.
            if (!socket.waitForReadyRead(int(deadline.remainingTime())) &&
                socket.state() != QAbstractSocket::ConnectedState)
                break;
            // Keeps what the module said before closing, so tests can check its last output in
            // received.
            received += socket.readAll();
        }
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    // Public so tests can write raw bytes and read received directly.
    QTcpSocket socket;
    QByteArray received;
};

} // namespace

class TestSimConsole : public QObject
{
    Q_OBJECT

private:
    // One simulator serves every test here, and tests that change a module set it back.
    qxtest::SimProcess sim_;

private slots:
    void initTestCase()
    {
        // Module 1 has a stopped AP, module 2 none.
        QVERIFY2(sim_.start({"--count", "3", "--first-ip", "127.0.0.10", "--module",
                             "1:ap-stopped=1", "--module", "2:no-ap=1", "--name", "Bench"}),
                 qPrintable(sim_.error()));
    }

    // One row per module. The model in the greeting differs per module, and the AP line reports
    // running, stopped or none.
    void greeting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("AP running") << "127.0.0.10"
                                    << "QX-7320A-P \"Bench\" debug console\r\n"
                                       "AP demo.exe 1.0 running\r\n> ";
        QTest::newRow("AP stopped") << "127.0.0.11"
                                    << "QX-7310A-P \"Bench\" debug console\r\n"
                                       "AP demo.exe 1.0 stopped\r\n> ";
        QTest::newRow("no AP") << "127.0.0.12"
                               << "QX-7300T-P \"Bench\" debug console\r\nAP none\r\n> ";
    }

    void greeting()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        Console c;
        QVERIFY(c.connectTo(address));
        QCOMPARE(c.next(), expected);
    }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("answer");
        QTest::newRow("status") << QByteArray("status")
                                << "name \"Bench\", model QX-7320A-P, address 127.0.0.10, "
                                   "AP demo.exe 1.0 running\r\n> ";
        QTest::newRow("name") << QByteArray("name") << "Bench\r\n> ";
        QTest::newRow("ap") << QByteArray("ap") << "AP demo.exe 1.0 running\r\n> ";
        // Spaces before the command, between echo and its text, and at the end are dropped; the
        // single space between the words stays.
        QTest::newRow("echo") << QByteArray("  echo  two words ") << "two words\r\n> ";
        QTest::newRow("help") << QByteArray("help")
                              << "commands: status, ap, name, echo TEXT, help, quit\r\n> ";
        QTest::newRow("empty line") << QByteArray("") << "> ";
        // Only the first word is quoted back.
        QTest::newRow("unknown") << QByteArray("reboot now")
                                 << "unknown command \"reboot\"; try help\r\n> ";
        // ESC (0x1b) and DEL (0x7f) each show as '?', and the printable bytes around them pass
        // through.
        QTest::newRow("control bytes") << QByteArray("echo a\x1b[2Jb\x7f") << "a?[2Jb?\r\n> ";
    }

    void commands()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, answer);
        Console c;
        QVERIFY(c.connectTo(QStringLiteral("127.0.0.10")));
        // Reads past the greeting so ask() returns only the answer.
        c.next();
        QCOMPARE(c.ask(line), answer);
    }

    void quitEndsTheSession()
    {
        Console c;
        QVERIFY(c.connectTo(QStringLiteral("127.0.0.10")));
        c.next();
        // Both lines go in one write. The module says bye and closes without answering status.
        c.socket.write("quit\r\nstatus\r\n");
        QVERIFY(c.closedByModule());
        // received holds only what came after the greeting, because next() cleared it.
        QCOMPARE(QString::fromLatin1(c.received), QStringLiteral("bye\r\n"));
    }

    // What the console shows follows the module: a new name, the AP
    // stopped.
    void followsTheModule()
    {
        QVERIFY(sim_.control().set(0, QStringLiteral("name"), QStringLiteral("Renamed")));
        QVERIFY(sim_.control().set(0, QStringLiteral("ap-running"), QStringLiteral("0")));
        Console c;
        QVERIFY(c.connectTo(QStringLiteral("127.0.0.10")));
        QCOMPARE(c.next(), QStringLiteral("QX-7320A-P \"Renamed\" debug console\r\n"
                                          "AP demo.exe 1.0 stopped\r\n> "));
        // Puts module 0 back to the name and AP state the greeting and commands rows expect.
        QVERIFY(sim_.control().set(0, QStringLiteral("name"), QStringLiteral("Bench")));
        QVERIFY(sim_.control().set(0, QStringLiteral("ap-running"), QStringLiteral("1")));
    }

    void hostileClients()
    {
        // A line without end is cut off.
        Console flood;
        QVERIFY(flood.connectTo(QStringLiteral("127.0.0.10")));
        flood.next();
        // 4096 bytes with no line end.
        flood.socket.write(QByteArray(4096, 'x'));
        QVERIFY(flood.closedByModule());
        QVERIFY(flood.received.endsWith("line too long\r\n"));

        // An address where no module is: closed at once.
        Console nobody;
        // The TCP connection is accepted even with no module at this address, then closed without
        // a greeting.
        QVERIFY(nobody.connectTo(QStringLiteral("127.0.0.1")));
        QVERIFY(nobody.closedByModule());
        QVERIFY(nobody.received.isEmpty());

        // Four sessions per module; a fifth is closed, the others go on.
        std::vector<std::unique_ptr<Console>> sessions;
        for (int i = 0; i < 5; ++i) {
            sessions.push_back(std::make_unique<Console>());
            // All five connect at TCP level. The limit shows only when the fifth is closed.
            QVERIFY(sessions.back()->connectTo(QStringLiteral("127.0.0.11")));
        }
        QVERIFY(sessions[4]->closedByModule());
        QVERIFY(sessions[4]->received.isEmpty());
        for (int i = 0; i < 4; ++i) {
            // next() reads each session's greeting before the question.
            sessions[size_t(i)]->next();
            QCOMPARE(sessions[size_t(i)]->ask("name"), QStringLiteral("Bench\r\n> "));
        }
    }

    void portOptions()
    {
        // Another simulator here finds 8000 taken: without consoles it runs
        // on, but a port asked for must be had.
        qxtest::SimProcess second;
        QVERIFY2(second.start({"--port", "4807", "--first-ip", "127.0.1.10"}),
                 qPrintable(second.error()));
        Console none;
        QVERIFY(none.connectTo(QStringLiteral("127.0.1.10")));
        QVERIFY(none.closedByModule()); // the first simulator's console: no module there
        second.stop();

        qxtest::SimProcess refused;
        // An explicit --debug-port that is taken makes start fail.
        QVERIFY(!refused.start({"--port", "4807", "--debug-port", "8000"}));

        // Listening on port 0 yields a free TCP port, and closing it hands the port to the
        // simulator; something else could take it in between.
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost));
        const quint16 port = free.serverPort();
        free.close();
        qxtest::SimProcess own;
        QVERIFY2(own.start({"--port", "4807", "--first-ip", "127.0.1.10", "--debug-port",
                            QString::number(port)}),
                 qPrintable(own.error()));
        Console c;
        QVERIFY(c.connectTo(QStringLiteral("127.0.1.10"), port));
        // Without --name the module reports the default name Module-1.
        QVERIFY(c.next().startsWith(QStringLiteral("QX-7320A-P \"Module-1\"")));
    }
};

QTEST_GUILESS_MAIN(TestSimConsole)
#include "tst_sim_console.moc"
