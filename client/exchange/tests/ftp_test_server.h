// A real FTP server for a test: pyftpdlib from Debian run by /usr/bin/python3 on 127.0.0.1, on
// a port the system picks and the server prints. It serves `root` to one user and ends when
// the object goes (its standard input closes, then it is killed if still there).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTimer>

namespace client::exchange::testing {

inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline bool canRunFtpServer()
{
    static const bool can = [] {
        QProcess p;
        p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return can;
}
#define SKIP_UNLESS_FTP_SERVER()                                                                    \
    do {                                                                                            \
        if (!::client::exchange::testing::canRunFtpServer())                                        \
            GTEST_SKIP() << "pyftpdlib cannot be imported by /usr/bin/python3";                     \
    } while (0)

class FtpTestServer {
public:
    // False (with the reason in `error`) when the server did not say its port.
    bool start(const QString& root, const QString& user, const QString& password)
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(kPython, {QStringLiteral(ZVIT_FTP_SERVER_SCRIPT), root, user, password});
        if (!process_.waitForStarted(30000)) {
            error = process_.errorString();
            return false;
        }
        // The first line says the port, once the server listens.
        const QDeadlineTimer deadline(60000);
        while (!process_.canReadLine() && !deadline.hasExpired())
            if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PORT "))) {
            error = QStringLiteral("no port line: ") + line + QString::fromUtf8(process_.readAllStandardError());
            return false;
        }
        port = line.mid(5).toInt();
        return port > 0;
    }
    // Ends the server and waits until it is gone, so its port refuses connections.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    ~FtpTestServer() { stop(); }

    int port = 0;
    QString error;

private:
    QProcess process_;
};

// Runs the event loop until `done()` holds, for at most `ms`; whether it came to hold.
template <class Done> bool waitUntil(Done done, int ms = 60000)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake;   // so the wait for more events always ends soon
    wake.start(50);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace client::exchange::testing
