/*
 * Builds the factory-default, clear-AP and locate dialogs in code, each with object names,
 * captions and a fixed scaled size set in its constructor. Three helpers make named buttons,
 * wrapping labels and a centred button row. Each dialog centres itself on screen when shown, and
 * the two list dialogs also fit their columns to the rows the caller filled in. The confirming
 * button ends a dialog with 1 and the other button with 2.
 */
#include "maintenance_dialogs.h"

#include "form_scale.h"
#include "report_list.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The parent takes ownership through Qt's parent-child tree. The object name lets the widget be
// found by name.
QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Word wrap lets long sentences break inside the dialog's fixed width.
QLabel *text(QWidget *parent, const char *name, const char *content)
{
    auto *label = new QLabel(QString::fromLatin1(content), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

// The stretch on both sides centres the buttons. The row has no parent until a caller adds it with
// addLayout, which takes ownership.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *b : buttons)
        row->addWidget(b);
    row->addStretch();
    return row;
}

} // namespace

TFactDefDlg::TFactDefDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("TFactDefDlg"));
    setWindowTitle(QStringLiteral("Factory Default"));
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto *texts = new QVBoxLayout(bevel);
    texts->addWidget(text(bevel, "StaticText1",
                          "ZER Edidede is about to reset the module to factory default settings."));
    texts->addWidget(text(bevel, "StaticText2", "Press Next to proceed."));
    QPushButton *next = button(this, "OKBtn", "Next");
    QPushButton *cancel = button(this, "CancelBtn", "Cancel");
    next->setDefault(true);
    // These codes are what runModal returns. factoryDefault goes on only on 1.
    connect(next, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bevel);
    layout->addLayout(buttonRow({next, cancel}));
    // The base size is passed through scaledSize before it is fixed.
    setFixedSize(scaledSize(286, 133));
}

void TFactDefDlg::showEvent(QShowEvent *event)
{
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

TClearApDlg::TClearApDlg(QWidget *parent)
    : QDialog(parent),
      ListView1(makeReportList(this, "ListView1",
                               {QStringLiteral("Module Name"), QStringLiteral("IP Address"),
                                QStringLiteral("AP Name")})),
      OKBtn(button(this, "OKBtn", "Yes")), CancelBtn(button(this, "CancelBtn", "No"))
{
    setObjectName(QStringLiteral("TClearApDlg"));
    setWindowTitle(QStringLiteral("Clear AP Information"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TClearApDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TClearApDlg::CancelBtnClick);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text(this, "StaticText1",
                           "The application on the following Tarvolinks is about to be cleared. "
                           "Press \"Yes\" to clear the AP."));
    layout->addWidget(ListView1);
    layout->addLayout(buttonRow({OKBtn, CancelBtn}));
    setFixedSize(scaledSize(355, 280));
}

void TClearApDlg::OKBtnClick()
{
    // closeAllowed is set before the clearing loop runs, so from here on the close box ends the
    // dialog with 2. With no clearModules set, Yes just closes with 1.
    closeAllowed = true;
    if (clearModules)
        clearModules();
    done(1);
}

void TClearApDlg::CancelBtnClick()
{
    closeAllowed = true;
    done(2);
}

// The title-bar close is ignored until Yes or No has been clicked once. After that it ends the
// dialog with 2.
void TClearApDlg::closeEvent(QCloseEvent *event)
{
    if (!closeAllowed) {
        event->ignore();
        return;
    }
    event->accept();
    done(2);
}

// Esc is "No".
void TClearApDlg::reject()
{
    // Esc goes through the No button's click, so it sets closeAllowed and gives 2 rather than
    // QDialog's 0.
    CancelBtn->click();
}

void TClearApDlg::showEvent(QShowEvent *event)
{
    // Columns are fitted at each show because the caller refills the rows before every run.
    fitReportColumns(*ListView1);
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

TLocRepDlg::TLocRepDlg(QWidget *parent)
    : QDialog(parent),
      ListView1(makeReportList(this, "ListView1",
                               {QStringLiteral("Tarvolink Name"), QStringLiteral("IP Address"),
                                QStringLiteral("Status")}))
{
    setObjectName(QStringLiteral("TLocRepDlg"));
    setWindowTitle(QStringLiteral("Report"));
    QPushButton *ok = button(this, "OKBtn", "OK");
    ok->setDefault(true);
    // OK is the only way this dialog ends with 1. Esc or the close box gives 0.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text(this, "StaticText1", "Locate Tarvolink"));
    layout->addWidget(framed(this, ListView1));
    layout->addWidget(
        text(this, "Label1", "The above Tarvolink is located and flashing Ready light."));
    layout->addLayout(buttonRow({ok}));
    setFixedSize(scaledSize(318, 183));
}

void TLocRepDlg::showEvent(QShowEvent *event)
{
    fitReportColumns(*ListView1);
    centreOnScreen(*this);
    QDialog::showEvent(event);
}
