/*
 * Requests pass from the owning thread to one worker, started on first use, through a single
 * waiting slot that a newer request overwrites. A shared flag stops a search under way, and a
 * serial number weeds out results already queued. The mutex guards the slot, that flag and the
 * stop mark.
 */
#include "views/task_search.h"

#include <memory>
#include <utility>

TaskSearch::TaskSearch(QObject* parent)
    : QObject(parent)
{
}

TaskSearch::~TaskSearch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (running_)
            running_->store(true);
        waiting_.reset();
    }
    wake_.notify_one();
    // Without a search there is no thread to join; a started one must end before its std::thread
    // is destroyed, or the program terminates.
    if (worker_.joinable())
        worker_.join();
}

void TaskSearch::start(const QString& text, const QString& status_filter)
{
    busy_ = true;
    Request request { text, status_filter, ++serial_, std::make_shared<std::atomic<bool>>(false) };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The search still running is of no use any more: its statement stops at once.
        if (running_)
            running_->store(true);
        waiting_ = std::move(request);
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void TaskSearch::cancel()
{
    // Makes deliver() drop a result already queued, which the flag can no longer stop.
    ++serial_;
    busy_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        running_->store(true);
    waiting_.reset();
}

void TaskSearch::run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_)
                return;
            request = std::move(*waiting_);
            waiting_.reset();
            // Set under the lock that empties the slot, so cancel() finds a request in one place
            // or the other.
            running_ = request.cancelled;
        }
        std::vector<qint64> ids;
        const StoreResult result = search_task_ids(request.text, request.status_filter, &ids, request.cancelled.get());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.reset();
        }
        if (result.cancelled() || request.cancelled->load())
            continue;
        // Queued to this object's thread; dropped there if a newer search started meanwhile, and
        // dropped by Qt if this object is gone.
        QMetaObject::invokeMethod(
            this, [this, serial = request.serial, result, ids = std::move(ids)] { deliver(serial, result, ids); },
            Qt::QueuedConnection);
    }
}

void TaskSearch::deliver(quint64 serial, const StoreResult& result, const std::vector<qint64>& ids)
{
    // If search 5 starts while 4's result is queued, 4 is dropped and busy_ stays set for 5.
    if (serial != serial_)
        return;
    busy_ = false;
    Q_EMIT finished(result, ids);
}
