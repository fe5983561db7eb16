#include "tool_application.h"

#include <QMessageBox>

#include <exception>

ToolApplication::ToolApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    display = [](const QString &text) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), text);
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

QString ToolApplication::currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unexpected error occurred.");
    }
}
