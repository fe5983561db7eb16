// The modal search dialog: what the running search has found so far, and
// the Stop button. Only the end of the search closes it (BrdTimerFunc).
#pragma once

#include <QDialog>

#include <atomic>

class FindAnimation;
class QLabel;
class QPushButton;
class QTableWidget;

class TBoardInfDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit TBoardInfDlg(QWidget *parent = nullptr);

    // Ready for a new search: caption, status text, the animation from its
    // first frame, BrdStop enabled.
    void startSearch(const QString &caption, const QString &status);

    // The found-modules list. UI thread only.
    void clearFound();
    void addFound(const QString &model, const QString &ip, const QString &mac);

    // True while BrdStop is disabled: the user asked the search to stop.
    // Any thread; the workers read this instead of the button.
    bool stopRequested() const { return stopFlag.load(std::memory_order_acquire); }

    // Ends the modal run when the dialog is showing; nothing otherwise.
    void closeWhenDone();

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BrdStopClick();

    QLabel *StaticText1;
    FindAnimation *Animate1;
    QTableWidget *BrdListView;
    QPushButton *BrdStop;
    // Mirrors BrdStop's own disabled state; written on the UI thread by the
    // button's enabled-change event, so it can never disagree with it.
    std::atomic<bool> stopFlag{false};
};
