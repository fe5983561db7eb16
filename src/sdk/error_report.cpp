/*
 * Builds the three shapes of error text with QString::asprintf, taking the address from ipToText
 * as Latin-1 bytes and the message from errorMessage. A finished text is then shown through
 * Prompts in a box titled Error with the warning icon. Only showErrorReport waits on the user; the
 * formatters just build strings.
 */
#include "error_report.h"

#include "error_codes.h"
#include "ipv4_text.h"
#include "prompts.h"

QString errorTextWithAddress(uint32_t ip, const char *prefix, int32_t status)
{
    return QString::asprintf("IP: %s\n%s%d\n%s", ipToText(ip).toLatin1().constData(), prefix,
                             status, errorMessage(status));
}

QString errorTextWithoutAddress(const char *prefix, int32_t status)
{
    return QString::asprintf("%s%d\n%s", prefix, status, errorMessage(status));
}

QString errorTextWithAdvice(uint32_t ip, const char *prefix, int32_t status, const char *advice)
{
    return QString::asprintf("IP: %s\n%s%d\n%s\n%s", ipToText(ip).toLatin1().constData(), prefix,
                             status, errorMessage(status), advice);
}

void showErrorReport(Prompts &prompts, QWidget *owner, const QString &text)
{
    prompts.messageBox(owner, QStringLiteral("Error"), text, PromptIcon::Warning);
}
