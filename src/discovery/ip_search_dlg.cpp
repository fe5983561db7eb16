/*
 * Builds the search-by-address dialog in code and keeps it open when OK is pressed with text the
 * search cannot take. OnOK and OnCancel both end in the overridden done. For a refused address,
 * OnOK clears mayClose; done then swallows that one accept, sets the flag back and returns focus
 * to the edit. A rejection always closes, whatever the flag says. The accepted text lives in a
 * fixed NUL-terminated array that clearAddress empties between uses.
 */
#include "ip_search_dlg.h"

#include "fixed_text.h"
#include "form_scale.h"
#include "ipv4_text.h"
#include "prompts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kAddressEditLength = 16;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

} // namespace

TIPSearchDlg::TIPSearchDlg(Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      prompts(prompts), Bevel1(new QFrame(this)),
      StaticText1(new QLabel(QStringLiteral("IP Address:"), this)), ipaddress(new QLineEdit(this)),
      OKBtn(new QPushButton(QStringLiteral("OK"), this)),
      CancelBtn(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("TIPSearchDlg"));
    setWindowTitle(QStringLiteral("Search by IP Address"));
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    ipaddress->setObjectName(QStringLiteral("ipaddress"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    ipaddress->setMaxLength(kAddressEditLength);
    // The minimum width fits 18 digit zeros: the 16 characters the edit takes, plus two for the
    // frame and margins.
    ipaddress->setMinimumWidth(ipaddress->fontMetrics().horizontalAdvance(QStringLiteral("0")) *
                               (kAddressEditLength + 2));
    StaticText1->setBuddy(ipaddress);
    OKBtn->setDefault(true);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

    auto *input = new QHBoxLayout(Bevel1);
    input->addWidget(StaticText1);
    input->addWidget(ipaddress, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Bevel1);
    layout->addLayout(buttons);
    setTabOrder(ipaddress, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    // A dialog border: the size is the form's, not the user's.
    setFixedSize(sizeHint());

    connect(OKBtn, &QPushButton::clicked, this, &TIPSearchDlg::OnOK);
    connect(CancelBtn, &QPushButton::clicked, this, &TIPSearchDlg::OnCancel);
}

void TIPSearchDlg::showEvent(QShowEvent *event)
{
    // The dialog is centred on every show, before the base class shows it.
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

void TIPSearchDlg::clearAddress()
{
    ipaddress->clear();
    accepted.fill('\0');
    // The dialog starts the next use closable, with focus already in the edit.
    mayClose = true;
    ipaddress->setFocus();
}

QString TIPSearchDlg::acceptedAddress() const
{
    return fixedText(accepted);
}

bool TIPSearchDlg::isSearchableAddress(const QString &text)
{
    const auto address = textToIp(text.trimmed());
    // textToIp gives no value for malformed text. The two remaining refusals are the all-zero
    // address and the all-ones address.
    return address && *address != 0 && *address != kNoAddress;
}

void TIPSearchDlg::OnOK()
{
    mayClose = true;
    const QString text = ipaddress->text().trimmed();
    if (!isSearchableAddress(text)) {
        // After a refusal, acceptedAddress returns an empty string instead of an earlier address.
        accepted.fill('\0');
        prompts.messageBox(this, QStringLiteral("Error"), QStringLiteral("Invalid IP address!"),
                           PromptIcon::Critical);
        // The flag is cleared only after the message box returns, so the done(Accepted) below is
        // the call that gets held.
        mayClose = false;
    } else {
        setFixedText(accepted, text.toLatin1().constData());
    }
    // done is called in both branches; done decides whether the dialog really closes.
    done(QDialog::Accepted);
}

void TIPSearchDlg::OnCancel()
{
    mayClose = true;
    done(QDialog::Rejected);
}

// The close that a refused address asked for is held back: the dialog stays
// open with the typed text. Esc and the window's close button cancel.
void TIPSearchDlg::done(int result)
{
    // Esc and the close button arrive here as Rejected and always win over a held close.
    if (result == QDialog::Rejected)
        mayClose = true;
    if (!mayClose) {
        // The hold lasts for one call only, so the next OK or cancel is judged afresh.
        mayClose = true;
        ipaddress->setFocus();
        return;
    }
    QDialog::done(result);
}
