/*
 * Draws every toolbar and menu image in code with QPainter on a 16-by-16 unit grid. Each draw
 * function paints one image in those units; render scales the painter by size/16, so the same
 * function gives sharp 16, 32 or 48 pixel pixmaps. drawn puts each size into a QIcon twice, once
 * as drawn and once as a greyed disabled form. commandIcon picks the draw function from kPainters
 * by index, so the array's order ties each function to a CommandImage value.
 */
#include "command_icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace {

// One palette for the whole set.
const QColor kOutline(0x2b, 0x3a, 0x4a);
const QColor kBlue(0x2f, 0x6f, 0xc9);
const QColor kLightBlue(0xcf, 0xe3, 0xfa);
const QColor kGreen(0x2e, 0x9d, 0x4c);
const QColor kOrange(0xe0, 0x86, 0x1f);
const QColor kRed(0xd0, 0x3b, 0x35);
const QColor kGrey(0x8a, 0x99, 0xa8);
const QColor kYellow(0xf2, 0xc2, 0x30);
const QColor kPaper(0xfb, 0xfc, 0xfd);

// Default stroke width in grid units; after scaling it is 1.2 pixels at size 16 and 2.4 at size
// 32.
constexpr qreal kLine = 1.2;

QPen pen(const QColor &colour, qreal width = kLine)
{
    // Round caps and joins keep short strokes and corners smooth at the small sizes.
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A download arrow in the right-hand column, pointing down onto the body.
void downArrow(QPainter &p)
{
    // The arrow spans x 10.2 to 15.8 and y 0.8 to 9.2, the upper right of the grid; it is drawn
    // after the body, so where they meet the arrow lies on top.
    QPainterPath arrow;
    arrow.moveTo(11.5, 0.8);
    arrow.lineTo(14.5, 0.8);
    arrow.lineTo(14.5, 5.5);
    arrow.lineTo(15.8, 5.5);
    arrow.lineTo(13.0, 9.2);
    arrow.lineTo(10.2, 5.5);
    arrow.lineTo(11.5, 5.5);
    arrow.closeSubpath();
    p.setPen(pen(kOutline, 0.9));
    p.setBrush(kGreen);
    p.drawPath(arrow);
}

// An application window: the body of the AP images.
void appWindow(QPainter &p, const QRectF &r)
{
    p.setPen(pen(kOutline));
    p.setBrush(kPaper);
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The title bar is inset by 0.6 so it stays inside the outline stroke.
    p.drawRect(QRectF(r.left() + 0.6, r.top() + 0.6, r.width() - 1.2, 2.2));
    p.setPen(pen(kGrey, 1.0));
    // Grey lines every 2.2 units stand for text; how many fit follows from the rectangle's height.
    for (qreal y = r.top() + 4.8; y < r.bottom() - 0.8; y += 2.2)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// A chip with pins on both sides: the body of the kernel and firmware images.
void chip(QPainter &p, const QRectF &r, const QColor &fill)
{
    p.setPen(pen(kOutline, 1.0));
    // Pins are drawn before the body, so the filled rectangle painted after hides their round caps
    // at its edge.
    for (qreal y = r.top() + 1.8; y < r.bottom() - 0.5; y += 2.4) {
        p.drawLine(QPointF(r.left() - 1.6, y), QPointF(r.left(), y));
        p.drawLine(QPointF(r.right(), y), QPointF(r.right() + 1.6, y));
    }
    p.setPen(pen(kOutline));
    p.setBrush(fill);
    p.drawRoundedRect(r, 1.0, 1.0);
    p.setBrush(kPaper);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(r.left() + 1.8, r.top() + 1.8), 0.8, 0.8);
}

void checkBox(QPainter &p, qreal x, qreal y, bool ticked)
{
    p.setPen(pen(kOutline));
    p.setBrush(kPaper);
    p.drawRect(QRectF(x, y, 5.5, 5.5));
    if (ticked) {
        p.setPen(pen(kGreen, 1.6));
        p.drawPolyline(QPolygonF(
            {QPointF(x + 1.2, y + 2.9), QPointF(x + 2.5, y + 4.3), QPointF(x + 4.6, y + 1.0)}));
    }
    p.setPen(pen(kGrey, 1.4));
    // A grey bar right of the box, reaching x 15, stands for the item's label.
    p.drawLine(QPointF(x + 7.5, y + 2.75), QPointF(15, y + 2.75));
}

void roundBadge(QPainter &p, const QString &glyph)
{
    p.setPen(pen(kOutline));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    QFont font = p.font();
    font.setBold(true);
    // The pixel size is in grid units, as the painter is already scaled; at 32 pixels the glyph is
    // about 22 pixels high.
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, glyph);
}

void drawBroadcast(QPainter &p)
{
    // A mast sending waves both ways.
    p.setPen(pen(kOutline, 1.4));
    p.drawLine(QPointF(8, 8), QPointF(8, 15));
    p.drawLine(QPointF(5.5, 15), QPointF(10.5, 15));
    p.setBrush(kBlue);
    p.setPen(pen(kOutline, 0.9));
    p.drawEllipse(QPointF(8, 6.5), 1.8, 1.8);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(kBlue, 1.4));
    for (qreal radius : {4.0, 6.8}) {
        const QRectF box(8 - radius, 6.5 - radius, 2 * radius, 2 * radius);
        // drawArc takes angles in sixteenths of a degree: spans of 90° from 135° and from -45°
        // give one wave on the left and one on the right of the mast head, at each radius.
        p.drawArc(box, 135 * 16, 90 * 16);
        p.drawArc(box, -45 * 16, 90 * 16);
    }
}

void drawSearchByIp(QPainter &p)
{
    // A magnifier over one address.
    p.setPen(pen(kOutline, 2.6));
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.6, 14.6));
    p.setPen(pen(kOutline, 1.3));
    p.setBrush(kLightBlue);
    p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(6.5, 6.5), 1.7, 1.7);
}

void drawLocate(QPainter &p)
{
    // A lit Ready light.
    p.setPen(pen(kYellow, 1.4));
    for (int k = 0; k < 8; ++k) {
        // Eight rays at 45° steps, each from radius 5.2 to 7.2 around the centre (8, 8).
        const qreal angle = k * std::numbers::pi / 4;
        p.drawLine(QPointF(8 + 5.2 * std::cos(angle), 8 + 5.2 * std::sin(angle)),
                   QPointF(8 + 7.2 * std::cos(angle), 8 + 7.2 * std::sin(angle)));
    }
    p.setPen(pen(kOutline));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(6.9, 6.9), 1.1, 1.1);
}

void drawConfiguration(QPainter &p)
{
    // A cog.
    QPolygonF cog;
    constexpr int kTeeth = 8;
    for (int k = 0; k < kTeeth * 4; ++k) {
        // 32 steps of 11.25°, four per tooth: steps 0 and 1 at radius 7.2 form the tooth's flat
        // top, steps 2 and 3 at 5.3 the gap; the half-step offset centres the first tooth on angle
        // 0.
        const qreal angle = (k - 0.5) * std::numbers::pi / (kTeeth * 2);
        const qreal radius = (k % 4 == 0 || k % 4 == 1) ? 7.2 : 5.3;
        cog << QPointF(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
    }
    p.setPen(pen(kOutline, 1.0));
    p.setBrush(kGrey);
    p.drawPolygon(cog);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
}

void drawDownloadAp(QPainter &p)
{
    appWindow(p, QRectF(0.8, 5.5, 10.5, 9.7));
    downArrow(p);
}

void drawDownloadKernel(QPainter &p)
{
    chip(p, QRectF(2.4, 5.6, 7.6, 9.6), kGrey);
    downArrow(p);
}

void drawDownloadFirmware(QPainter &p)
{
    // The whole system: a chip with an application on it.
    chip(p, QRectF(2.4, 5.6, 7.6, 9.6), kOrange);
    p.setPen(pen(kOutline, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.2, 9.0, 4.0, 4.0));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(4.6, 9.4, 3.2, 1.0));
    downArrow(p);
}

void drawRunDebug(QPainter &p)
{
    // A console with a prompt.
    p.setPen(pen(kOutline));
    p.setBrush(QColor(0x23, 0x2b, 0x33));
    p.drawRoundedRect(QRectF(0.8, 2.0, 14.4, 12.0), 1.2, 1.2);
    p.setPen(pen(kGreen, 1.5));
    p.drawPolyline(QPolygonF({QPointF(3.5, 5.5), QPointF(6.3, 8.0), QPointF(3.5, 10.5)}));
    p.setPen(pen(kPaper, 1.5));
    p.drawLine(QPointF(7.8, 10.8), QPointF(12, 10.8));
}

void drawHelp(QPainter &p)
{
    roundBadge(p, QStringLiteral("?"));
}

void drawSelectAll(QPainter &p)
{
    checkBox(p, 1, 1.5, true);
    checkBox(p, 1, 9, true);
}

void drawDeselectAll(QPainter &p)
{
    checkBox(p, 1, 1.5, false);
    checkBox(p, 1, 9, false);
}

void drawAbout(QPainter &p)
{
    roundBadge(p, QStringLiteral("i"));
}

void drawClearAp(QPainter &p)
{
    appWindow(p, QRectF(0.8, 1.0, 11.5, 10.5));
    p.setPen(pen(kRed, 2.2));
    p.drawLine(QPointF(9.0, 9.0), QPointF(14.6, 14.6));
    p.drawLine(QPointF(14.6, 9.0), QPointF(9.0, 14.6));
}

using Painter = void (*)(QPainter &);

// Indexed by CommandImage value: entry 4 is the DownloadAp painter, and so on, so reordering
// either side changes which image a command shows.
constexpr Painter kPainters[kCommandImageCount] = {
    drawBroadcast,  drawSearchByIp,     drawLocate,           drawConfiguration,
    drawDownloadAp, drawDownloadKernel, drawDownloadFirmware, drawRunDebug,
    drawHelp,       drawSelectAll,      drawDeselectAll,      drawAbout,
    drawClearAp,
};

QPixmap render(Painter paint, int size)
{
    QPixmap pixmap(size, size);
    // Filled transparent first, since a new QPixmap's content is undefined and the painters leave
    // most of the grid untouched.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Maps the 16-unit grid onto size pixels: at size 48 each unit is 3 pixels.
    painter.scale(size / 16.0, size / 16.0);
    paint(painter);
    return pixmap;
}

// The disabled form of an image: grey, and faint enough that no one takes
// it for a command that can be clicked, whatever its colours.
QPixmap disabledForm(const QPixmap &normal)
{
    // ARGB32 holds one QRgb per pixel, which the cast of each scan line to QRgb below relies on.
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // Lightened grey at 40 % of the original opacity.
            const int grey = 128 + qGray(pixel) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(pixel) * 2 / 5);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon drawn(Painter paint, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes) {
        const QPixmap normal = render(paint, size);
        // With a Disabled pixmap given for each size, Qt shows this drawn form for a disabled
        // command instead of deriving its own.
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(disabledForm(normal), QIcon::Disabled);
    }
    return icon;
}

} // namespace

QIcon commandIcon(int index)
{
    // Indexes outside 0..kCommandImageCount-1 give a null icon instead of reading past kPainters.
    if (index < 0 || index >= kCommandImageCount)
        return {};
    return drawn(kPainters[index], {16, 32});
}

QIcon applicationIcon()
{
    // The broadcast image, with a 48-pixel form added for window captions.
    return drawn(drawBroadcast, {16, 32, 48});
}
