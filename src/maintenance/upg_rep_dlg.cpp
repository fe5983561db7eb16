/*
 * Builds the report dialog in code: a title label, a framed three-column list, and OK. Callers
 * fill it through addRow and setStatus, change the title with setTitleText, then show it. OK runs
 * the progress dialog's close rule first when asked to, then accepts.
 */
#include "upg_rep_dlg.h"

#include "report_list.h"

#include "form_scale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TUpgRepDlg::TUpgRepDlg(QWidget *parent)
    : QDialog(parent), StaticText1(new QLabel(downloadTitle(), this)),
      RepListView(makeReportList(
          this, "RepListView",
          {QStringLiteral("Module Name"), QStringLiteral("IP Address"), QStringLiteral("Status")})),
      OKBtn(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("TUpgRepDlg"));
    setWindowTitle(QStringLiteral("Report"));
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // The default button, so Enter in the dialog presses OK.
    OKBtn->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StaticText1);
    layout->addWidget(framed(this, RepListView));
    layout->addLayout(buttons);
    setFixedSize(scaledSize(353, 214));
    connect(OKBtn, &QPushButton::clicked, this, &TUpgRepDlg::OKBtnClick);
}

void TUpgRepDlg::setTitleText(const QString &text)
{
    StaticText1->setText(text);
}

QString TUpgRepDlg::titleText() const
{
    return StaticText1->text();
}

void TUpgRepDlg::clearRows()
{
    RepListView->clear();
}

int TUpgRepDlg::addRow(const QString &name, const QString &ip, const QString &status)
{
    return addReportRow(*RepListView, {name, ip, status});
}

void TUpgRepDlg::setStatus(int row, const QString &status)
{
    // Column 2 is Status, the third header given to makeReportList.
    setReportCell(*RepListView, row, 2, status);
}

void TUpgRepDlg::OKBtnClick()
{
    // When closeProgress is unset, OK only accepts, even with closesProgress set.
    if (closesProgress && closeProgress)
        closeProgress();
    done(QDialog::Accepted);
}

void TUpgRepDlg::showEvent(QShowEvent *event)
{
    // Columns are fitted on each show, after the rows have been added, so their widths follow the
    // current rows.
    fitReportColumns(*RepListView);
    centreOnScreen(*this);
    QDialog::showEvent(event);
}
