// Failing the running test from a helper (a control socket that does not
// answer, a simulator that did not end cleanly), where QVERIFY cannot return
// from the test function for it.
#pragma once

#include <QString>

namespace qxtest {

// Records a failure of the running test function. Outside any test function
// (a helper destroyed after the last test) the message goes to stderr and
// the process exits with status 1, so that the run still fails.
void failTest(const QString &message, const char *file, int line);

} // namespace qxtest

#define QXTEST_FAIL(message) ::qxtest::failTest((message), __FILE__, __LINE__)
