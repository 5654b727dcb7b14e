#pragma once

#include "app/store/result.h"
#include "platform/runtime/runner.h"

#include <QObject>

// Brings the search index up to date on the runner: makes it when it is missing or cannot be trusted,
// goes on with a build stopped earlier, and takes in the tasks other programs changed. Searches read
// every task until it is done, so nothing waits for it.
class SearchIndexBuild final : public QObject
{
    Q_OBJECT

public:
    explicit SearchIndexBuild(QObject* parent = nullptr);
    // Cancels the build and waits for it, which its batches' cancellation makes short.
    ~SearchIndexBuild() override;
    Q_DISABLE_COPY_MOVE(SearchIndexBuild)

    // Starts unless already running.
    void start();
    // Stops after the batch under way is rolled back; the batches committed before it are kept, and
    // the next start goes on from there. Delivers nothing more.
    void cancel();
    bool running() const { return running_; }

Q_SIGNALS:
    // Tasks indexed so far, of all: only while a build is under way.
    void progress(qint64 done, qint64 total);
    void finished(const Result<void>& result);

private:
    runner::Job job_;
    bool running_ = false;
};
