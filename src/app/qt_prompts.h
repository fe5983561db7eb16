// The product's prompts: real Qt dialogs.
#pragma once

#include "prompts.h"

// The concrete Prompts for the running product; each call blocks on a modal Qt dialog and must run
// on the UI thread.
class QtPrompts final : public Prompts
{
public:
    PromptButton messageBox(QWidget *owner, const QString &title, const QString &text,
                            PromptIcon icon, PromptButtons buttons) override;
    std::optional<QString> askPassword(const QString &ipText, const QString &moduleName) override;
    // filterIndex picks the preselected filter, counting from 1.
    QString openFile(QWidget *owner, const QString &title, const QString &filter,
                     int filterIndex) override;
    int runModal(QDialog &dialog) override;
};
