#pragma once

#include "app/store/result.h"
#include "platform/runtime/runner.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// One long stored value read on the runner, with its own connection, so that a window can open on what
// it has read of it so far. Destroying the reader cancels the read and waits for it, which stops soon
// after: whoever waits on the outcome is never left waiting.
class TextReader final : public QObject
{
    Q_OBJECT

public:
    using Read = std::function<Result<QString>(const std::atomic<bool>* cancelled)>;

    // What the reader and whoever waits for it share; it outlives the reader while anyone holds it.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        // The text read, or why not.
        Result<QString> result;

        // Waits until the read has ended.
        void wait();
    };

    explicit TextReader(Read read, QObject* parent = nullptr);
    ~TextReader() override;
    Q_DISABLE_COPY_MOVE(TextReader)

    std::shared_ptr<Outcome> outcome() const { return outcome_; }

Q_SIGNALS:
    // On this object's thread, once the read has ended.
    void finished();

private:
    std::shared_ptr<Outcome> outcome_;
    runner::Job job_;
};
