#pragma once

#include "app/database.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Runs the browser's id search on a thread of its own, with its own connection, so that typing
// never waits for the list. A newer search cancels the one still running, and only the result of
// the newest search is ever delivered, on the thread that owns this object.
class TaskSearch final : public QObject
{
    Q_OBJECT

public:
    explicit TaskSearch(QObject* parent = nullptr);
    ~TaskSearch() override;
    Q_DISABLE_COPY_MOVE(TaskSearch)

    void start(const QString& text, const QString& status_filter);
    // Cancels the running and the waiting search; neither delivers a result.
    void cancel();
    // A search was started and its result has not been delivered yet.
    bool busy() const { return busy_; }

Q_SIGNALS:
    // Every receiver sees the same ids; none may take them from the next one.
    void finished(const StoreResult& result, const std::vector<qint64>& ids);

private:
    struct Request {
        QString text;
        QString status_filter;
        quint64 serial = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    void run();
    void deliver(quint64 serial, const StoreResult& result, const std::vector<qint64>& ids);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> waiting_;
    std::shared_ptr<std::atomic<bool>> running_;
    bool stopping_ = false;
    std::thread worker_;

    // GUI thread only.
    quint64 serial_ = 0;
    bool busy_ = false;
};
