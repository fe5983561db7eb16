// Everything that waits for the user: message boxes, the password prompt,
// the file-open dialog and modal forms. The product shows real Qt dialogs
// (QtPrompts); tests answer from a script and keep what was shown.
// Call on the UI thread only.
#pragma once

#include <QFlags>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

// The icon of a message box.
enum class PromptIcon { None, Information, Warning, Critical, Question };

// The buttons of a message box, and the one the user pressed.
enum class PromptButton : unsigned {
    None = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
};
Q_DECLARE_FLAGS(PromptButtons, PromptButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(PromptButtons)

class Prompts
{
public:
    Prompts() = default;
    virtual ~Prompts() = default;
    Prompts(const Prompts &) = delete;
    Prompts &operator=(const Prompts &) = delete;

    // A modal message box; a null owner makes it application-modal with no
    // owner window. The text is shown as plain text, never as markup (it may
    // hold names that modules report). Returns the button the user pressed.
    virtual PromptButton messageBox(QWidget *owner, const QString &title, const QString &text,
                                    PromptIcon icon, PromptButtons buttons = PromptButton::Ok) = 0;

    // The login password of the module at `ipText` named `moduleName`;
    // nullopt when the user cancelled.
    virtual std::optional<QString> askPassword(const QString &ipText,
                                               const QString &moduleName) = 0;

    // An existing file picked by the user; empty when cancelled. `filter`
    // holds lines separated by ";;", of which line `filterIndex` (from 1)
    // is chosen first.
    virtual QString openFile(QWidget *owner, const QString &title, const QString &filter,
                             int filterIndex) = 0;

    // Runs `dialog` modally and returns its result.
    virtual int runModal(QDialog &dialog) = 0;
};
