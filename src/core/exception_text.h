// The text of the exception being handled, for showing it to the user.
#pragma once

#include <QString>

// Call inside a catch block: the exception's what(), or a plain note for
// anything that is not a std::exception.
QString currentExceptionText();
