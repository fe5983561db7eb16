/*
 * Builds a window with a read-only output view, a command line and a status label, and connects it
 * over TCP to a module's debug console. Received bytes are logged, stripped of CR and appended to
 * the view. Enter sends the typed line with CR LF and echoes it into the view. Status changes show
 * in the label and, like received text, go to the log file named by QX_DEBUG_WINDOW_LOG when it
 * could be opened.
 */
#include "debug_window.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// This is applied to each read on its own: a batch longer than 1,048,576 characters keeps only its
// last that many.
constexpr qint64 kMaxShownChars = 1 << 20; // the view drops its oldest text beyond this

} // namespace

DebugWindow::DebugWindow(const QHostAddress &module, quint16 port, QWidget *parent)
    : QWidget(parent), module(module), port(port), view(new QPlainTextEdit(this)),
      commandLine(new QLineEdit(this)), status(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Corvane.exe - %1:%2").arg(module.toString()).arg(port));
    view->setReadOnly(true);
    // The view keeps at most 10000 blocks (lines) and drops the oldest as text arrives.
    view->setMaximumBlockCount(10000);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setObjectName(QStringLiteral("output"));
    commandLine->setObjectName(QStringLiteral("command"));
    commandLine->setPlaceholderText(QStringLiteral("command, then Enter"));
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addWidget(commandLine);
    layout->addWidget(status);
    resize(560, 380);

    const QString logPath = qEnvironmentVariable("QX_DEBUG_WINDOW_LOG");
    if (!logPath.isEmpty()) {
        logFile.setFileName(logPath);
        // Unbuffered makes each write reach the file at once, so a reader sees it while the window
        // runs. A failed open only shows a status, and log then writes nothing.
        if (!logFile.open(QIODevice::Append | QIODevice::Unbuffered))
            setStatus(QStringLiteral("Cannot write the log %1.").arg(logPath));
    }

    connect(commandLine, &QLineEdit::returnPressed, this, &DebugWindow::sendLine);
    connect(&socket, &QTcpSocket::readyRead, this, &DebugWindow::received);
    connect(&socket, &QTcpSocket::connected, this,
            [this] { setStatus(QStringLiteral("Connected.")); });
    connect(&socket, &QTcpSocket::disconnected, this,
            [this] { setStatus(QStringLiteral("The module closed the connection.")); });
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A remote close also raises disconnected, which already reports it.
        if (e != QAbstractSocket::RemoteHostClosedError)
            setStatus(QStringLiteral("No connection: %1").arg(socket.errorString()));
    });
    setStatus(QStringLiteral("Connecting to %1:%2 ...").arg(module.toString()).arg(port));
    socket.connectToHost(module, port);
}

void DebugWindow::received()
{
    const QByteArray bytes = socket.readAll();
    log(bytes);
    // Module text is shown as it is, never as markup; line ends are CR LF.
    QString text = QString::fromLatin1(bytes);
    text.remove(QLatin1Char('\r'));
    view->moveCursor(QTextCursor::End);
    view->insertPlainText(text.right(kMaxShownChars));
    view->moveCursor(QTextCursor::End);
}

void DebugWindow::sendLine()
{
    // Nothing is sent and the typed text stays in place while the socket is not connected.
    if (socket.state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray line = commandLine->text().toLatin1() + "\r\n";
    socket.write(line);
    view->moveCursor(QTextCursor::End);
    view->insertPlainText(commandLine->text() + QLatin1Char('\n'));
    commandLine->clear();
}

void DebugWindow::setStatus(const QString &text)
{
    status->setText(text);
    // Status lines appear in the log in square brackets, between the received text.
    log("[" + text.toUtf8() + "]\n");
}

void DebugWindow::log(const QByteArray &bytes)
{
    if (logFile.isOpen())
        logFile.write(bytes);
}
