#include "address_checks.h"

#include <QByteArray>

#include <string_view>

namespace {

// The text as the shared rules read it. A character outside Latin-1 becomes
// '?', which no test takes; a NUL stays in and is refused like any other
// character that is not a digit or a dot.
template <typename Fn>
auto onLatin1(const QString &text, Fn &&fn)
{
    const QByteArray bytes = text.toLatin1();
    return fn(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace

int CountDots(const QString &text)
{
    return static_cast<int>(text.count(QLatin1Char('.')));
}

const char *IsValidHostAddress(const QString &text)
{
    return onLatin1(text, [](std::string_view t) { return qxrules::checkHostAddress(t).error; });
}

const char *IsValidNetmask(const QString &text)
{
    return onLatin1(text, [](std::string_view t) { return qxrules::checkNetmask(t).error; });
}

const char *IsValidGateway(const QString &text)
{
    return onLatin1(text, [](std::string_view t) { return qxrules::checkGateway(t).error; });
}

std::optional<uint32_t> addressValue(const QString &text)
{
    if (text.isEmpty())
        return 0u;
    return onLatin1(text, [](std::string_view t) { return qxrules::parseDotted(t); });
}
