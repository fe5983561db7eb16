// The modal progress dialog of a download: the module worked on, its
// address, the status and the bar, with Stop (later Close). The download's
// progress display fills it on every tick; CancelBtn runs the close rule.
// After a Stop it stays up, "Stopping..." with Stop greyed, until the
// worker has ended.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit TProgressDlg(QWidget *parent = nullptr);

    // The close rule, run by CancelBtn (and Esc).
    std::function<void()> OnClose;

    // Ready for a download: caption, bar 0 .. maximum at 0, "Stop".
    void prepare(const QString &caption, int maximum);
    // The module worked on, "Upgrading" (or "Stopping...").
    void showModule(const QString &name, const QString &ip);
    // Stop was asked: Stop greyed, "Stopping...", and the window frame no
    // longer hides the dialog.
    void showStopping();
    static QString stoppingText() { return QStringLiteral("Stopping..."); }
    // The end: "Finish" and "Close".
    void showFinished();

    QProgressBar *bar() const { return ProgressBar; }
    QPushButton *cancelButton() const { return CancelBtn; }

protected:
    void reject() override;
    // The window frame hides the dialog without a Stop; the download goes on.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *ServName;
    QLabel *IPAddr;
    QLabel *Status;
    QProgressBar *ProgressBar;
    QPushButton *CancelBtn;
    bool stopAsked = false;
};
