// Corvane.exe (stand-in): the debug window that the tool starts for a module,
// as "Corvane.exe -I<address> -P<port> -F1". It connects to the module's
// debug console and shows what the module says.
#include "debug_window.h"
#include "qx_version.h"

#include <QApplication>
#include <optional>

#include <cstdio>
#include <string_view>

namespace {

struct Options
{
    QHostAddress module;
    quint16 port = 0;
};

const char kUsage[] = "usage: Corvane.exe -I<module address> -P<port> -F1\n"
                      "       Corvane.exe --version\n";

// Exactly the three options, each once.
std::optional<Options> parse(const QStringList &args)
{
    Options o;
    bool flag = false;
    for (const QString &a : args) {
        const QString value = a.mid(2);
        if (a.startsWith(QLatin1String("-I")) && o.module.isNull()) {
            o.module = QHostAddress(value);
            if (o.module.protocol() != QAbstractSocket::IPv4Protocol)
                return std::nullopt;
        } else if (a.startsWith(QLatin1String("-P")) && o.port == 0) {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            if (!ok || port == 0 || port > 65535)
                return std::nullopt;
            o.port = quint16(port);
        } else if (a == QLatin1String("-F1") && !flag) {
            flag = true;
        } else {
            return std::nullopt;
        }
    }
    if (o.module.isNull() || o.port == 0 || !flag)
        return std::nullopt;
    return o;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before Qt starts: no display is needed for it.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("Corvane.exe " QX_VERSION "\n", stdout);
        return 0;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const auto options = parse(args);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication app(argc, argv);
    DebugWindow window(options->module, options->port);
    window.show();
    return app.exec();
}
