// The dialogs of factory default, clear AP and locate.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// Asks before a factory default: "Next" (1) or "Cancel" (2).
class TFactDefDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit TFactDefDlg(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};

// Lists the modules whose AP is about to be cleared. "Yes" runs the
// clearing loop inside the dialog, then closes it with 1; "No" closes it
// with 2. The close box does nothing until either was used once.
class TClearApDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit TClearApDlg(QWidget *parent = nullptr);

    // The clearing loop, run by "Yes".
    std::function<void()> clearModules;

    QTreeWidget *list() const { return ListView1; }
    bool closeAllowed = false;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    void OKBtnClick();
    void CancelBtnClick();

    QTreeWidget *ListView1;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
};

// The report of a locate; the modules flash their Ready lights while it is
// open.
class TLocRepDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit TLocRepDlg(QWidget *parent = nullptr);
    QTreeWidget *list() const { return ListView1; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidget *ListView1;
};
