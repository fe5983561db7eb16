// The drawn command images: every one has a disabled form that reads as
// disabled (grey and faint), whatever the colours of its normal form.
#include "command_icons.h"

#include <QImage>
#include <QTest>

// Qt Test runs each private slot as a test case, and the _data slot supplies its rows.
class TestCommandIcons : public QObject
{
    Q_OBJECT
private slots:
    void disabledFormLooksDisabled_data();
    void disabledFormLooksDisabled();
};

// There is one row per image index from 0 to kCommandImageCount - 1, so a newly added image gets
// checked without editing the test.
void TestCommandIcons::disabledFormLooksDisabled_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < kCommandImageCount; ++index)
        QTest::addRow("image %d", index) << index;
}

void TestCommandIcons::disabledFormLooksDisabled()
{
    QFETCH(int, index);
    const QIcon icon = commandIcon(index);
    for (int size : {16, 32}) {
        // Both forms are converted to ARGB32 so that pixel() reads the two images the same way
        // whatever format the icon drew in.
        const QImage normal =
            icon.pixmap(size, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage disabled =
            icon.pixmap(size, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(disabled.size(), normal.size());
        // Ink is the sum of every pixel's alpha. The disabled form passes as faint when its ink is
        // at most half the normal form's: 10000 against 20000 passes, 10001 fails.
        qint64 normalInk = 0;
        qint64 disabledInk = 0;
        bool coloured = false;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x) {
                const QRgb a = normal.pixel(x, y);
                const QRgb b = disabled.pixel(x, y);
                normalInk += qAlpha(a);
                disabledInk += qAlpha(b);
                // Only pixels with some alpha count, and a pixel is coloured when its red, green
                // and blue are not all equal.
                coloured =
                    coloured || (qAlpha(b) > 0 && (qRed(b) != qGreen(b) || qGreen(b) != qBlue(b)));
            }
        // A blank normal form would make the faintness check pass with nothing drawn, so it must
        // have ink.
        QVERIFY(normalInk > 0);
        QVERIFY2(disabledInk * 2 <= normalInk, "the disabled form is not faint");
        QVERIFY2(!coloured, "the disabled form keeps colours");
    }
}

QTEST_MAIN(TestCommandIcons)
#include "tst_commandicons.moc"
