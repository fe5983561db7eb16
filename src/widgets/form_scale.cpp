/*
 * Derives one UI scale factor by comparing the application font's line height with 13 px and its
 * average digit width with 6 px. It takes the larger ratio, never less than 1. The factor sizes
 * pixel values, and a separate helper centres a widget on its screen. Example: a 16.25 px line
 * gives 1.25, so scaledPx(100) returns 125.
 */
#include "form_scale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDesignFontHeightPx = 13.0;
constexpr double kDesignDigitWidthPx = 6.0;

} // namespace

double formScale()
{
    const QFontMetricsF metrics(QApplication::font());
    const double byHeight = metrics.height() / kDesignFontHeightPx;
    const double byWidth =
        metrics.horizontalAdvance(QStringLiteral("0123456789")) / 10.0 / kDesignDigitWidthPx;
    return std::max({1.0, byHeight, byWidth});
}

int scaledPx(int px)
{
    // formScale is recomputed on every call, so a change of the application font shows in the next
    // scaled value.
    return static_cast<int>(std::lround(px * formScale()));
}

QSize scaledSize(int width, int height)
{
    return {scaledPx(width), scaledPx(height)};
}

void centreOnScreen(QWidget &widget)
{
    QScreen *screen = widget.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = widget.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    widget.move(frame.topLeft());
}
