// The password prompt: what it shows, what can be typed, what it returns.
#include "password_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

namespace {

// Types `text` one character at a time, as a keyboard would (any character).
void type(QWidget *widget, const QString &text)
{
    // Key_unknown carries the character as event text, so the line edit inserts it whatever the
    // key. Each character gets its own press and release.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
}

} // namespace

class TestPasswordDlg : public QObject
{
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void cancelReturnsNothing();
    void showsModuleTextsAsPlainText();
};

void TestPasswordDlg::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("accepted");

    // Each row pairs the keys sent with the text the accepted dialog must return.
    QTest::newRow("nothing typed") << ""
                                   << "";
    QTest::newRow("an ordinary password") << "s3cret!"
                                          << "s3cret!";
    // Nineteen characters are sent and only the first fifteen are kept, so the field takes at most
    // fifteen.
    QTest::newRow("a 16th character cannot be typed") << "0123456789abcdefXYZ"
                                                      << "0123456789abcde";
    // The euro sign (U+20AC) needs more than one byte and is dropped; the characters around it are
    // kept.
    QTest::newRow("characters beyond one byte are refused") << "ab\u20acc"
                                                            << "abc";
}

void TestPasswordDlg::typing()
{
    QFETCH(QString, keys);
    QFETCH(QString, accepted);

    TPasswordDlg dialog(QStringLiteral("10.0.0.5"), QStringLiteral("Pump hall"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Password Dialog"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("IPAddrStatic"))->text(),
             QStringLiteral("10.0.0.5"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ServerStatic"))->text(),
             QStringLiteral("Pump hall"));
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("Password"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // The style's password character for this edit must be '*'.
    QCOMPARE(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
             int('*'));
    QVERIFY(edit->text().isEmpty());

    // exec() blocks in its own event loop. The zero-delay timer runs the typing and the OK click
    // inside that loop, so exec() returns Accepted.
    QTimer::singleShot(0, &dialog, [&] {
        type(edit, keys);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.password(), accepted);
}

void TestPasswordDlg::cancelReturnsNothing()
{
    // Text is typed before Cancel so that an empty password() shows it is discarded, not merely
    // left blank.
    TPasswordDlg dialog(QStringLiteral("10.0.0.5"), QStringLiteral("Pump hall"));
    QTimer::singleShot(0, &dialog, [&] {
        type(dialog.findChild<QLineEdit *>(QStringLiteral("Password")), QStringLiteral("typed"));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("CancelBtn")),
                          Qt::LeftButton);
    });
    // After a cancel, password() is empty even though text was typed.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.password(), QString());
}

void TestPasswordDlg::showsModuleTextsAsPlainText()
{
    // Module names come from the modules: markup in them is shown as typed.
    const QString name = QStringLiteral("<h1>Big</h1><img src=x>");
    TPasswordDlg dialog(QStringLiteral("10.0.0.5"), name);
    // Plain-text format keeps labels from rendering markup that comes from a module's name.
    for (const char *label : {"IPAddrStatic", "ServerStatic"})
        QCOMPARE(dialog.findChild<QLabel *>(QLatin1String(label))->textFormat(), Qt::PlainText);
    // The name's text is shown exactly as given, tags included.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ServerStatic"))->text(), name);
}

QTEST_MAIN(TestPasswordDlg)
#include "tst_passworddlg.moc"
