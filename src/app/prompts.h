// Everything that waits for the user: message boxes, the password prompt,
// the file-open dialog and modal forms. The product shows real Qt dialogs
// (QtPrompts); tests answer from a script and keep what was shown.
// Call on the UI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

class Prompts
{
public:
    Prompts() = default;
    virtual ~Prompts() = default;
    Prompts(const Prompts &) = delete;
    Prompts &operator=(const Prompts &) = delete;

    // A modal message box; a null owner makes it application-modal with no
    // owner window. Returns the button the user pressed.
    virtual QMessageBox::StandardButton
    messageBox(QWidget *owner, const QString &title, const QString &text, QMessageBox::Icon icon,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;

    // The login password of the module at `ipText` named `moduleName`;
    // nullopt when the user cancelled.
    virtual std::optional<QString> askPassword(const QString &ipText,
                                               const QString &moduleName) = 0;

    // An existing file picked by the user; empty when cancelled.
    virtual QString openFile(QWidget *owner, const QString &title, const QString &filter) = 0;

    // Runs `dialog` modally and returns its result.
    virtual int runModal(QDialog &dialog) = 0;
};
