// Prompts that answer from a script and keep everything they were shown.
// Modal forms really run (so timers and workers can end them); a test can
// act on the form once its modal run has started.
#pragma once

#include "prompts.h"

#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class ScriptedPrompts final : public Prompts
{
public:
    struct Message
    {
        QPointer<QWidget> owner;
        bool hadOwner;
        QString title;
        QString text;
        PromptIcon icon;
        PromptButtons buttons;
        bool onUiThread; // false would mean a worker showed it itself
    };

    std::vector<Message> messages;
    // Runs when a message box is shown, before it is answered.
    std::function<void()> whenMessage;
    // Next answers of message boxes; when empty, the box's OK (or first) button.
    std::deque<PromptButton> answers;

    struct PasswordPrompt
    {
        QString ipText;
        QString moduleName;
        bool onUiThread;
    };
    std::vector<PasswordPrompt> passwordPrompts;
    // Next answers of the password prompt; when empty, Cancel.
    std::deque<std::optional<QString>> passwords;

    std::vector<QString> fileTitles;
    struct FileFilter
    {
        QString filter;
        int index;
    };
    std::vector<FileFilter> fileFilters;
    std::deque<QString> files; // when empty, the dialog is cancelled

    // Runs once the next modal run has started, then is cleared.
    std::function<void(QDialog &)> whenModal;
    // Runs once every modal run of the form with this object name has
    // started (after whenModal), until removed.
    std::map<QString, std::function<void(QDialog &)>> whenModalNamed;
    std::vector<QString> modalRuns; // object names of the forms run modally

    // The message texts, in order.
    QStringList texts() const;

    PromptButton messageBox(QWidget *owner, const QString &title, const QString &text,
                            PromptIcon icon, PromptButtons buttons) override;
    std::optional<QString> askPassword(const QString &ipText, const QString &moduleName) override;
    QString openFile(QWidget *owner, const QString &title, const QString &filter,
                     int filterIndex) override;
    int runModal(QDialog &dialog) override;
};
