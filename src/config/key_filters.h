// Key filters of the dialog's edits: only the characters an edit can hold
// reach it, typed characters only (Delete, the arrows and shortcuts such as
// Ctrl+V work as usual; what a paste brings is checked with the page).
#pragma once

#include <QString>

#include <cstdint>

class QLineEdit;

enum class KeyFilter {
    Address, // digits, '.', backspace
    Number,  // digits, backspace
};

// Installs the filter on `edit`; it lives as long as the edit.
void installKeyFilter(QLineEdit &edit, KeyFilter kind);

// The value of a number edit: its leading decimal digits (none gives 0);
// anything above 65535 gives 65536.
uint32_t leadingNumber(const QString &text);
