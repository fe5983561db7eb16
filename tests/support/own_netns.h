// A network namespace of the test's own, for tests that change the system's
// ARP and route tables for real: however the test binary was started, its
// changes never reach another namespace.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace qxtest {

// Moves the calling thread into a new, empty network namespace and brings
// loopback up there. Threads and processes it starts afterwards are in it
// too, so call it first, from the main thread. Needs root (or the root of a
// user namespace, as scripts/netns gives). False with `error` set otherwise.
bool enterOwnNetworkNamespace(QString &error);

// Runs `ip ARGS` (bounded in time); false with `error` set when it fails.
// With `output`, stdout is stored there.
bool runIp(const QStringList &args, QString &error, QByteArray *output = nullptr);

// `ip -j ARGS` parsed; an empty array when the command fails or prints
// nothing.
QJsonArray ipJson(const QStringList &args);

// Drops CAP_NET_ADMIN from the effective set of the calling thread (it stays
// permitted) until the object goes out of scope; threads started meanwhile
// inherit the drop. Tests what the tool does without the right to change
// the tables.
class WithoutNetAdmin final
{
public:
    WithoutNetAdmin();
    ~WithoutNetAdmin();
    WithoutNetAdmin(const WithoutNetAdmin &) = delete;
    WithoutNetAdmin &operator=(const WithoutNetAdmin &) = delete;

    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

} // namespace qxtest
