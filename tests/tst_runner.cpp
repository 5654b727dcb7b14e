// The one runner of work beside the GUI thread: results reach a living receiver on its thread, a cancel
// or a receiver that goes drops them, and no job outlives the application.
#include "platform/runtime/runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace
{

// Busy until cancelled, at most `limit_ms`: whether the cancel reached it.
bool run_until_cancelled(const runner::Context& context, int limit_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!context.cancelled()) {
        // The limit turns a cancel that never comes into a plain `false`. With 30000, the job
        // gives up just past 30 seconds and the caller's check fails, instead of the test hanging.
        if (clock.elapsed() > limit_ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// QtTest runs the slots one after another on the main thread, where the receivers are created too.
// A delivery therefore needs this thread's event loop, which the `QTRY_` macros, `qWait` and
// `processEvents` turn; a test that only blocked would see no result.
class TestRunner final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void result_reaches_the_receiver_on_its_thread();
    void posts_arrive_in_order();
    void cancelled_job_stops_and_delivers_nothing_data();
    void cancelled_job_stops_and_delivers_nothing();
    void a_stopped_job_still_delivers_its_outcome();
    void a_receiver_gone_first_gets_nothing();
    void every_job_is_joined_at_the_end();
    void a_pausing_job_wakes_when_it_is_cancelled_data();
    void a_pausing_job_wakes_when_it_is_cancelled();
};

void TestRunner::result_reaches_the_receiver_on_its_thread()
{
    QObject receiver;
    // A plain pointer is enough: the worker writes it before it returns 42, and the test reads it
    // only after that 42 has been delivered.
    QThread* worker_thread = nullptr;
    QThread* delivered_on = nullptr;
    int result = 0;
    runner::start(
        &receiver,
        [&worker_thread](const runner::Context&) {
            worker_thread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            result = value;
            delivered_on = QThread::currentThread();
        });
    QTRY_COMPARE_WITH_TIMEOUT(result, 42, 30000);
    QCOMPARE(delivered_on, QThread::currentThread());
    QVERIFY(worker_thread != QThread::currentThread());
}

void TestRunner::posts_arrive_in_order()
{
    QObject receiver;
    QList<int> seen;
    // The worker only passes the reference to `seen` on. The appends run in the posted calls on
    // the receiver's thread, so the list needs no lock.
    const runner::Job job = runner::start_job(&receiver, [&seen](const runner::Context& context) {
        for (int i = 0; i < 1000; ++i)
            context.post([&seen, i] { seen << i; });
    });
    // All 1000 posts have been made once the job ends, but they may still be queued; the next line
    // turns the event loop until they have run.
    job.wait();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1000, 30000);
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(seen.at(i), i);
}

void TestRunner::cancelled_job_stops_and_delivers_nothing_data()
{
    QTest::addColumn<bool>("cancel_after_return");
    QTest::newRow("cancelled while it runs") << false;
    // The result is on its way, queued to the receiver, when the cancel comes.
    QTest::newRow("cancelled with the result on its way") << true;
}

void TestRunner::cancelled_job_stops_and_delivers_nothing()
{
    QFETCH(bool, cancel_after_return);

    QObject receiver;
    // Atomic because the worker writes it; `delivered` is written on this thread and can be a
    // plain bool.
    std::atomic<bool> saw_cancel { false };
    bool delivered = false;
    const runner::Job job = runner::start(
        &receiver,
        [&](const runner::Context& context) {
            if (cancel_after_return)
                return 1;
            saw_cancel = run_until_cancelled(context, 30000);
            return 1;
        },
        [&delivered](int) { delivered = true; });
    if (cancel_after_return) {
        // The event loop must not turn between the job's return and the cancel, or the result
        // would be delivered before there was anything to drop.
        job.wait();
    } else {
        QTest::qWait(20);
        QVERIFY(!job.finished());
    }
    // Cancel comes before wait: the other way round, the running job would keep going to its 30
    // second limit and report no cancel.
    job.cancel();
    job.wait();
    // Gives a result that was wrongly kept the chance to arrive; without turning the event loop,
    // `delivered` would be false whatever the runner did.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QVERIFY(!delivered);
    // The row that cancels a running job expects true; the row whose job returned 1 at once never
    // polled, so it expects false.
    QCOMPARE(saw_cancel.load(), !cancel_after_return);
}

void TestRunner::a_stopped_job_still_delivers_its_outcome()
{
    QObject receiver;
    // Empty means nothing delivered yet, which a plain bool could not tell from a delivered
    // `false`.
    std::optional<bool> outcome;
    std::atomic<bool> started { false };
    const runner::Job job = runner::start(
        &receiver,
        [&started](const runner::Context& context) {
            started = true;
            return run_until_cancelled(context, 30000);
        },
        [&outcome](bool saw_cancel) { outcome = saw_cancel; });
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 30000);
    job.stop();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QVERIFY(*outcome);
}

void TestRunner::a_receiver_gone_first_gets_nothing()
{
    auto receiver = std::make_unique<QObject>();
    auto delivered = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> started { false };
    std::atomic<bool> saw_cancel { false };
    const runner::Job job = runner::start(
        receiver.get(),
        [&](const runner::Context& context) {
            started = true;
            saw_cancel = run_until_cancelled(context, 30000);
            return 7;
        },
        [delivered](int) { ++*delivered; });
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 30000);
    // Nothing here calls `cancel()`: the receiver's destruction alone has to reach the job, or
    // `saw_cancel` stays false.
    receiver.reset();
    job.wait();
    QVERIFY(saw_cancel.load());
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(delivered->load(), 0);
}

void TestRunner::every_job_is_joined_at_the_end()
{
    QObject receiver;
    std::atomic<int> cancelled_seen { 0 };
    for (int i = 0; i < 12; ++i) {
        // The returned job is dropped at once, so the work has to run on without a handle to it.
        runner::start_job(&receiver, [&cancelled_seen](const runner::Context& context) {
            if (run_until_cancelled(context, 30000))
                ++cancelled_seen;
        });
    }
    QVERIFY(runner::running_jobs() > 0);
    // What the application's last step runs: more jobs than threads, some still waiting for one.
    runner::cancel_all_and_wait();
    QCOMPARE(runner::running_jobs(), 0);
    // Those still waiting for a thread ran too, and saw the cancel at once.
    QCOMPARE(cancelled_seen.load(), 12);
}

void TestRunner::a_pausing_job_wakes_when_it_is_cancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("stopped") << "stop";
    QTest::newRow("its receiver gone") << "receiver";
}

// A job that looks at something now and then pauses for a minute between looks; the program's end, or
// its window's, must not wait for the minute to pass.
void TestRunner::a_pausing_job_wakes_when_it_is_cancelled()
{
    QFETCH(QString, how);
    auto receiver = std::make_unique<QObject>();
    std::atomic<int> pauses { 0 };
    std::atomic<bool> woke_cancelled { false };
    const runner::Job job = runner::start_job(receiver.get(), [&](const runner::Context& context) {
        // `pause` gives true when the minute ran out and false when it was cut short, so `pauses`
        // counts only full minutes.
        while (context.pause(std::chrono::minutes(1)))
            ++pauses;
        woke_cancelled = true;
    });
    QTest::qWait(50);
    if (how == QLatin1String("cancel"))
        job.cancel();
    else if (how == QLatin1String("stop"))
        job.stop();
    else
        receiver.reset();
    // The 20 second limit is shorter than one pause, so a job that slept its minute out fails
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(job.finished(), 20000);
    QVERIFY(woke_cancelled);
    QCOMPARE(pauses.load(), 0);
}

QTEST_GUILESS_MAIN(TestRunner)
#include "tst_runner.moc"
