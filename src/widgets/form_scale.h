// Pixel sizes of the forms (window and dialog client areas, column widths)
// were laid out for a UI font 13 px high whose digits are 6 px wide. Scaled
// to the font in use, what fitted there fits here. Call on the UI thread
// after the application exists.
#pragma once

#include <QSize>

class QWidget;

// The UI font's height over 13 px, or its digit width over 6 px when that
// is larger (a wide font needs wider columns than its height says); never
// below 1.
double formScale();

// `px` at the UI font's scale, rounded.
int scaledPx(int px);

// A client area of `width` x `height` px at the UI font's scale.
QSize scaledSize(int width, int height);

// Centres `widget` on the screen it is on (the primary one when it has none).
void centreOnScreen(QWidget &widget);
