// The dialog's colour rule: an edit, combo box or list that can be used has
// the system window colour, one that is off the system menu colour.
#pragma once

class QWidget;

void setFieldColour(QWidget &field, bool windowColour);
bool hasWindowColour(const QWidget &field);
