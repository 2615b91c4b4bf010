// A workstation and its FTP server: the demo database in a DB folder, an FTP folder, the
// settings file naming the server (the login in the defaults file beside the program), and a
// pyftpdlib server on 127.0.0.1 serving a folder the test can look into. The session is the
// application's connection, shared by the exchange and the selection requests; the scripted
// messages record what the user saw.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include "client/base/client_state.h"
#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"
#include "client/exchange/ftp_exchange.h"
#include "client/exchange/ftp_requests.h"
#include "client/exchange/ftp_session.h"
#include "client/exchange/tests/exchange_test_support.h"
#include "client/exchange/tests/ftp_test_server.h"
#include "tools/zvitdb/demo_database.h"

namespace client::exchange::testing {

inline const QString kFtpUser = QStringLiteral("fpycrf");
inline const QString kFtpPassword = QStringLiteral("mirdale-Test");
inline const QString kWorkstation = QStringLiteral("305419896");

// The wait window: it stays "open", running the event loop, until the exchange closes it or
// the test's bound runs out (then it counts as left by the user).
class LoopWait : public ModalWait {
public:
    void runModal() override
    {
        ++shown;
        is_open = true;
        waitUntil([this] { return !is_open; }, bound_ms);
        is_open = false;
    }
    void close() override
    {
        ++closed;
        is_open = false;
    }
    bool isShown() const override { return is_open; }
    int shown = 0, closed = 0;
    bool is_open = false;
    int bound_ms = 0;   // 0: returns at once, as when the user leaves the wait
};

class FtpFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_UNLESS_FTP_SERVER();
        ASSERT_TRUE(tmp_.isValid());
        root = tmp_.path();
        server_root = root + QStringLiteral("/server");
        db = root + QStringLiteral("/db folder");
        ftp = root + QStringLiteral("/ftp files");
        for (const QString& d : {server_root, db, ftp, root + QStringLiteral("/program")})
            ASSERT_TRUE(QDir().mkpath(d));
        tools::zvitdb::makeDemoDatabase(db);
        ASSERT_TRUE(server.start(server_root, kFtpUser, kFtpPassword)) << server.error.toStdString();

        state.ini_path = root + QStringLiteral("/program/Local_Ormena.ini");
        state.defaults_path = root + QStringLiteral("/program/Local_Ormena.defaults.ini");
        writeSettings({});
        ASSERT_TRUE(writeAll(state.defaults_path, "FTP_User=" + kFtpUser.toUtf8() + "\nFTP_Password=" + kFtpPassword.toUtf8() + "\n"));
        state.settings.DB_Dir = db;
        state.settings.Kelpak_Dir = kelpakDir();
        state.settings.FTP_KOD_OBJ = QStringLiteral("123");
        state.settings.FTP_KOD_STAN = QStringLiteral("4");
        state.settings.FTP_KOD_DANPER = QStringLiteral("27");
        state.settings.FTP_Directory = ftp;
        state.workstation_id = kWorkstation;

        dm = std::make_unique<client::data::TDM>(db, QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        session = std::make_unique<FtpSession>();
        exchange = std::make_unique<FtpExchange>(*dm, state, messages, *session);
        exchange->setWait(&wait);
        exchange->setEndProgram([this] { ++program_ends; });
        requests = std::make_unique<FtpRequests>(state, messages, *session);
    }

    // The settings file: the server on the test's port, plus `extra` lines.
    void writeSettings(const QByteArray& extra)
    {
        ASSERT_TRUE(writeAll(state.ini_path, "FTP_IP_Server=127.0.0.1\nFTP_Port=" + QByteArray::number(server.port) + "\n" + extra));
    }

    // Runs `fn` and waits until `object` emits `signal` (a command's outcome, a tick's end).
    template <class Object, class Signal, class Fn> void runUntil(Object* object, Signal signal, Fn&& fn)
    {
        bool is_done = false;
        const auto c = QObject::connect(object, signal, [&] { is_done = true; });
        fn();
        EXPECT_TRUE(waitUntil([&] { return is_done; }));
        QObject::disconnect(c);
    }
    template <class Fn> void runAndWait(Fn&& fn) { runUntil(exchange.get(), &FtpExchange::finished, fn); }
    void connectNow()
    {
        runAndWait([&] { exchange->connectToServer(); });
        ASSERT_TRUE(exchange->isConnected()) << messages.texts().join(QLatin1Char('|')).toStdString();
    }
    // One tick, waited for until it has handled what it found.
    void pollNow() { runUntil(exchange.get(), &FtpExchange::pollFinished, [&] { exchange->poll(); }); }
    void sendAndWait(const SelectionRequest& r) { runUntil(requests.get(), &FtpRequests::finished, [&] { requests->send(r); }); }
    void pollRequests() { runUntil(requests.get(), &FtpRequests::pollFinished, [&] { requests->poll(); }); }

    QString serverPath(const QString& relative) const { return server_root + QLatin1Char('/') + relative; }
    bool putOnServer(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(serverPath(relative)).path());
        return writeAll(serverPath(relative), bytes);
    }
    bool anyTextContains(const QString& part) const
    {
        for (const QString& t : messages.texts())
            if (t.contains(part))
                return true;
        return false;
    }

    QTemporaryDir tmp_;
    QString root, server_root, db, ftp;
    FtpTestServer server;
    client::base::ClientState state;
    client::base::ScriptedMessages messages;
    LoopWait wait;
    std::unique_ptr<client::data::TDM> dm;
    std::unique_ptr<FtpSession> session;
    std::unique_ptr<FtpExchange> exchange;
    std::unique_ptr<FtpRequests> requests;
    int program_ends = 0;
};

}  // namespace client::exchange::testing
