/*
 * Builds the download's progress dialog in code and keeps it in step with the worker's Stop.
 * prepare resets it for a run, showModule fills the labels on each tick, and showStopping and
 * showFinished move the one button from Stop to greyed to Close. Esc and the button both run
 * OnClose, so one rule decides what a dismissal does. The window frame's close is refused only
 * while a Stop is pending.
 */
#include "progress_dlg.h"

#include "form_scale.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A sunken value label, owned by `parent`, whose object name matches the form's field name.
QLabel *sunkenText(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText); // module names are the modules' own texts
    return label;
}

} // namespace

TProgressDlg::TProgressDlg(QWidget *parent)
    : QDialog(parent), ServName(sunkenText(this, "ServName")), IPAddr(sunkenText(this, "IPAddr")),
      Status(sunkenText(this, "Status")), ProgressBar(new QProgressBar(this)),
      CancelBtn(new QPushButton(QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("TProgressDlg"));
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto *grid = new QGridLayout(bevel);
    const char *captions[] = {"Server Name:", "IP Address:", "Status:"};
    const char *names[] = {"StaticText1", "StaticText2", "StaticText5"};
    QLabel *values[] = {ServName, IPAddr, Status};
    // Row i pairs captions[i] and names[i] with values[i], so all three arrays must keep the same
    // order and a length of three.
    for (int i = 0; i < 3; ++i) {
        auto *caption = new QLabel(QString::fromLatin1(captions[i]), bevel);
        caption->setObjectName(QString::fromLatin1(names[i]));
        grid->addWidget(caption, i, 0);
        grid->addWidget(values[i], i, 1);
    }
    // The bar goes in row 3, under the three caption rows, and spans both columns.
    grid->addWidget(ProgressBar, 3, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    setFixedSize(scaledSize(313, 214));

    // The button never closes the dialog by itself: with OnClose unset, both Stop and Close do
    // nothing.
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        if (OnClose)
            OnClose();
    });
}

void TProgressDlg::prepare(const QString &caption, int maximum)
{
    setWindowTitle(caption);
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    CancelBtn->setText(QStringLiteral("Stop"));
    CancelBtn->setEnabled(true);
    // Cleared so that a dialog reused after a stopped run shows "Upgrading" again and can be
    // closed from its frame.
    stopAsked = false;
    ServName->clear();
    IPAddr->clear();
    Status->clear();
}

void TProgressDlg::showModule(const QString &name, const QString &ip)
{
    ServName->setText(name);
    IPAddr->setText(ip);
    // A tick that comes after Stop keeps "Stopping..." rather than overwriting it.
    Status->setText(stopAsked ? stoppingText() : QStringLiteral("Upgrading"));
}

void TProgressDlg::showStopping()
{
    stopAsked = true;
    CancelBtn->setEnabled(false);
    Status->setText(stoppingText());
}

void TProgressDlg::showFinished()
{
    // Clearing the flag lets closeEvent accept again once the worker has ended.
    stopAsked = false;
    CancelBtn->setEnabled(true);
    CancelBtn->setText(QStringLiteral("Close"));
    Status->setText(QStringLiteral("Finish"));
}

void TProgressDlg::reject()
{
    // Esc goes through the button instead of QDialog's own reject, so it runs the same OnClose
    // rule. While the button is greyed after a Stop, click() does nothing, so Esc is ignored too.
    CancelBtn->click();
}

void TProgressDlg::closeEvent(QCloseEvent *event)
{
    // Hidden while the worker stops, the download would go on unseen.
    if (stopAsked) {
        event->ignore();
        return;
    }
    event->accept();
    // Ends a running exec() with Rejected without running OnClose.
    done(QDialog::Rejected);
}

void TProgressDlg::showEvent(QShowEvent *event)
{
    // Centred before the base show so that each showing appears in place.
    centreOnScreen(*this);
    QDialog::showEvent(event);
}
