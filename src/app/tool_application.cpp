/*
 * Wraps event delivery so that an exception leaving any handler is turned into text and passed to
 * a replaceable display, by default a critical plain-text message box, while the event loop goes
 * on.
 */
#include "tool_application.h"

#include "exception_text.h"

#include <QMessageBox>

ToolApplication::ToolApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    display = [](const QString &text) {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text,
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

void ToolApplication::setExceptionDisplay(ExceptionDisplay newDisplay)
{
    display = std::move(newDisplay);
}

bool ToolApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(currentExceptionText());
        // False reports the event as not handled, since its handler ended by throwing.
        return false;
    }
}

void ToolApplication::showException(const QString &text) const
{
    // An exception from the display itself must not escape a second time.
    try {
        if (display)
            display(text);
    } catch (...) {
    }
}

