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

    // {"modules":[...],"impairment":{...}}. A failure (no answer, no module
    // list) fails the running test and gives an empty object.
    QJsonObject dump();
    // One module of the dump; a module that is not there fails the running
    // test (and gives an empty object).
    QJsonObject module(int index);
    // What the simulator's impairment did: {"lost","duplicated","delayed"},
    // frames counted both ways. Fails the running test like dump().
    QJsonObject impairment();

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
