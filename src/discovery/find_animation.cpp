/*
 * Draws three computer outlines in a row and a magnifier whose position follows the current frame,
 * repainting on each tick of one timer. play arms a countdown of frames and starts the timer. step
 * advances the frame modulo kFrameCount and stops the timer once the countdown reaches zero. stop
 * cancels the countdown at once. rewind only puts the frame back to zero and repaints; it leaves
 * the timer running or stopped as it was.
 */
#include "find_animation.h"

#include <QPainter>

namespace {

constexpr int kFrameMs = 80;
constexpr int kComputers = 3;

} // namespace

FindAnimation::FindAnimation(QWidget *parent) : QWidget(parent)
{
    timer.setInterval(kFrameMs);
    connect(&timer, &QTimer::timeout, this, &FindAnimation::step);
}

void FindAnimation::rewind()
{
    currentFrame = 0;
    update();
}

void FindAnimation::play(int repeats)
{
    // Example: play(2) gives 24 frames. Counting from the current frame, the last frame shown is
    // the one the animation started on. A repeats of zero or less never starts the timer.
    framesLeft = repeats * kFrameCount;
    if (framesLeft > 0)
        timer.start();
}

void FindAnimation::stop()
{
    timer.stop();
    framesLeft = 0;
}

void FindAnimation::step()
{
    // The frame still advances on the tick that stops the timer, so the last counted frame is
    // drawn.
    if (--framesLeft <= 0)
        timer.stop();
    currentFrame = (currentFrame + 1) % kFrameCount;
    update();
}

void FindAnimation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    const qreal slot = area.width() / kComputers;

    painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
    for (int i = 0; i < kComputers; ++i) {
        const QRectF screen(area.left() + i * slot + slot * 0.25, area.top() + area.height() * 0.2,
                            slot * 0.5, area.height() * 0.45);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRect(screen);
        painter.drawLine(QPointF(screen.center().x(), screen.bottom()),
                         QPointF(screen.center().x(), area.bottom() - 4));
        painter.drawLine(QPointF(screen.left(), area.bottom() - 4),
                         QPointF(screen.right(), area.bottom() - 4));
    }

    // The magnifier moves left to right and back over one cycle.
    const qreal phase = currentFrame < kFrameCount / 2
                            ? qreal(currentFrame) / (kFrameCount / 2)
                            : qreal(kFrameCount - currentFrame) / (kFrameCount / 2);
    // Phase runs 0 at frame 0, 1 at frame 6, and back down to 1/6 at frame 11. The lens centre
    // stays between left+radius and right-radius, so the ring never leaves the area.
    const qreal radius = area.height() * 0.25;
    const QPointF lens(area.left() + radius + phase * (area.width() - 2 * radius),
                       area.top() + area.height() * 0.4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    painter.drawEllipse(lens, radius, radius);
    painter.drawLine(lens + QPointF(radius * 0.7, radius * 0.7),
                     lens + QPointF(radius * 1.5, radius * 1.5));
}
