// Small helpers of the qxci tests: files written and read, the upgrade
// images and the audit log, result records by MAC address, the simulator's
// MAC addresses.
#pragma once

#include "image_maker.h"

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

// The path of the audit log in `dir`.
inline QString auditLog(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("audit.jsonl"));
}

// A kernel image 2.5 (the simulator's modules run 2.1) of 64 KiB in `dir`;
// its path, or an empty string when it could not be written.
inline QString newKernelImage(const QTemporaryDir &dir)
{
    ImageOptions kernel;
    kernel.type = QStringLiteral("kernel");
    kernel.kernel = QStringLiteral("2.5");
    kernel.size = 65536;
    return makeImage(dir, kernel);
}

// An AP image 1.5 (the simulator's modules run 1.0) in `dir`, of `size`
// bytes when given; its path, or an empty string.
inline QString newApImage(const QTemporaryDir &dir, std::optional<int> size = {})
{
    ImageOptions ap;
    ap.apVersion = QStringLiteral("1.5");
    ap.size = size;
    return makeImage(dir, ap);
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
