#pragma once

#include "app/store/result.h"
#include "platform/runtime/runner.h"

#include <QObject>
#include <QString>

#include <vector>

// Runs the browser's id search on the runner, with its own connection, so that typing never waits for
// the list. A newer search cancels the one still running, and only the result of the newest search is
// ever delivered, on the thread that owns this object.
class TaskSearch final : public QObject
{
    Q_OBJECT

public:
    explicit TaskSearch(QObject* parent = nullptr);
    // Cancels the running search and waits for it, which its statement's cancellation makes short: no
    // connection outlives the window.
    ~TaskSearch() override;
    Q_DISABLE_COPY_MOVE(TaskSearch)

    void start(const QString& text, const QString& status_filter);
    // Cancels the running search; it delivers no result.
    void cancel();
    // A search was started and its result has not been delivered yet.
    bool busy() const { return busy_; }

Q_SIGNALS:
    // The first ids of the newest search's answer, enough for a screen, while the rest are read; its
    // finished() then delivers the whole answer, which begins with them.
    void first_rows(const std::vector<qint64>& ids);
    // Every receiver sees the same ids; none may take them from the next one.
    void finished(const Result<void>& result, const std::vector<qint64>& ids);
    // The newest search read every task because the search index is not ready to answer it.
    void index_not_ready();

private:
    runner::Job job_;
    bool busy_ = false;
};
