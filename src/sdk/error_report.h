// Error reports of failed SDK operations: the three message shapes and the
// message box that shows them (title "Error", warning icon). Call the
// report functions on the UI thread; the formatters run on any thread.
#pragma once

#include <QString>

#include <cstdint>

class Prompts;
class QWidget;

// "IP: %s\n%s%d\n%s": address, prefix, status, message.
QString errorTextWithAddress(uint32_t ip, const char *prefix, int32_t status);

// "%s%d\n%s": prefix, status, message.
QString errorTextWithoutAddress(const char *prefix, int32_t status);

// "IP: %s\n%s%d\n%s\n%s": as with address, then one line of advice.
QString errorTextWithAdvice(uint32_t ip, const char *prefix, int32_t status, const char *advice);

// Shows `text` in the error box; a null owner gives a box without owner.
// Returns when the user has closed it.
void showErrorReport(Prompts &prompts, QWidget *owner, const QString &text);
