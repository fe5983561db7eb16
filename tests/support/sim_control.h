// Client of a simulator's control socket (tarvolink-sim --control PATH): one
// command per line, one reply line. Every call connects, asks, and waits a
// bounded time for the answer.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qxtest {

class SimControl final
{
public:
    // Module index for commands that address every module.
    static constexpr int kAllModules = -1;

    explicit SimControl(QString socketPath = {}, int timeoutMs = 5000);

    void setSocketPath(const QString &path) { path_ = path; }
    QString socketPath() const { return path_; }

    // Sends one command line; returns the reply line, nothing on failure.
    std::optional<QString> command(const QString &line);

    // {"modules":[...]}; an empty object on failure (see lastError()).
    QJsonObject dump();
    // One module of the dump; empty when there is no such module.
    QJsonObject module(int index);

    // Op `op` (as named in qxci/src/proto/ops.h) of module `index` (or
    // kAllModules) answers status `code` without any effect...
    bool fault(int index, const QString &op, int code);
    // ...or drops the request...
    bool silent(int index, const QString &op);
    // ...or works again.
    bool clearFault(int index, const QString &op);
    // A setting, with the keys of tarvolink-sim --module (plus ap-running).
    bool set(int index, const QString &key, const QString &value);
    bool resetCounters();

    QString lastError() const { return lastError_; }

private:
    bool expectOk(const QString &line);

    QString path_;
    int timeoutMs_;
    QString lastError_;
};

} // namespace qxtest
