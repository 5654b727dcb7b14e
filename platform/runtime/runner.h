#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// The one place where work runs beside the GUI thread.
//
// A job runs on the runner's own thread pool, and its function always runs, also when it was cancelled
// before a thread took it up (it then sees the flag at once), so that whatever it promises to set is
// set. It sees a cancellation flag that it checks as it goes
// (SQLite statements take it through DbSession::set_cancellation), and it sends what it has to the
// receiver it was started for: its progress and its result arrive on the receiver's thread, and only
// while the receiver lives and the job has not been cancelled. A receiver that goes cancels its jobs;
// nothing a job captured may be the receiver itself. Every job is cancelled and joined before the
// application object goes, so no job outlives the program's data.
namespace runner
{

namespace detail
{
struct JobState;
}

// What a running job sees of itself.
class Context final
{
public:
    explicit Context(std::shared_ptr<detail::JobState> state)
        : state_(std::move(state))
    {
    }

    bool cancelled() const;
    // The flag itself, for code that checks it as it runs (a statement, a copy loop).
    const std::atomic<bool>* flag() const;
    // Waits as long as `time`, or less when the job is cancelled; false once it is. For a job that looks at
    // something now and then for as long as its receiver lives.
    bool pause(std::chrono::milliseconds time) const;
    // Runs `call` on the receiver's thread, in order with the job's other calls, unless the receiver is
    // gone or the job cancelled by then.
    void post(std::function<void()> call) const;

private:
    std::shared_ptr<detail::JobState> state_;
};

// A started job: copies share it.
class Job final
{
public:
    Job() = default;

    // The job stops at its next check, and nothing it sends afterwards is delivered.
    void cancel() const;
    // The job stops at its next check, and still delivers what it sends: its outcome, cancelled.
    void stop() const;
    // The job's function has returned (its result may still be on its way to the receiver).
    bool finished() const;
    // Waits until the job's function has returned; for shutdown and tests, never the GUI thread's wait.
    void wait() const;
    bool valid() const { return state_ != nullptr; }

private:
    friend Job start_job(QObject*, std::function<void(const Context&)>);
    explicit Job(std::shared_ptr<detail::JobState> state)
        : state_(std::move(state))
    {
    }
    std::shared_ptr<detail::JobState> state_;
};

// Starts `work` for `receiver`. Any result is given to the receiver through Context::post.
Job start_job(QObject* receiver, std::function<void(const Context&)> work);

// Starts `work`, whose return value reaches `done` on the receiver's thread.
template <typename Work, typename Done> Job start(QObject* receiver, Work work, Done done)
{
    using Result = std::invoke_result_t<Work&, const Context&>;
    return start_job(receiver, [work = std::move(work), done = std::move(done)](const Context& context) mutable {
        auto result = std::make_shared<Result>(work(context));
        context.post([done, result]() mutable { done(std::move(*result)); });
    });
}

// Jobs started and not yet returned.
int running_jobs();
// Cancels every job and waits for all of them: the application's last step, and a test's.
void cancel_all_and_wait();

} // namespace runner
