/*
 * Rethrows the exception that is being handled so its type can be tested; called outside any catch
 * block, the bare throw ends the program.
 */
#include "exception_text.h"

#include <exception>

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unexpected error occurred.");
    }
}
