/*
 * Filters typed characters of QLineEdit fields and reads the leading number of their text.
 * installKeyFilter parents a KeyFilterObject to the edit, so the filter goes with the edit; its
 * eventFilter passes any key press that has no text or carries Ctrl or Alt, and drops one whose
 * text holds a character allowed() refuses. leadingNumber is separate and works on text already in
 * an edit.
 */
#include "key_filters.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class KeyFilterObject final : public QObject
{
public:
    KeyFilterObject(KeyFilter kind, QObject *parent) : QObject(parent), kind(kind) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        for (const QChar c : text)
            if (!allowed(c))
                return true; // dropped
        return false;
    }

private:
    bool allowed(QChar c) const
    {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
        // Backspace is let through when a key press reports it as text.
        if (c == QChar(8))
            return true;
        return kind == KeyFilter::Address && c == QLatin1Char('.');
    }

    KeyFilter kind;
};

} // namespace

void installKeyFilter(QLineEdit &edit, KeyFilter kind)
{
    edit.installEventFilter(new KeyFilterObject(kind, &edit));
}

uint32_t leadingNumber(const QString &text)
{
    constexpr uint32_t kOverLimit = 65536;
    uint32_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + static_cast<uint32_t>(c.unicode() - '0');
        // Stops once the value reaches 65536, so long digit runs cannot overflow: "70000" returns
        // 65536 after its fifth digit, while "12a5" returns 12.
        if (value >= kOverLimit)
            return kOverLimit;
    }
    return value;
}
