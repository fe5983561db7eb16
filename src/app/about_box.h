// The About box: shown modeless, created once and reused.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox final : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

private:
    QLabel *ProgramIcon;
    QLabel *Version;
    QLabel *Comments;
    QPushButton *OKButton;
};
