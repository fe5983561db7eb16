/*
 * Paints the Base palette role of a widget, the background of edits, combo boxes and lists, with
 * the application palette's Base colour when the field is usable or its Window colour when it is
 * not, and tells which of the two a widget has.
 */
#include "field_colours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {

QColor windowColour()
{
    return QApplication::palette().color(QPalette::Base);
}

QColor menuColour()
{
    return QApplication::palette().color(QPalette::Window);
}

} // namespace

void setFieldColour(QWidget &field, bool window)
{
    QPalette palette = field.palette();
    const QColor colour = window ? windowColour() : menuColour();
    // All three groups are set so that a disabled field shows the same colour; hasWindowColour
    // reads only the Active group.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    field.setPalette(palette);
}

bool hasWindowColour(const QWidget &field)
{
    return field.palette().color(QPalette::Active, QPalette::Base) == windowColour();
}
