// The FTP connection the client keeps from the first successful connect until the program ends,
// and the worker thread every transfer runs on, so the windows never wait on the network. Jobs
// run one after another in the order given; each job's result comes back on the thread that
// owns the session (the user-interface thread), through its event loop.
//
// A connect that fails keeps the connection made before it, if any. When the session is
// destroyed, the job under way is stopped at its next progress check and results still to come
// are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

#include "client/exchange/ftp_client.h"

namespace client::exchange {

class FtpSession : public QObject {
    Q_OBJECT
public:
    explicit FtpSession(QObject* parent = nullptr);
    ~FtpSession() override;

    // Logs in to `endpoint` on the worker; on success that becomes the session's connection.
    void connectTo(FtpEndpoint endpoint, std::function<void(FtpResult)> done);
    bool isConnected() const { return is_connected_; }

    // Runs `job` on the worker with the connection and hands its result to `done` here. Without
    // a connection the job is not run and `done` gets `offline`.
    template <class R> void run(std::function<R(FtpClient&)> job, std::function<void(R)> done, R offline = R{})
    {
        if (!is_connected_) {
            post([done = std::move(done), offline = std::move(offline)] { done(offline); });
            return;
        }
        enqueue([this, job = std::move(job), done = std::move(done)](FtpClient& client) mutable {
            auto result = std::make_shared<R>(job(client));
            post([done = std::move(done), result] { done(std::move(*result)); });
        });
    }

    // A progress function for a job: it hands the figures to `report` on this thread and stops
    // the transfer when the session ends.
    FtpProgress progressTo(std::function<void(qint64 done, qint64 total)> report);

    // Whether a job is queued or running.
    bool isBusy() const { return pending_count_.load() > 0; }

private:
    using Job = std::function<void(FtpClient&)>;
    void enqueue(Job job);
    void post(std::function<void()> fn);
    void work();

    bool is_connected_ = false;
    std::atomic<bool> is_stopping_{false};
    std::atomic<int> pending_count_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;   // guarded by mutex_
    std::unique_ptr<FtpClient> client_;         // touched only on the worker
    std::thread worker_;
};

}  // namespace client::exchange
