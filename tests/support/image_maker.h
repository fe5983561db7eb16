// Image files for upload tests, written by tarvolink-mkimage ($QX_MKIMAGE_BIN).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace qxtest {

struct ImageOptions
{
    QString type = QStringLiteral("ap"); // ap, kernel or firmware
    std::optional<int> size;             // random body of this many bytes
    QByteArray body;                     // or this body
    QString apName;
    std::optional<quint32> apId;
    QString apVersion; // "X.Y"
    QString kernel;    // "X.Y[.Z]"
    bool withAp = false;
    bool lowerCase = false; // "ap01" magic
    QString key;            // bind to this private key
    std::optional<quint32> seed;
    QString fileName; // inside the directory; default: a fresh name
};

// Writes an image into dir; returns its path, or an empty string with the
// reason in *error (in the test log when error is null).
QString makeImage(const QTemporaryDir &dir, const ImageOptions &options, QString *error = nullptr);

// The same with tarvolink-mkimage's own arguments (without -o).
QString makeImage(const QTemporaryDir &dir, const QStringList &args, const QString &fileName,
                  QString *error = nullptr);

} // namespace qxtest
