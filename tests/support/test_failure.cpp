/*
 * Routes a helper's failure to QTest::qFail while a test function runs, and otherwise to stderr
 * followed by an immediate exit.
 */
#include "test_failure.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace qxtest {

void failTest(const QString &message, const char *file, int line)
{
    if (QTest::currentTestFunction()) {
        QTest::qFail(qPrintable(message), file, line);
        return;
    }
    std::fprintf(stderr, "FAIL outside a test function: %s (%s:%d)\n", qPrintable(message), file,
                 line);
    std::fflush(stderr);
    // _Exit ends the process at once, without running atexit handlers or static destructors.
    std::_Exit(1);
}

} // namespace qxtest
