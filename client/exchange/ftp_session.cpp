#include "client/exchange/ftp_session.h"

#include <QMetaObject>

namespace client::exchange {

FtpSession::FtpSession(QObject* parent) : QObject(parent), worker_([this] { work(); }) {}

FtpSession::~FtpSession()
{
    {
        std::lock_guard lock(mutex_);
        is_stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
    // Results the worker posted before it ended are dropped with this object.
}

void FtpSession::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return is_stopping_.load() || !queue_.empty(); });
            if (is_stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
        --pending_count_;
    }
}

void FtpSession::post(std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); }

void FtpSession::enqueue(Job job)
{
    ++pending_count_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back([this, job = std::move(job)] { job(*client_); });
    }
    wake_.notify_one();
}

void FtpSession::connectTo(FtpEndpoint endpoint, std::function<void(FtpResult)> done)
{
    ++pending_count_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back([this, endpoint = std::move(endpoint), done = std::move(done)]() mutable {
            auto client = std::make_unique<FtpClient>(std::move(endpoint));
            client->setStopFlag(&is_stopping_);
            const FtpResult result = client->connect();
            if (result.is_ok)
                client_ = std::move(client);   // the last successful connection is the one kept
            post([this, result, done = std::move(done)] {
                if (result.is_ok)
                    is_connected_ = true;
                done(result);
            });
        });
    }
    wake_.notify_one();
}

FtpProgress FtpSession::progressTo(std::function<void(qint64 done, qint64 total)> report)
{
    // libcurl calls back many times a second; only steps of a percent (and the end) are posted.
    auto last = std::make_shared<qint64>(-1);
    return [this, report = std::move(report), last](qint64 done, qint64 total) {
        if (is_stopping_)
            return false;
        const bool is_step = done != *last && (done == total || *last < 0 || done - *last >= total / 100);
        if (report && is_step) {
            *last = done;
            post([report, done, total] { report(done, total); });
        }
        return true;
    };
}

}  // namespace client::exchange
