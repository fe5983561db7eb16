/*
 * Scripted answers for message boxes, password prompts and file dialogs: each call logs what it
 * was shown, then pops the next queued answer or falls back to a default. Modal forms really run,
 * and queued actions are posted to the dialog so they fire once exec has started.
 */
#include "scripted_prompts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>

QStringList ScriptedPrompts::texts() const
{
    QStringList all;
    for (const Message &message : messages)
        all << message.text;
    return all;
}

PromptButton ScriptedPrompts::messageBox(QWidget *owner, const QString &title, const QString &text,
                                         PromptIcon icon, PromptButtons buttons)
{
    // Comparing against the application's thread lets a test tell whether a worker showed the
    // prompt itself.
    const bool onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    messages.push_back({owner, owner != nullptr, title, text, icon, buttons, onUiThread});
    if (whenMessage)
        whenMessage();
    if (!answers.empty()) {
        const PromptButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // With no scripted answer, OK wins if offered, otherwise the lowest set button bit, and None
    // when no button flag is set.
    if (buttons.testFlag(PromptButton::Ok))
        return PromptButton::Ok;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const auto button = static_cast<PromptButton>(1u << bit);
        if (buttons.testFlag(button))
            return button;
    }
    return PromptButton::None;
}

std::optional<QString> ScriptedPrompts::askPassword(const QString &ipText,
                                                    const QString &moduleName)
{
    const bool onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    passwordPrompts.push_back({ipText, moduleName, onUiThread});
    if (passwords.empty())
        return std::nullopt;
    // A queued nullopt stands for Cancel: it is consumed and yields nullopt, as an empty queue
    // does.
    const bool cancelled = !passwords.front().has_value();
    const QString typed = passwords.front().value_or(QString());
    passwords.pop_front();
    if (cancelled)
        return std::nullopt;
    return typed;
}

QString ScriptedPrompts::openFile(QWidget *, const QString &title, const QString &filter,
                                  int filterIndex)
{
    fileTitles.push_back(title);
    fileFilters.push_back({filter, filterIndex});
    if (files.empty())
        return {};
    QString file = files.front();
    files.pop_front();
    return file;
}

int ScriptedPrompts::runModal(QDialog &dialog)
{
    modalRuns.push_back(dialog.objectName());
    if (auto named = whenModalNamed.find(dialog.objectName()); named != whenModalNamed.end()) {
        auto action = named->second;
        // A zero-delay timer with the dialog as context runs inside exec's event loop and is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, action] { action(dialog); });
    }
    if (whenModal) {
        // The action is moved out and cleared before posting, so it fires for this modal run only.
        auto action = std::move(whenModal);
        whenModal = nullptr;
        QTimer::singleShot(0, &dialog, [&dialog, action] { action(dialog); });
    }
    return dialog.exec();
}
