// Pixel sizes of the forms (window and dialog client areas, column widths)
// were laid out for a UI font 13 px high. Scaled by the height of the font
// in use, what fitted there fits here. Call on the UI thread after the
// application exists.
#pragma once

#include <QSize>

class QWidget;

// The UI font's height over 13 px; 1 when the font is 13 px high.
double formScale();

// `px` at the UI font's scale, rounded.
int scaledPx(int px);

// A client area of `width` x `height` px at the UI font's scale.
QSize scaledSize(int width, int height);

// Centres `widget` on the screen it is on (the primary one when it has none).
void centreOnScreen(QWidget &widget);
