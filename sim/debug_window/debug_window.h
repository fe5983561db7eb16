// The stand-in debug window: connects to a module's debug console and shows
// what the module says; a command line sends what the user types. What it
// shows can also be written to a file ($QX_DEBUG_WINDOW_LOG), for tests.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class DebugWindow final : public QWidget
{
    Q_OBJECT
public:
    DebugWindow(const QHostAddress &module, quint16 port, QWidget *parent = nullptr);

private:
    void received();
    void sendLine();
    void setStatus(const QString &text);
    void log(const QByteArray &bytes);

    QHostAddress module;
    quint16 port;
    QTcpSocket socket;
    QFile logFile;
    QPlainTextEdit *view;
    QLineEdit *commandLine;
    QLabel *status;
};
