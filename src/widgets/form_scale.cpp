#include "form_scale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

constexpr double kDesignFontHeightPx = 13.0;

} // namespace

double formScale()
{
    const int height = QFontMetrics(QApplication::font()).height();
    return height > 0 ? height / kDesignFontHeightPx : 1.0;
}

int scaledPx(int px)
{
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
