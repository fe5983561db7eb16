// The product's message boxes: texts shown as plain text, and the button the
// user pressed reported back.
#include "qt_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// Registers PromptButton with the meta-type system, so it can be a data column and be read by
// QFETCH.
Q_DECLARE_METATYPE(PromptButton)

class TestQtPrompts : public QObject
{
    Q_OBJECT
private slots:
    void messageBox_data();
    void messageBox();
};

void TestQtPrompts::messageBox_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press"); // a QMessageBox::StandardButton
    QTest::addColumn<PromptButton>("answer");

    // Button sets travel through the table as plain ints and become flags again through
    // PromptButtons::fromInt when the box is asked for.
    const auto yesNo = int(PromptButtons(PromptButton::Yes | PromptButton::No));
    QTest::newRow("OK") << int(PromptButtons(PromptButton::Ok)) << int(QMessageBox::Ok)
                        << PromptButton::Ok;
    QTest::newRow("yes of yes/no") << yesNo << int(QMessageBox::Yes) << PromptButton::Yes;
    QTest::newRow("no of yes/no") << yesNo << int(QMessageBox::No) << PromptButton::No;
}

void TestQtPrompts::messageBox()
{
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(PromptButton, answer);

    // A module named like markup must show its name, not a heading.
    const QString text = QStringLiteral("IP: 10.0.0.5\n<h1>Pump</h1><img src=x>");
    QtPrompts prompts;
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    int offered = 0;
    // A zero-delay timer only fires once messageBox has entered its modal loop, so the active
    // modal widget is then the box; the lambda records what the box shows and clicks the row's
    // button, which ends the loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        format = box->textFormat();
        shown = box->text();
        offered = int(box->standardButtons());
        box->button(QMessageBox::StandardButton(press))->click();
    });
    const PromptButton pressed = prompts.messageBox(
        nullptr, QStringLiteral("Error"), text, PromptIcon::Warning,
        PromptButtons::fromInt(buttons));

    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
    // The offered standard buttons must include the pressed one, so Ok, Yes and No map onto the
    // QMessageBox buttons of the same name.
    QVERIFY(offered & press);
    QCOMPARE(pressed, answer);
}

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
