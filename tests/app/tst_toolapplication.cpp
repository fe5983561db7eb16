// An exception that escapes an event handler is shown, and the event loop
// goes on.
#include "tool_application.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// Throws from its event handler when told to.
class Thrower final : public QObject
{
public:
    // A type taken from registerEventType, so only the posted test event reaches the throwing
    // branch and every other event goes on to QObject.
    static inline const QEvent::Type kThrow = QEvent::Type(QEvent::registerEventType());

    bool standard = true;
    QString text;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != kThrow)
            return QObject::event(event);
        if (standard)
            throw std::runtime_error(text.toStdString());
        // A thrown value with no what() text; the data row expects the application's own general
        // text to be shown instead.
        throw 42;
    }
};

} // namespace

class TestToolApplication : public QObject
{
    Q_OBJECT
public:
    QStringList shown;

private slots:
    void exceptionIsShownAndLoopGoesOn_data();
    void exceptionIsShownAndLoopGoesOn();
};

void TestToolApplication::exceptionIsShownAndLoopGoesOn_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("text");
    QTest::newRow("a standard exception shows its text") << true << "disk on fire";
    QTest::newRow("anything else is still shown") << false << "An unexpected error occurred.";
}

void TestToolApplication::exceptionIsShownAndLoopGoesOn()
{
    QFETCH(bool, standard);
    QFETCH(QString, text);

    // The test object lives across data rows, so texts from the previous row are dropped first.
    shown.clear();
    Thrower thrower;
    thrower.standard = standard;
    thrower.text = text;
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kThrow));
    bool later = false;
    // The timer fires only while the event loop still runs after the throw; QTRY_VERIFY spins the
    // loop until it does or the wait times out.
    QTimer::singleShot(10, this, [&later] { later = true; });

    QTRY_COMPARE(shown, QStringList{text});
    QTRY_VERIFY(later);
}

int main(int argc, char *argv[])
{
    ToolApplication app(argc, argv);
    TestToolApplication test;
    // Texts the application would show are appended to test.shown, which the test compares.
    app.setExceptionDisplay([&test](const QString &text) { test.shown << text; });
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolapplication.moc"
