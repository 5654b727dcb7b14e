/*
 * Runs one read as a runner job and leaves its result in a mutex-guarded outcome for whoever
 * waits.
 */
#include "views/text/text_reader.h"

#include <utility>

void TextReader::Outcome::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [this] { return done; });
}

TextReader::TextReader(Read read, QObject* parent)
    : QObject(parent)
    , outcome_(std::make_shared<Outcome>())
{
    job_ = runner::start_job(this, [this, read = std::move(read), outcome = outcome_](const runner::Context& context) {
        Result<QString> result = read(context.flag());
        {
            // Set under the lock, so no waiter finds done false and then misses the notification.
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->result = std::move(result);
            outcome->done = true;
        }
        outcome->ended.notify_all();
        // Runs only while the reader lives.
        context.post([this] { Q_EMIT finished(); });
    });
}

TextReader::~TextReader()
{
    // Cancelled first, or the wait could last the whole read.
    job_.cancel();
    job_.wait();
}
