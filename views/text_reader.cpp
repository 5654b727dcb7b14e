#include "views/text_reader.h"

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
    worker_ = std::thread([this, read = std::move(read), outcome = outcome_] {
        QString text;
        const StoreResult result = read(&text, &outcome->cancelled);
        {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->result = result;
            outcome->text = std::move(text);
            outcome->done = true;
        }
        outcome->ended.notify_all();
        // The destructor joins this thread, so the reader is still there to queue the call to; Qt drops
        // the call if the reader is gone by the time it would run.
        QMetaObject::invokeMethod(this, &TextReader::finished, Qt::QueuedConnection);
    });
}

TextReader::~TextReader()
{
    outcome_->cancelled.store(true);
    if (worker_.joinable())
        worker_.join();
}
