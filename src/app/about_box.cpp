/*
 * Builds the About dialog in its constructor: the program icon on the left, two fixed text labels
 * beside it and an OK button centred below. The dialog is modeless, and OK only closes it, which
 * for a QDialog hides it without destroying it, so the same box can be shown again.
 */
#include "about_box.h"

#include "command_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent), ProgramIcon(new QLabel(this)),
      Version(new QLabel(QStringLiteral("ZER Edidede Version: 2.9"), this)),
      Comments(new QLabel(QStringLiteral("for QX-7300 Programmable Version"), this)),
      OKButton(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setModal(false);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    Version->setObjectName(QStringLiteral("Version"));
    Comments->setObjectName(QStringLiteral("Comments"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // applicationIcon holds a drawn 32-pixel form, so this pixmap needs no scaling.
    ProgramIcon->setPixmap(applicationIcon().pixmap(32, 32));
    OKButton->setDefault(true);

    auto *texts = new QVBoxLayout;
    texts->addWidget(Version);
    texts->addWidget(Comments);
    auto *top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::close);
}
