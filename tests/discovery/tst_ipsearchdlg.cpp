// The search-by-IP dialog: which typed addresses it takes, and how it
// refuses the others without losing what was typed. Both search dialogs
// open centred on the screen at a size the user cannot change.
#include "board_inf_dlg.h"
#include "ip_search_dlg.h"
#include "scripted_prompts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

// Each slot builds its own ScriptedPrompts and dialog, so nothing carries over between rows; each
// _data slot feeds the slot of the same name one row at a time.
class TestIpSearchDlg : public QObject
{
    Q_OBJECT
private slots:
    void typedAddress_data();
    void typedAddress();
    void reusedEmpty();
    void centredAtFixedSize_data();
    void centredAtFixedSize();
};

void TestIpSearchDlg::typedAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("accepted"); // empty: refused

    QTest::newRow("an address") << "10.0.0.5"
                                << "10.0.0.5";
    QTest::newRow("the longest address") << "192.168.100.200"
                                         << "192.168.100.200";
    QTest::newRow("blanks around it are dropped") << " 127.0.0.12 "
                                                  << "127.0.0.12";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("all zeros") << "0.0.0.0"
                               << "";
    QTest::newRow("all ones") << "255.255.255.255"
                              << "";
    QTest::newRow("three parts") << "10.0.5"
                                 << "";
    QTest::newRow("five parts") << "10.0.0.5.1"
                                << "";
    QTest::newRow("a part above 255") << "10.0.0.256"
                                      << "";
    QTest::newRow("a leading zero (octal elsewhere)") << "010.0.0.5"
                                                      << "";
    QTest::newRow("hexadecimal") << "0x0a.0.0.5"
                                 << "";
    QTest::newRow("a name") << "module-1"
                            << "";
    QTest::newRow("cut at sixteen characters") << "10.0.0.5xxxxxxxxxxx"
                                               << "";
}

void TestIpSearchDlg::typedAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, accepted);

    ScriptedPrompts prompts;
    TIPSearchDlg dialog(prompts);
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("OKBtn"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Search by IP Address"));
    QVERIFY(ok->isDefault());

    bool stayedOpen = false;
    QString kept;
    // A zero-delay timer runs only once exec() has started its event loop, so the keys reach the
    // shown modal dialog; typing before exec() would find no loop running.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return); // the default button
        // Visibility is read straight after Return: an accepted address has already hidden the
        // dialog, while a refused one leaves it shown.
        stayedOpen = dialog.isVisible();
        kept = edit->text();
        // After a refusal the dialog is still open, so Cancel is clicked; otherwise exec() would
        // never return and the test would hang.
        if (stayedOpen)
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("CancelBtn")),
                              Qt::LeftButton);
    });
    const int result = dialog.exec();

    // An empty expected value marks a row that must be refused.
    if (!accepted.isEmpty()) {
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!stayedOpen);
        QCOMPARE(dialog.acceptedAddress(), accepted);
        // An accepted address raises no message at all.
        QCOMPARE(prompts.texts(), QStringList());
        return;
    }
    // Refused: the message, and the dialog open with the typed text.
    QVERIFY(stayedOpen);
    // left(16) returns short texts unchanged and cuts longer ones to the field's limit, so the
    // check holds for every row.
    QCOMPARE(kept, typed.left(16));
    QCOMPARE(prompts.texts(), QStringList{"Invalid IP address!"});
    QCOMPARE(prompts.messages[0].title, QStringLiteral("Error"));
    // The error message is owned by the address dialog itself, not by some other window.
    QCOMPARE(prompts.messages[0].owner.data(), &dialog);
    // Rejected comes from the Cancel click made after the refusal, not from the refusal itself.
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(dialog.acceptedAddress(), QString());
}

// Reuses one dialog for a second exec() after clearAddress(), as a caller that keeps the dialog
// would.
void TestIpSearchDlg::reusedEmpty()
{
    ScriptedPrompts prompts;
    TIPSearchDlg dialog(prompts);
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("ipaddress"));
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(edit, "10.1.2.3");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    // clearAddress() empties both the field and the address taken by the previous accept.
    dialog.clearAddress();
    QCOMPARE(edit->text(), QString());
    QCOMPARE(dialog.acceptedAddress(), QString());
    // Esc cancels, whatever was typed.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(edit, "10.");
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

void TestIpSearchDlg::centredAtFixedSize_data()
{
    QTest::addColumn<bool>("searchDialog");
    QTest::newRow("address dialog") << false;
    QTest::newRow("search dialog") << true;
}

void TestIpSearchDlg::centredAtFixedSize()
{
    QFETCH(bool, searchDialog);
    ScriptedPrompts prompts;
    std::unique_ptr<QDialog> dialog;
    if (searchDialog)
        dialog = std::make_unique<TBoardInfDlg>();
    else
        dialog = std::make_unique<TIPSearchDlg>(prompts);
    // The dialog is first put at the corner, so it passes only if it centres itself when shown.
    dialog->move(0, 0);
    dialog->show();
    // Waits until the window is exposed, so frameGeometry() includes the frame and reflects where
    // the dialog was actually placed.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // Equal minimum and maximum sizes are what stop the user from resizing it.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    const QPoint offset =
        dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
    // Up to two pixels are allowed for halving odd sizes: an offset of (1,1) passes, but (2,1)
    // fails.
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 off centre").arg(offset.x()).arg(offset.y())));
}

QTEST_MAIN(TestIpSearchDlg)
#include "tst_ipsearchdlg.moc"
