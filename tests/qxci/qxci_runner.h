// Runs the qxci executable ($QX_QXCI_BIN) for a test, bounded in time, and
// keeps its exit status and output; or starts it, to be interrupted while it
// runs.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

#include <signal.h>

namespace qxtest {

struct QxciRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QJsonArray jsonArray() const { return QJsonDocument::fromJson(out).array(); }
    // "exit N; stderr: ..." for failure messages.
    QByteArray what() const
    {
        return "exit " + QByteArray::number(exitCode) + "; stderr: " + err +
               "; stdout: " + out.left(2000);
    }
};

// A qxci process that runs while the test does something else.
class QxciProcess final
{
public:
    QxciProcess() = default;
    QxciProcess(const QxciProcess &) = delete;
    QxciProcess &operator=(const QxciProcess &) = delete;
    ~QxciProcess()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(3000);
        }
    }

    bool start(const QStringList &args, const QProcessEnvironment &env = {})
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QXCI_PASSWORD"));
        for (const auto &key : env.keys())
            e.insert(key, env.value(key));
        p.setProcessEnvironment(e);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(qEnvironmentVariable("QX_QXCI_BIN"), args);
        return p.waitForStarted(5000);
    }
    // Sends a signal (SIGINT, SIGTERM) to the running process.
    bool signal(int sig) { return p.processId() > 0 && ::kill(pid_t(p.processId()), sig) == 0; }
    bool running() const { return p.state() != QProcess::NotRunning; }
    QString errorString() const { return p.errorString(); }
    // Waits for the end (killing it after timeoutMs) and collects the outcome.
    QxciRun finish(int timeoutMs = 120000)
    {
        QxciRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(3000);
            r.err = "qxci did not finish in time";
        }
        r.out += p.readAllStandardOutput();
        r.err += p.readAllStandardError();
        if (p.exitStatus() == QProcess::NormalExit)
            r.exitCode = p.exitCode();
        return r;
    }

private:
    QProcess p;
};

inline QxciRun runQxci(const QStringList &args, const QProcessEnvironment &env = {},
                       int timeoutMs = 120000)
{
    QxciProcess q;
    if (!q.start(args, env)) {
        QxciRun r;
        r.err = "qxci did not start: " + q.errorString().toUtf8();
        return r;
    }
    return q.finish(timeoutMs);
}

} // namespace qxtest
