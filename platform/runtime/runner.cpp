#include "platform/runtime/runner.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <set>

namespace runner
{

namespace detail
{

struct JobState {
    // What the job checks as it runs; and whether what it sends is still wanted.
    std::atomic<bool> cancelled { false };
    std::atomic<bool> dropped { false };
    std::mutex mutex;
    std::condition_variable returned;
    // Woken by a cancellation: a pausing job stops waiting.
    std::condition_variable woken;
    bool done = false;
    // Guarded by mutex: the receiver is only posted to while it lives, and its destruction, which
    // clears this on the receiver's thread, waits for a post under way.
    QObject* receiver = nullptr;
    QMetaObject::Connection receiver_gone;
};

} // namespace detail

namespace
{

using detail::JobState;

// Enough threads that a long job (a check of thirty copies, a read of a long text) never holds up the
// short ones a window waits for; each ends after a while unused.
constexpr int MAX_THREADS = 8;

struct Registry {
    std::mutex mutex;
    std::set<std::shared_ptr<JobState>> running;
    QThreadPool pool;
    bool joined_at_exit = false;
};

Registry& registry()
{
    // Never destroyed: a job may still finish while static objects go.
    static Registry* const instance = [] {
        auto* made = new Registry;
        made->pool.setMaxThreadCount(MAX_THREADS);
        return made;
    }();
    return *instance;
}

void finish(const std::shared_ptr<JobState>& state)
{
    {
        std::lock_guard lock(state->mutex);
        state->done = true;
        if (state->receiver_gone)
            QObject::disconnect(state->receiver_gone);
        state->receiver = nullptr;
    }
    state->returned.notify_all();
    Registry& jobs = registry();
    std::lock_guard lock(jobs.mutex);
    jobs.running.erase(state);
}

void wake(const std::shared_ptr<detail::JobState>& state)
{
    // Under the mutex, so that a pause between its check and its wait cannot miss the call.
    std::lock_guard lock(state->mutex);
    state->woken.notify_all();
}

} // namespace

bool Context::cancelled() const
{
    return state_->cancelled.load(std::memory_order_relaxed);
}

const std::atomic<bool>* Context::flag() const
{
    return &state_->cancelled;
}

bool Context::pause(std::chrono::milliseconds time) const
{
    std::unique_lock lock(state_->mutex);
    return !state_->woken.wait_for(lock, time, [this] { return state_->cancelled.load(); });
}

void Context::post(std::function<void()> call) const
{
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver || state_->dropped.load())
        return;
    // Checked again on arrival: a cancel that comes after the post still drops it.
    QMetaObject::invokeMethod(
        state_->receiver,
        [state = state_, call = std::move(call)]() {
            if (!state->dropped.load())
                call();
        },
        Qt::QueuedConnection);
}

void Job::cancel() const
{
    if (state_) {
        state_->dropped.store(true);
        state_->cancelled.store(true);
        wake(state_);
    }
}

void Job::stop() const
{
    if (state_) {
        state_->cancelled.store(true);
        wake(state_);
    }
}

bool Job::finished() const
{
    if (!state_)
        return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

void Job::wait() const
{
    if (!state_)
        return;
    std::unique_lock lock(state_->mutex);
    state_->returned.wait(lock, [this] { return state_->done; });
}

Job start_job(QObject* receiver, std::function<void(const Context&)> work)
{
    auto state = std::make_shared<JobState>();
    state->receiver = receiver;
    // Direct: run on the receiver's thread as it goes, before its pending calls are dropped.
    state->receiver_gone = QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<JobState>(state)]() {
        if (const auto alive = weak.lock()) {
            alive->dropped.store(true);
            alive->cancelled.store(true);
            std::lock_guard lock(alive->mutex);
            alive->receiver = nullptr;
            alive->woken.notify_all();
        }
    });
    Registry& jobs = registry();
    {
        std::lock_guard lock(jobs.mutex);
        jobs.running.insert(state);
        if (!jobs.joined_at_exit && QCoreApplication::instance()) {
            jobs.joined_at_exit = true;
            qAddPostRoutine(&cancel_all_and_wait);
        }
    }
    jobs.pool.start(QRunnable::create([state, work = std::move(work)]() {
        work(Context(state));
        finish(state);
    }));
    return Job(state);
}

int running_jobs()
{
    Registry& jobs = registry();
    std::lock_guard lock(jobs.mutex);
    return int(jobs.running.size());
}

void cancel_all_and_wait()
{
    Registry& jobs = registry();
    {
        std::lock_guard lock(jobs.mutex);
        for (const auto& state : jobs.running) {
            state->dropped.store(true);
            state->cancelled.store(true);
            wake(state);
        }
    }
    jobs.pool.waitForDone();
}

} // namespace runner
