// The small modal dialog of "Search by IP": the user types one module's
// address. A text that is no address is refused with a message and the
// dialog stays open with the typed text, so it can be corrected.
#pragma once

#include <QDialog>

#include <array>

class Prompts;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TIPSearchDlg final : public QDialog
{
    Q_OBJECT
public:
    // Refusals are shown through `prompts`, which outlives the dialog.
    explicit TIPSearchDlg(Prompts &prompts, QWidget *parent = nullptr);

    // Empties the edit for the next use.
    void clearAddress();

    // The address text accepted with OK (dotted, at most 15 characters).
    QString acceptedAddress() const;

    // True for a text the search can take: four dotted decimal parts, and
    // neither 0.0.0.0 nor 255.255.255.255. Blanks around it are ignored.
    static bool isSearchableAddress(const QString &text);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnOK();
    void OnCancel();

    Prompts &prompts;
    QFrame *Bevel1;
    QLabel *StaticText1;
    QLineEdit *ipaddress;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    std::array<char, 16> accepted{}; // NUL-terminated
    bool mayClose = true;
};
