// The deleted tasks' window on 100,000 deleted tasks (each with a follow-up): how long the GUI thread is
// held while the window opens, how long until the list shows, scrolling, and a restore, each beside its
// floor. The database is generated on the first run and kept under the build folder.
//
// Floors: the list, the same deletion-number statement on a fresh connection plus one repaint of the
// window; the window held, one repaint of the window as it opens. Scrolling is held to a frame, 16 ms,
// in its worst step; a restore of one task and the list read again beside it, to the list's own goal.
// Each figure's runs alternate with its floor's, and its ratio is the median of each run's ratio.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_deleted_tasks_window [runs] [count]

#include "app/store/deleted_tasks.h"
#include "app/store/paths.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "views/windows/deleted_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr double LIST_GOAL = 1.5;
constexpr double HELD_GOAL_MS = 50;
constexpr double SCROLL_GOAL_MS = 16;

// A kept database of `count` tasks, every one of them deleted: the generated tasks with a follow-up
// each, moved as a deletion moves them.
bool use_deleted_database(int count)
{
    if (!bench::use_tasks_database(count, QStringLiteral("deleted")))
        return false;
    bench::Connection connection(DB_FILE);
    bool already = false;
    connection.query(QStringLiteral("SELECT count(*) FROM deleted_tasks"), {},
        [&already](sqlite3_stmt* s) { already = sqlite3_column_int(s, 0) > 0; });
    if (already)
        return true;
    std::fprintf(stderr, "deleting the %d tasks ...\n", count);
    return connection.exec("BEGIN IMMEDIATE")
        && connection.exec("INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                           "SELECT id, create_date, sender, title, next_follow_date FROM tasks")
        && connection.exec("INSERT INTO deleted_tasks (deleted_at, id, title, task_type, sender, create_date, "
                           "deadline, next_follow_date, description, file_path, status, priority, done_date) "
                           "SELECT '1405/01/05 10:' || printf('%02d:%02d', (id / 60) % 60, id % 60), id, title, "
                           "task_type, sender, create_date, deadline, next_follow_date, description, file_path, "
                           "status, priority, done_date FROM tasks ORDER BY id")
        && connection.exec("INSERT INTO deleted_followups (deletion, id, task_id, follow_date, person, result, "
                           "next_follow_date, status) SELECT d.deletion, f.id, f.task_id, f.follow_date, f.person, "
                           "f.result, f.next_follow_date, f.status FROM followups f JOIN deleted_tasks d "
                           "ON d.id = f.task_id")
        && connection.exec("DELETE FROM followups") && connection.exec("DELETE FROM tasks")
        && connection.exec("COMMIT");
}

// The window's own statement, bare, on a fresh connection: every deletion number, counted.
size_t bare_list()
{
    bench::Connection connection(DB_FILE);
    size_t rows = 0;
    connection.query(QStringLiteral("SELECT deletion FROM deleted_tasks ORDER BY deletion DESC"), {},
        [&rows](sqlite3_stmt*) { ++rows; });
    return rows;
}

// Waits, idle, for the list read beside the window: a loop that kept polling would take a core from the
// reader.
void wait_listed(DeletedWindow* window)
{
    if (!window->loading())
        return;
    QEventLoop loop;
    QObject::connect(window, &DeletedWindow::rows_loaded, &loop, &QEventLoop::quit);
    loop.exec();
}

void paint(QWidget* widget)
{
    QCoreApplication::processEvents();
    widget->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int runs = std::max(1, args.value(0, QStringLiteral("7")).toInt());
    const int count = std::max(1000, args.value(1, QStringLiteral("100000")).toInt());
    if (!bench::configure_like_the_program(app))
        std::printf("  style sheet NOT found\n");
    must(use_deleted_database(count), "the database of deleted tasks");
    std::printf("%d deleted tasks, median of %d runs\n", count, runs);

    // Opening: the GUI thread is held only while the window is built and first painted; the list
    // follows from the runner.
    std::vector<double> held;
    std::vector<double> shown;
    std::vector<double> floors;
    std::vector<double> repaints;
    int listed = 0;
    // One window first, not counted: the window is opened from the browser, whose opening has already
    // loaded the fonts and polished the style.
    {
        DeletedWindow first;
        first.show();
        paint(&first);
        wait_listed(&first);
    }
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<DeletedWindow>();
        window->show();
        paint(window.get());
        held.push_back(elapsed_ms(timer));
        wait_listed(window.get());
        paint(window.get());
        shown.push_back(elapsed_ms(timer));
        listed = window->deleted_list->model()->rowCount();

        QElapsedTimer floor_timer;
        floor_timer.start();
        must(bare_list() == size_t(count), "the bare list");
        const double scan = elapsed_ms(floor_timer);
        QElapsedTimer repaint_timer;
        repaint_timer.start();
        window->repaint();
        repaints.push_back(elapsed_ms(repaint_timer));
        floors.push_back(scan + repaints.back());
    }
    must(listed == count, "every deletion listed");
    std::vector<double> ratios;
    for (size_t i = 0; i < shown.size(); ++i)
        ratios.push_back(shown[i] / floors[i]);
    bool all_pass = true;
    {
        const Extremes e = extremes(held);
        const bool pass = e.worst <= HELD_GOAL_MS;
        std::printf("  %-22s %8.1f ms   worst %.1f ms   (a repaint of the window %.1f ms)   goal <= %.0f ms   %s\n",
            "GUI thread held", e.median, e.worst, extremes(repaints).median, HELD_GOAL_MS, bench::verdict(pass));
        all_pass &= pass;
        const double ratio = extremes(ratios).median;
        std::printf("  %-22s %8.1f ms   floor %8.1f ms   ratio %5.2f   goal <= %.1f   %s\n", "list shown",
            extremes(shown).median, extremes(floors).median, ratio, LIST_GOAL, bench::verdict(ratio <= LIST_GOAL));
        all_pass &= ratio <= LIST_GOAL;
    }

    // Scrolling: wheel steps down from the top, then jumps of the scroll bar's thumb.
    DeletedWindow window;
    window.resize(850, 600);
    window.show();
    wait_listed(&window);
    all_pass &= bench::report_scrolling(
        window.deleted_list, [&window] { paint(window.deleted_list->viewport()); }, SCROLL_GOAL_MS, true);

    // A restore of one task on the GUI thread, then the list read again; deleted again afterwards, so
    // that every run finds the same database.
    std::vector<double> restores;
    std::vector<double> reloads;
    for (int run = 0; run < runs; ++run) {
        window.deleted_list->setCurrentIndex(window.deleted_list->model()->index(run * 997 % (count - run), 0));
        QElapsedTimer timer;
        timer.start();
        window.restore_selected();
        restores.push_back(elapsed_ms(timer));
        wait_listed(&window);
        paint(window.deleted_list->viewport());
        reloads.push_back(elapsed_ms(timer));
    }
    std::vector<qint64> restored;
    bench::Connection(DB_FILE).query(QStringLiteral("SELECT id FROM tasks"), {},
        [&restored](sqlite3_stmt* s) { restored.push_back(sqlite3_column_int64(s, 0)); });
    must(restored.size() == size_t(runs), "every restored task back among the tasks");
    for (const qint64 id : restored)
        must(delete_task(id).ok(), "deleting a restored task again");
    {
        const Extremes e = extremes(restores);
        const bool pass = e.worst <= HELD_GOAL_MS;
        std::printf("  %-22s %8.1f ms   worst %.1f ms   goal <= %.0f ms   %s\n", "restore, GUI thread", e.median,
            e.worst, HELD_GOAL_MS, bench::verdict(pass));
        all_pass &= pass;
        std::printf("  %-22s %8.1f ms   (no goal: the list of %d read again beside the window)\n",
            "restore, list shown", extremes(reloads).median, count - runs);
    }
    std::printf("  %-22s %8ld MB\n", "peak memory", bench::max_rss_mb());
    std::printf("deleted tasks window goals: %s\n", all_pass ? "PASS" : "FAIL");
    return all_pass ? 0 : 1;
}
