// The stand-in debug-window program (Corvane.exe): its command line, and
// what it shows of a module's debug console.
#include "sim_process.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Shared limit, in milliseconds, for the window's output to appear, for it to exit on a bad
// command line, and for it to finish after being killed.
constexpr int kWaitMs = 10000;

// An unset variable gives an empty path, which initTestCase turns into a failure before any test
// runs.
QString program()
{
    return qEnvironmentVariable("QX_DEBUG_WINDOW_BIN");
}

// Corvane.exe with `args`, writing what it shows to a log in `dir`.
class DebugWindowProcess
{
public:
    // The child gets the test's environment plus the log path it writes to and the offscreen
    // platform, so it runs without a display; both must be in place before start().
    DebugWindowProcess(const QTemporaryDir &dir, const QStringList &args)
        : logPath(dir.filePath(QStringLiteral("window.log")))
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QX_DEBUG_WINDOW_LOG"), logPath);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(program(), args);
    }
    // The window is killed in every case because the tests expect it to stay open; waiting reaps
    // it before the temporary directory is removed.
    ~DebugWindowProcess()
    {
        process.kill();
        process.waitForFinished(kWaitMs);
    }

    // Rereads the whole log on each call so QTRY_VERIFY can poll it; gives an empty string until
    // the file exists.
    QString shown() const
    {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    QString logPath;
    QProcess process;
};

} // namespace

class TestSimDebugWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(program()), "QX_DEBUG_WINDOW_BIN is not set"); }

    void showsWhatTheModuleSays()
    {
        qxtest::SimProcess sim;
        QVERIFY2(
            sim.start({"--count", "2", "--first-ip", "127.0.0.10", "--module", "1:ap-stopped=1"}),
            qPrintable(sim.error()));
        QTemporaryDir dir;
        DebugWindowProcess window(dir, {"-I127.0.0.11", "-P8000", "-F1"});
        QTRY_VERIFY_WITH_TIMEOUT(window.shown().contains(QStringLiteral(
                                     "[Connected.]\nQX-7310A-P \"Module-2\" debug console\r\n"
                                     "AP demo.exe 1.0 stopped\r\n> ")),
                                 kWaitMs);
        QCOMPARE(window.process.state(), QProcess::Running);
    }

    void noModuleThere()
    {
        QTemporaryDir dir;
        DebugWindowProcess window(dir, {"-I127.0.0.99", "-P8000", "-F1"});
        QTRY_VERIFY_WITH_TIMEOUT(window.shown().contains(QStringLiteral("[No connection: ")),
                                 kWaitMs);
        // The window stays for the user to read and close.
        QCOMPARE(window.process.state(), QProcess::Running);
    }

    void badCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("no port") << QStringList{"-I10.0.0.5", "-F1"};
        QTest::newRow("no -F1") << QStringList{"-I10.0.0.5", "-P8000"};
        QTest::newRow("not an address") << QStringList{"-Imodule", "-P8000", "-F1"};
        QTest::newRow("port 0") << QStringList{"-I10.0.0.5", "-P0", "-F1"};
        QTest::newRow("port too large") << QStringList{"-I10.0.0.5", "-P65536", "-F1"};
        QTest::newRow("twice") << QStringList{"-I10.0.0.5", "-I10.0.0.6", "-P8000", "-F1"};
        QTest::newRow("unknown option") << QStringList{"-I10.0.0.5", "-P8000", "-F1", "-X"};
    }

    void badCommandLine()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        DebugWindowProcess window(dir, args);
        // Every bad command line ends the process on its own with exit code 2 and a usage line on
        // standard error.
        QVERIFY(window.process.waitForFinished(kWaitMs));
        QCOMPARE(window.process.exitCode(), 2);
        QVERIFY(window.process.readAllStandardError().startsWith("usage: Corvane.exe -I"));
    }
};

QTEST_GUILESS_MAIN(TestSimDebugWindow)
#include "tst_sim_debugwindow.moc"
