/*
 * Builds the modal password prompt for one module: two plain-text labels show the address and the
 * module name, and a length-limited line edit takes the password. A validator keeps the text to
 * characters that fit one byte, and a proxy style forces '*' as the echo character. OK copies the
 * typed text into `accepted` before accepting, so password() can read it after exec() returns.
 * Cancel rejects and leaves it empty.
 */
#include "password_dlg.h"

#include "form_scale.h"
#include "qxci_sdk.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// The password travels as bytes: only characters that fit one byte each.
class OneByteCharacters final : public QValidator
{
public:
    using QValidator::QValidator;

    // Any code point above 0xFF or below 0x20 makes the whole text Invalid, so the edit refuses
    // that keystroke or paste; e.g. 'é' (0xE9) passes and a tab (0x09) does not.
    State validate(QString &input, int &) const override
    {
        for (const QChar c : input)
            if (c.unicode() > 0xFF || c.unicode() < 0x20)
                return Invalid;
        return Acceptable;
    }
};

// Hidden characters show as "*", whatever the platform's style uses.
class StarPasswordStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TPasswordDlg::TPasswordDlg(const QString &ipText, const QString &moduleName, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      IPAddrStatic(new QLabel(ipText, this)), ServerStatic(new QLabel(moduleName, this)),
      Password(new QLineEdit(this)), OKBtn(new QPushButton(QStringLiteral("OK"), this)),
      CancelBtn(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("TPasswordDlg"));
    setWindowTitle(QStringLiteral("Password Dialog"));
    IPAddrStatic->setObjectName(QStringLiteral("IPAddrStatic"));
    ServerStatic->setObjectName(QStringLiteral("ServerStatic"));
    Password->setObjectName(QStringLiteral("Password"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Both value labels are sunken panels, so they read as displayed values rather than captions.
    for (QLabel *value : {IPAddrStatic, ServerStatic}) {
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The module's name is its own text, never markup.
        value->setTextFormat(Qt::PlainText);
    }
    auto *starStyle = new StarPasswordStyle;
    starStyle->setParent(this); // created after Password, so deleted after it
    Password->setStyle(starStyle);
    Password->setEchoMode(QLineEdit::Password);
    // The limit is one below QXCI_PASSWORD_SIZE; because the validator allows only one-byte
    // characters, this also bounds the byte count.
    Password->setMaxLength(QXCI_PASSWORD_SIZE - 1);
    Password->setValidator(new OneByteCharacters(Password));
    // OK is the default button, so Enter in the password edit runs OKBtnClick instead of leaving
    // the text unstored.
    OKBtn->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Tarvolink IP:"), IPAddrStatic);
    form->addRow(QStringLiteral("Module Name:"), ServerStatic);
    form->addRow(new QLabel(QStringLiteral("Enter password:"), this));
    form->addRow(Password);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    resize(scaledSize(233, 142));
    centreOnScreen(*this);

    connect(OKBtn, &QPushButton::clicked, this, &TPasswordDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TPasswordDlg::OKBtnClick()
{
    accepted = Password->text();
    accept();
}
