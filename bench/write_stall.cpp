// How long the event loop stalls while a save and a done wait for a write lock another program holds:
// the new-task form's save and the browser's done are clicked while a second connection holds the
// database's write lock for 10 s (by default). A timer ticking every millisecond tells the longest turn
// of the event loop from the click until the write has landed or been refused. Goal: 50 ms at most.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_write_stall [lock seconds]
#include "app/store/paths.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "forms/dialogs/background_write.h"
#include "forms/task/task_form.h"
#include "views/lists/task_page_view.h"
#include "views/windows/all_tasks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{

constexpr double GOAL_MS = 50.0;

// The longest gap between two ticks of a 1 ms timer while `running` holds, beyond the tick itself.
double longest_stall_ms(const std::function<void()>& start, const std::function<bool()>& running)
{
    QTimer ticker;
    ticker.setInterval(1);
    QElapsedTimer clock;
    double last = 0;
    double longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    start();
    // The click's own turn counts too: it is a turn the user waits through.
    const double after_click = double(clock.nsecsElapsed()) / 1e6;
    longest = std::max(longest, after_click - last);
    last = after_click;
    while (running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return std::max(0.0, longest - 1.0);
}

// Closes each message box as it comes, as a user would, so that a box does not hold the run.
void answer_boxes(QTimer* timer)
{
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lock_seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("APPDATA", dir.path().toUtf8());
    QString error;
    if (!bench::locate_data(&error) || !bench::make_schema(&error)) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return 1;
    }
    bench::configure_like_the_program(app);
    QTimer boxes;
    answer_boxes(&boxes);

    sqlite3* other = nullptr;
    if (sqlite3_open(DB_FILE.toUtf8().constData(), &other) != SQLITE_OK
        || sqlite3_exec(other, "INSERT INTO tasks (title) VALUES ('کار')", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    // Another program takes the write lock and lets it go after `lock_seconds`.
    auto hold_lock = [other, lock_seconds] {
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        QTimer::singleShot(lock_seconds * 1000, [other] { sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr); });
    };

    std::printf("another program holds the write lock for %d s; longest event-loop turn, goal <= %.0f ms\n",
        lock_seconds, GOAL_MS);
    bool held = true;

    TaskForm form;
    form.show();
    form.title_input->setText(QStringLiteral("کار تازه"));
    hold_lock();
    const double save
        = longest_stall_ms([&form] { form.save_button->click(); }, [&form] { return form.write->busy(); });
    held = held && save <= GOAL_MS;
    std::printf("  %-34s %8.1f ms   %s\n", "new-task form: save", save, bench::verdict(save <= GOAL_MS));
    // The lock of the first run is let go before the second takes it.
    while (!sqlite3_get_autocommit(other))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    AllTasks browser;
    browser.show();
    while (browser.searching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    browser.task_list->setCurrentIndex(browser.task_list->model()->index(0, 0));
    hold_lock();
    const double done
        = longest_stall_ms([&browser] { browser.done_button->click(); }, [&browser] { return browser.write->busy(); });
    held = held && done <= GOAL_MS;
    std::printf("  %-34s %8.1f ms   %s\n", "all-tasks browser: done", done, bench::verdict(done <= GOAL_MS));
    while (!sqlite3_get_autocommit(other))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    sqlite3_close(other);
    std::printf("goal %s\n", held ? "held" : "MISSED");
    return held ? 0 : 2;
}
