#include "qt_prompts.h"

#include "password_dlg.h"

#include <QDialog>
#include <QFileDialog>

QMessageBox::StandardButton QtPrompts::messageBox(QWidget *owner, const QString &title,
                                                  const QString &text, QMessageBox::Icon icon,
                                                  QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

std::optional<QString> QtPrompts::askPassword(const QString &ipText, const QString &moduleName)
{
    // Made anew for each prompt, so no typed text survives it.
    TPasswordDlg dialog(ipText, moduleName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.password();
}

QString QtPrompts::openFile(QWidget *owner, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(owner, title, QString(), filter);
}

int QtPrompts::runModal(QDialog &dialog)
{
    return dialog.exec();
}
