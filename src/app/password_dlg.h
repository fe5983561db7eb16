// The login password prompt for one module.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg final : public QDialog
{
    Q_OBJECT
public:
    TPasswordDlg(const QString &ipText, const QString &moduleName, QWidget *parent = nullptr);

    // The text accepted with OK (empty when nothing was typed).
    QString password() const { return accepted; }

private:
    void OKBtnClick();

    QLabel *IPAddrStatic;
    QLabel *ServerStatic;
    QLineEdit *Password;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QString accepted;
};
