/*
 * Builds test image files by running the image tool named by QX_MKIMAGE_BIN, with its output path
 * inside a temporary directory. The options overload turns each set field of ImageOptions into
 * tool arguments. When a body is given, it is first written to a side file. It then passes the
 * list to the argument overload, which checks the tool and the directory, runs the process with a
 * time limit and returns the output path. Every failure returns an empty string, with the reason
 * passed through fail().
 */
#include "image_maker.h"

#include <QAtomicInt>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace qxtest {

namespace {

constexpr int kMkimageTimeoutMs = 30000;

QString freshName(const QString &type)
{
    // Shared by all callers and atomic, so generated names stay distinct within one test process
    // even across threads: type "ap" gives "ap-0.img", then "ap-1.img".
    static QAtomicInt counter;
    return QStringLiteral("%1-%2.img").arg(type).arg(counter.fetchAndAddRelaxed(1));
}

// The reason goes to *error, or to the test log when the caller has no
// place for it.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    else
        qWarning("%s", qPrintable(why));
    return false;
}

} // namespace

QString makeImage(const QTemporaryDir &dir, const ImageOptions &o, QString *error)
{
    const QString fileName = o.fileName.isEmpty() ? freshName(o.type) : o.fileName;
    QStringList args{QStringLiteral("--type"), o.type};
    // A non-null body wins over size; an empty but non-null QByteArray still passes a zero-length
    // body file to the tool.
    if (!o.body.isNull()) {
        const QString bodyPath = dir.filePath(fileName + QStringLiteral(".body"));
        QFile body(bodyPath);
        // A short write counts as a failure, not only a failed open.
        if (!body.open(QIODevice::WriteOnly) || body.write(o.body) != o.body.size()) {
            fail(error, QStringLiteral("cannot write %1").arg(bodyPath));
            return {};
        }
        args << QStringLiteral("--body") << bodyPath;
    } else if (o.size) {
        args << QStringLiteral("--size") << QString::number(*o.size);
    }
    if (!o.apName.isEmpty())
        args << QStringLiteral("--ap-name") << o.apName;
    if (o.apId)
        args << QStringLiteral("--ap-id") << QString::number(*o.apId);
    if (!o.apVersion.isEmpty())
        args << QStringLiteral("--ap-version") << o.apVersion;
    if (!o.kernel.isEmpty())
        args << QStringLiteral("--kernel") << o.kernel;
    if (o.withAp)
        args << QStringLiteral("--with-ap");
    if (o.lowerCase)
        args << QStringLiteral("--lower-case");
    if (!o.key.isEmpty())
        args << QStringLiteral("--key") << o.key;
    if (o.seed)
        args << QStringLiteral("--seed") << QString::number(*o.seed);
    return makeImage(dir, args, fileName, error);
}

QString makeImage(const QTemporaryDir &dir, const QStringList &args, const QString &fileName,
                  QString *error)
{
    const QString tool =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("QX_MKIMAGE_BIN"));
    if (tool.isEmpty() || !QFileInfo(tool).isExecutable()) {
        fail(error,
             QStringLiteral("QX_MKIMAGE_BIN does not name tarvolink-mkimage: '%1'").arg(tool));
        return {};
    }
    if (!dir.isValid()) {
        fail(error, QStringLiteral("no temporary directory: %1").arg(dir.errorString()));
        return {};
    }
    const QString out = dir.filePath(fileName);
    QProcess p;
    // Merged so that the failure message below carries the tool's stdout and stderr together.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args + QStringList{QStringLiteral("-o"), out});
    if (!p.waitForFinished(kMkimageTimeoutMs)) {
        // After the timeout the tool is killed and briefly reaped before the error is reported.
        p.kill();
        p.waitForFinished(1000);
        fail(error, QStringLiteral("tarvolink-mkimage did not finish: %1").arg(p.errorString()));
        return {};
    }
    // Exit code 0 alone is not enough: the output file must exist too.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFileInfo::exists(out)) {
        fail(error, QStringLiteral("tarvolink-mkimage %1 failed: %2")
                        .arg(args.join(' '), QString::fromLocal8Bit(p.readAll())));
        return {};
    }
    return out;
}

} // namespace qxtest
