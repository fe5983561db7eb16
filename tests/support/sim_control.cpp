/*
 * Talks to the simulator's control socket with one connection per command. command() sends a line
 * and collects one reply line within a single deadline. expectOk() treats any reply but "ok" as
 * failure, and dump() parses the reply to "dump" as JSON. module() and impairment() read a fresh
 * dump on each call. Failures leave a message in lastError_, and the dump-based calls also fail
 * the running test.
 */
#include "sim_control.h"

#include "test_failure.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalSocket>

namespace qxtest {

namespace {

// A dump of thousands of modules is a few MiB; anything past this is a fault.
constexpr qsizetype kMaxReply = 64 * 1024 * 1024;

QString target(int index)
{
    // kAllModules becomes "*"; any other index becomes its decimal number.
    return index == SimControl::kAllModules ? QStringLiteral("*") : QString::number(index);
}

} // namespace

SimControl::SimControl(QString socketPath, int timeoutMs)
    : path_(std::move(socketPath)), timeoutMs_(timeoutMs)
{}

std::optional<QString> SimControl::command(const QString &line)
{
    // One deadline covers connecting and every read, so a slow trickle of bytes cannot stretch the
    // wait past timeoutMs_.
    QDeadlineTimer deadline(timeoutMs_);
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        lastError_ = QStringLiteral("control %1: %2").arg(path_, socket.errorString());
        return std::nullopt;
    }
    socket.write(line.toUtf8() + '\n');
    QByteArray reply;
    while (!reply.contains('\n')) {
        // Waits only when nothing is buffered; data already available is read at once.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            lastError_ =
                QStringLiteral("control '%1': no reply line (%2)").arg(line, socket.errorString());
            return std::nullopt;
        }
        reply += socket.readAll();
        if (reply.size() > kMaxReply) {
            lastError_ = QStringLiteral("control '%1': reply too long").arg(line);
            return std::nullopt;
        }
    }
    socket.disconnectFromServer();
    lastError_.clear();
    // The newline and any bytes after the first one are dropped.
    return QString::fromUtf8(reply.left(reply.indexOf('\n')));
}

QJsonObject SimControl::dump()
{
    const auto reply = command(QStringLiteral("dump"));
    if (!reply) {
        QXTEST_FAIL(lastError_);
        return {};
    }
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(reply->toUtf8(), &error);
    // The reply must be a JSON object whose "modules" is an array; anything else is treated as a
    // broken dump.
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(QStringLiteral("modules")).isArray()) {
        lastError_ = QStringLiteral("dump: not a module list: %1").arg(reply->left(200));
        QXTEST_FAIL(lastError_);
        return {};
    }
    return doc.object();
}

QJsonObject SimControl::module(int index)
{
    const QJsonObject all = dump();
    // An empty object means dump() failed and has already failed the test.
    if (all.isEmpty())
        return {};
    const auto modules = all.value(QStringLiteral("modules")).toArray();
    if (index < 0 || index >= modules.size()) {
        lastError_ = QStringLiteral("no module %1 in the dump").arg(index);
        QXTEST_FAIL(lastError_);
        return {};
    }
    return modules.at(index).toObject();
}

QJsonObject SimControl::impairment()
{
    // When dump() fails, looking up a key in its empty object also gives an empty object.
    return dump().value(QStringLiteral("impairment")).toObject();
}

bool SimControl::fault(int index, const QString &op, int code)
{
    // For example, fault(2, op, 5) sends "fault 2 <op> 5": the first arg() fills %1 and %2, and
    // the second fills %3.
    return expectOk(QStringLiteral("fault %1 %2 %3").arg(target(index), op).arg(code));
}

bool SimControl::silent(int index, const QString &op)
{
    return expectOk(QStringLiteral("fault %1 %2 silent").arg(target(index), op));
}

bool SimControl::clearFault(int index, const QString &op)
{
    return expectOk(QStringLiteral("fault %1 %2 off").arg(target(index), op));
}

bool SimControl::set(int index, const QString &key, const QString &value)
{
    return expectOk(QStringLiteral("set %1 %2=%3").arg(target(index), key, value));
}

bool SimControl::resetCounters()
{
    return expectOk(QStringLiteral("reset-counters"));
}

bool SimControl::expectOk(const QString &line)
{
    const auto reply = command(line);
    if (!reply)
        return false;
    // Any other reply text is copied into lastError_.
    if (*reply != QLatin1String("ok")) {
        lastError_ = QStringLiteral("control '%1': %2").arg(line, *reply);
        return false;
    }
    return true;
}

} // namespace qxtest
