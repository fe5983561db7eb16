// Small helpers of the qxci tests: files written and read, result records
// by MAC address, the simulator's MAC addresses.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QTemporaryDir>

namespace qxtest {

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The records of a JSON Lines file.
inline QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : readFile(path).split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

inline QMap<QString, QJsonObject> byMac(const QJsonArray &records)
{
    QMap<QString, QJsonObject> out;
    for (const auto &r : records)
        out.insert(r.toObject()["mac"].toString(), r.toObject());
    return out;
}

// The MAC address of the simulator's module `index` (from 02:51:58:00:00:01).
inline QString macOf(int index)
{
    return QString::asprintf("02:51:58:00:%02x:%02x", (index + 1) >> 8, (index + 1) & 0xFF);
}

} // namespace qxtest
