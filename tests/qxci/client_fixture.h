// Shared by the library tests: find modules through the C API and read what
// the simulator says about them.
#pragma once

#include "qxci_sdk.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QString>
#include <QtTest>

#include <arpa/inet.h>

#include <vector>

namespace qxtest {

inline uint32_t addressOf(const QString &dotted)
{
    return inet_addr(dotted.toLatin1().constData());
}

inline QString dotted(uint32_t address)
{
    return QHostAddress(ntohl(address)).toString();
}

inline QString macText(const uint8_t *mac)
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

// Everything one search reported.
inline std::vector<SearchReply> &searchResults()
{
    static std::vector<SearchReply> found;
    return found;
}

inline int32_t collectReply(const SearchReply *reply)
{
    if (reply)
        searchResults().push_back(*reply);
    return 1;
}

inline int32_t search(uint32_t target)
{
    searchResults().clear();
    return dsc_EnumSearch(target, collectReply);
}

// Searches for the module at `ip` and attaches it; 0 when it does not answer.
inline uint32_t attachAt(const QString &ip, SearchReply *replyOut = nullptr)
{
    if (search(addressOf(ip)) != QXCI_OK || searchResults().size() != 1)
        return 0;
    uint32_t h = 0;
    if (dsc_Attach(&searchResults()[0], &h) != QXCI_OK)
        return 0;
    if (replyOut)
        *replyOut = searchResults()[0];
    return h;
}

// Waits (bounded) until the module at ip answers a search again, after a
// restart; returns a fresh handle or 0.
inline uint32_t reattachAfterRestart(const QString &ip, int timeoutMs = 8000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (uint32_t h = attachAt(ip))
            return h;
    }
    return 0;
}

inline int appliedCount(const QJsonObject &module, const QString &op)
{
    return module.value(QStringLiteral("applied")).toObject().value(op).toInt();
}

} // namespace qxtest
