// The tool's application object: an exception that escapes an event handler
// is shown to the user and the event loop goes on.
#pragma once

#include <QApplication>

#include <functional>

class ToolApplication final : public QApplication
{
    Q_OBJECT
public:
    // Shows the text of an exception; by default a critical message box
    // titled with the application name.
    using ExceptionDisplay = std::function<void(const QString &text)>;

    ToolApplication(int &argc, char **argv);

    void setExceptionDisplay(ExceptionDisplay display);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows an exception caught outside the event loop (start-up, exit).
    void showException(const QString &text) const;

private:
    ExceptionDisplay display;
};
