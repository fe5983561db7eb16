/*
 * A modal dialog that shows a running search: status text, an animation, a three-column list of
 * found modules and a Stop button. Pressing Stop only disables the button, and the event filter
 * turns each enabled change of BrdStop into stopFlag, which worker threads read through
 * stopRequested. startSearch re-enables the button and, through the same filter, clears the flag
 * for the next search. reject and closeEvent refuse every close request, so only closeWhenDone
 * ends the modal run.
 */
#include "board_inf_dlg.h"

#include "find_animation.h"
#include "form_scale.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TBoardInfDlg::TBoardInfDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      StaticText1(new QLabel(this)), Animate1(new FindAnimation(this)),
      BrdListView(new QTableWidget(0, 3, this)),
      BrdStop(new QPushButton(QStringLiteral("&Stop"), this))
{
    setObjectName(QStringLiteral("TBoardInfDlg"));
    setWindowTitle(QStringLiteral("Information"));
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    Animate1->setObjectName(QStringLiteral("Animate1"));
    BrdListView->setObjectName(QStringLiteral("BrdListView"));
    BrdStop->setObjectName(QStringLiteral("BrdStop"));

    QFont statusFont = StaticText1->font();
    statusFont.setPixelSize(13);
    StaticText1->setFont(statusFont);

    BrdListView->setHorizontalHeaderLabels(
        {QStringLiteral("Model"), QStringLiteral("IP Address"), QStringLiteral("MAC Address")});
    // Wide enough for a model name and a MAC address.
    BrdListView->setColumnWidth(0, scaledPx(80));
    BrdListView->setColumnWidth(1, scaledPx(100));
    BrdListView->setColumnWidth(2, scaledPx(120));
    BrdListView->setWordWrap(false);
    BrdListView->verticalHeader()->hide();
    BrdListView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    BrdListView->setShowGrid(true);
    BrdListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BrdListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    BrdListView->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BrdStop);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StaticText1);
    layout->addWidget(Animate1);
    layout->addWidget(BrdListView);
    layout->addLayout(buttons);
    // A dialog border: the size is the form's, not the user's.
    setFixedSize(scaledSize(340, 320));

    // The filter sees each enabled change of BrdStop, including the re-enable in startSearch, so
    // stopFlag follows the button both ways.
    BrdStop->installEventFilter(this);
    connect(BrdStop, &QPushButton::clicked, this, &TBoardInfDlg::BrdStopClick);
}

void TBoardInfDlg::showEvent(QShowEvent *event)
{
    // Centred on every show, before the base class handles the event.
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

void TBoardInfDlg::startSearch(const QString &caption, const QString &status)
{
    StaticText1->setText(status);
    Animate1->stop();
    Animate1->rewind();
    Animate1->play(10);
    setWindowTitle(caption);
    BrdStop->setEnabled(true);
}

void TBoardInfDlg::clearFound()
{
    BrdListView->setRowCount(0);
}

void TBoardInfDlg::addFound(const QString &model, const QString &ip, const QString &mac)
{
    const int row = BrdListView->rowCount();
    // Rows are appended in the order addFound is called, so the list keeps the order in which
    // replies were accepted.
    BrdListView->insertRow(row);
    BrdListView->setItem(row, 0, new QTableWidgetItem(model));
    BrdListView->setItem(row, 1, new QTableWidgetItem(ip));
    BrdListView->setItem(row, 2, new QTableWidgetItem(mac));
}

void TBoardInfDlg::closeWhenDone()
{
    // done() would also set a result on a hidden dialog; the check makes a call outside the modal
    // run do nothing.
    if (isVisible()) {
        Animate1->stop();
        done(QDialog::Accepted);
    }
}

// The user cannot close the dialog (Esc, window manager): the search would
// go on writing the table behind the main window's back.
void TBoardInfDlg::reject() {}

void TBoardInfDlg::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open; with the empty reject, neither Esc nor the window
    // manager can end the modal run.
    event->ignore();
}

bool TBoardInfDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == BrdStop && event->type() == QEvent::EnabledChange)
        stopFlag.store(!BrdStop->isEnabledTo(this), std::memory_order_release);
    return QDialog::eventFilter(watched, event);
}

void TBoardInfDlg::BrdStopClick()
{
    // Disabling is the whole Stop action; the event filter turns the change into stopFlag.
    BrdStop->setEnabled(false);
}
