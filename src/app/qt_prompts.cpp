/*
 * Implements the prompts with real Qt dialogs. The tool's PromptIcon and PromptButton values are
 * translated to and from the QMessageBox ones through toQtIcon and the kButtons table. Each
 * password prompt uses a fresh TPasswordDlg, file picking goes through QFileDialog with one filter
 * preselected, and runModal only calls exec().
 */
#include "qt_prompts.h"

#include "password_dlg.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <array>
#include <utility>

namespace {

QMessageBox::Icon toQtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::None:
        return QMessageBox::NoIcon;
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Critical:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the listed enumerators, e.g. one cast from an integer.
    return QMessageBox::NoIcon;
}

constexpr std::array<std::pair<PromptButton, QMessageBox::StandardButton>, 4> kButtons{{
    {PromptButton::Ok, QMessageBox::Ok},
    {PromptButton::Cancel, QMessageBox::Cancel},
    {PromptButton::Yes, QMessageBox::Yes},
    {PromptButton::No, QMessageBox::No},
}};

} // namespace

PromptButton QtPrompts::messageBox(QWidget *owner, const QString &title, const QString &text,
                                   PromptIcon icon, PromptButtons buttons)
{
    QMessageBox::StandardButtons qtButtons;
    for (const auto &[button, qtButton] : kButtons)
        if (buttons.testFlag(button))
            qtButtons |= qtButton;
    QMessageBox box(toQtIcon(icon), title, text, qtButtons, owner);
    // Texts may carry names that modules report: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    const int pressed = box.exec();
    // exec() returns the value of the pressed standard button; any value not in kButtons gives
    // PromptButton::None.
    for (const auto &[button, qtButton] : kButtons)
        if (pressed == qtButton)
            return button;
    return PromptButton::None;
}

std::optional<QString> QtPrompts::askPassword(const QString &ipText, const QString &moduleName)
{
    // Made anew for each prompt, so no typed text survives it.
    TPasswordDlg dialog(ipText, moduleName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.password();
}

QString QtPrompts::openFile(QWidget *owner, const QString &title, const QString &filter,
                            int filterIndex)
{
    const QStringList lines = filter.split(QStringLiteral(";;"));
    // filterIndex counts from 1 into the ';;'-separated list; e.g. 2 with 'Images (*.png);;All
    // (*)' preselects 'All (*)', while 0 or a value too large preselects none.
    QString chosen =
        filterIndex >= 1 && filterIndex <= lines.size() ? lines[filterIndex - 1] : QString();
    return QFileDialog::getOpenFileName(owner, title, QString(), filter, &chosen);
}

int QtPrompts::runModal(QDialog &dialog)
{
    return dialog.exec();
}
