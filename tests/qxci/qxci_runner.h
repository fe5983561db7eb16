// Runs the qxci executable ($QX_QXCI_BIN) for a test, bounded in time, and
// keeps its exit status and output.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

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

inline QxciRun runQxci(const QStringList &args, const QProcessEnvironment &env = {},
                       int timeoutMs = 120000)
{
    QxciRun r;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("QXCI_PASSWORD"));
    for (const auto &key : env.keys())
        e.insert(key, env.value(key));
    p.setProcessEnvironment(e);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(qEnvironmentVariable("QX_QXCI_BIN"), args);
    if (!p.waitForStarted(5000)) {
        r.err = "qxci did not start: " + p.errorString().toUtf8();
        return r;
    }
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

} // namespace qxtest
