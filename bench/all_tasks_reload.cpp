// The all-tasks browser on 20,000, 100,000 and 1,000,000 tasks: opening, reloading, the first typed
// key, a filter change and scrolling, each beside its floor measured in the same run, with the ratio
// and the goal it is held to. Every size runs in a process of its own (the benchmark starts itself
// again with --size), so that its peak memory is the browser's alone. The databases are generated on
// the first run and kept under the build folder.
//
// The list lays out its first batch of rows before its first paint and the rest between events; the
// time until the last row has its place is printed, and scrolling is measured once it has.
//
// Floors: opening, the same id-only statement on a fresh connection plus one repaint of the window;
// reloading, that statement plus one repaint of the list; a typed key or a filter change, the bare
// statement for that text (the search's fold function registered) on a fresh connection. Each
// figure's runs alternate with its floor's, and its ratio is the median of each run's ratio to the
// floor measured beside it, so that a busy machine weighs on both alike.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_all_tasks_reload [runs] [sizes...]

#include "app/store/search.h"
#include "app/store/text_fold.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "views/lists/task_page_view.h"
#include "views/windows/all_tasks.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr double OPEN_GOAL = 1.5;
constexpr double SEARCH_GOAL = 1.5;
constexpr double ECHO_GOAL_MS = 50;
constexpr double SCROLL_GOAL_MS = 16;
constexpr long MEMORY_GOAL_MB = 100;
constexpr int LARGE = 1000000;

// The first key typed into the empty field: a Persian digit, which the folded search also finds
// written in ASCII or Arabic-Indic digits.
const QString FIRST_KEY = QStringLiteral("۷");

const QString WILDCARD_SEARCHES[] = {
    QStringLiteral("پروژه ۱_۳"),
    QStringLiteral("قرارداد%۹۹"),
    QStringLiteral("%ا%ب%ج%د%ه%و_ز%"),
};

// The browser's statement for an empty search and a filter, or for a typed text, bare: every id read,
// and counted rather than kept, so that the floor adds nothing to the browser's peak memory.
size_t bare_count(const QString& text, const QString& status)
{
    bench::Connection connection(DB_FILE);
    register_search_functions(connection.get());
    QString sql = QStringLiteral("SELECT id FROM tasks WHERE 1=1");
    QStringList binds;
    if (!text.isEmpty()) {
        const QString contains = QString::fromLatin1(SEARCH_CONTAINS_FUNCTION);
        sql += QStringLiteral(" AND (%1(title, ?1) OR %1(sender, ?1) OR %1(description, ?1))").arg(contains);
        binds << fold_search_text(text);
    }
    if (!status.isEmpty()) {
        sql += QStringLiteral(" AND status = ?%1").arg(binds.size() + 1);
        binds << status;
    }
    sql += QStringLiteral(" ORDER BY id DESC");
    size_t count = 0;
    qint64 sum = 0;
    connection.query(sql, binds, [&count, &sum](sqlite3_stmt* row) {
        sum += sqlite3_column_int64(row, 0);
        ++count;
    });
    return sum > 0 ? count : 0;
}

// A search holding "%" or "_" as SQLite's LIKE ran it before our own matcher took its place: the
// fold function on each column, and for "_" the unfolded texts as well. Counted like bare_count.
size_t like_count(const QString& text)
{
    bench::Connection connection(DB_FILE);
    register_search_functions(connection.get());
    const QString fold = QString::fromLatin1(SEARCH_FOLD_FUNCTION);
    QStringList binds { QLatin1Char('%') + fold_search_text(text) + QLatin1Char('%') };
    QString sql = QStringLiteral("SELECT id FROM tasks WHERE (%1(title) LIKE ?1 OR %1(sender) LIKE ?1 "
                                 "OR %1(description) LIKE ?1")
                      .arg(fold);
    if (text.contains(QLatin1Char('_'))) {
        binds << QLatin1Char('%') + text + QLatin1Char('%');
        sql += QStringLiteral(" OR title LIKE ?2 OR sender LIKE ?2 OR description LIKE ?2");
    }
    sql += QStringLiteral(") ORDER BY id DESC");
    size_t count = 0;
    connection.query(sql, binds, [&count](sqlite3_stmt*) { ++count; });
    return count;
}

// Until the newest search has reached the list.
void settle(AllTasks& window)
{
    while (window.searching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bench::PaintCounter* counter_of(AllTasks& window)
{
    const QString name = QStringLiteral("bench-paint-counter");
    if (QObject* known = window.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return static_cast<bench::PaintCounter*>(known);
    auto* counter = new bench::PaintCounter;
    counter->setObjectName(name);
    counter->setParent(&window);
    window.task_list->viewport()->installEventFilter(counter);
    return counter;
}

// Handles what the change posted (the search's result, the layout, the repaint) until the list has
// been painted once more; a change that asked for no paint gets one.
void paint_list(AllTasks& window)
{
    bench::PaintCounter* counter = counter_of(window);
    const int before = counter->paints;
    QCoreApplication::processEvents();
    if (counter->paints == before)
        window.task_list->viewport()->repaint();
}

void type_key(QWidget* field, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

// Each run of a figure beside the floor measured next to it: the ratio is the median of these paired
// ratios. This machine's speed moves between runs by up to half, and a pair shares the moment.
bool report_ratio(const char* what, const std::vector<double>& times, const std::vector<double>& floors, double goal,
    bool held = true)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < times.size() && i < floors.size(); ++i)
        ratios.push_back(times[i] / floors[i]);
    const double ratio = extremes(ratios).median;
    const bool pass = ratio <= goal;
    std::printf("  %-22s %8.1f ms   floor %8.1f ms   ratio %5.2f   goal <= %.1f   %s\n", what, extremes(times).median,
        extremes(floors).median, ratio, goal, held ? bench::verdict(pass) : "(not held)");
    return pass || !held;
}

int run_size(int count, int runs)
{
    if (!bench::use_tasks_database(count))
        return 2;
    bool all_pass = true;
    std::printf("%d tasks, median of %d runs\n", count, runs);

    // The program opens the browser from its home window, whose fonts and style are loaded by then:
    // one window opened first, untimed, pays for them here.
    {
        AllTasks warm_up;
        warm_up.show();
        QCoreApplication::processEvents();
    }

    // Each figure's runs alternate with its floor's, so that both see the same machine.
    std::vector<double> scans;
    std::vector<double> opens;
    size_t scanned = 0;
    const auto scan_all = [&scanned] { scanned = bare_count(QString(), QString()); };
    for (int i = 0; i < runs; ++i) {
        scans.push_back(ms_of(scan_all));
        // Opening: the window built, its list searched, laid out and painted. Closing is not part of it.
        std::unique_ptr<AllTasks> opened;
        opens.push_back(ms_of([&opened] {
            opened = std::make_unique<AllTasks>();
            counter_of(*opened);
            opened->show();
            paint_list(*opened);
        }));
    }

    AllTasks window;
    if (!window.loaded())
        return 2;
    window.show();
    paint_list(window);
    const int listed = window.task_list->model()->rowCount();

    std::vector<double> repaints;
    std::vector<double> window_repaints;
    std::vector<double> reloads;
    for (int i = 0; i < runs; ++i) {
        scans.push_back(ms_of(scan_all));
        repaints.push_back(ms_of([&window] { window.task_list->viewport()->repaint(); }));
        window_repaints.push_back(ms_of([&window] { window.repaint(); }));
        reloads.push_back(ms_of([&window] {
            window.load_tasks();
            settle(window);
            paint_list(window);
        }));
    }
    const double scan_ms = extremes(scans).median;
    const double repaint_ms = extremes(repaints).median;
    // What opening shows is the whole window, not only its list.
    const double window_repaint_ms = extremes(window_repaints).median;
    const bool laid_out = window.task_list->verticalScrollBar()->maximum() > 0;
    std::printf("  listed %d of %zu, laid out %s; floor = scan %.1f ms + repaint of the list %.1f ms "
                "(of the window %.1f ms)\n",
        listed, scanned, laid_out ? "yes" : "NO", scan_ms, repaint_ms, window_repaint_ms);
    all_pass &= laid_out && size_t(listed) == scanned;
    std::vector<double> open_floors;
    std::vector<double> reload_floors;
    for (int i = 0; i < runs; ++i) {
        open_floors.push_back(scans[size_t(i)] + window_repaint_ms);
        reload_floors.push_back(scans[size_t(runs + i)] + repaints[size_t(i)]);
    }
    all_pass &= report_ratio("open", opens, open_floors, OPEN_GOAL);
    all_pass &= report_ratio("reload", reloads, reload_floors, OPEN_GOAL);

    // The first key into the empty field: its echo, then the list once the search is done.
    std::vector<double> key_floors;
    std::vector<double> echoes;
    std::vector<double> keys;
    size_t key_scanned = 0;
    int found = 0;
    for (int i = 0; i < runs; ++i) {
        window.search_input->clear();
        settle(window);
        paint_list(window);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        key_scanned = bare_count(FIRST_KEY, QString());
        key_floors.push_back(elapsed_ms(timer));
        timer.restart();
        type_key(window.search_input, FIRST_KEY);
        window.search_input->repaint();
        echoes.push_back(elapsed_ms(timer));
        settle(window);
        paint_list(window);
        keys.push_back(elapsed_ms(timer));
        found = window.task_list->model()->rowCount();
    }
    std::printf("  first key finds %d tasks (the bare folded scan %zu)\n", found, key_scanned);
    all_pass &= report_ratio("first key", keys, key_floors, SEARCH_GOAL);
    const Extremes echo = extremes(echoes);
    const bool echo_pass = echo.worst <= ECHO_GOAL_MS;
    std::printf("  %-22s %8.1f ms   worst %.1f ms   goal <= %.0f ms   %s\n", "typed key shown", echo.median, echo.worst,
        ECHO_GOAL_MS, bench::verdict(echo_pass));
    all_pass &= echo_pass;
    window.search_input->clear();
    settle(window);

    // A filter change and back, the change timed.
    const QString filter = STATUS_OPEN;
    std::vector<double> filter_floors;
    std::vector<double> filters;
    for (int i = 0; i < runs; ++i) {
        paint_list(window);
        QElapsedTimer timer;
        timer.start();
        bare_count(QString(), filter);
        filter_floors.push_back(elapsed_ms(timer));
        timer.restart();
        window.status_filter->setCurrentText(filter);
        settle(window);
        paint_list(window);
        filters.push_back(elapsed_ms(timer));
        window.status_filter->setCurrentIndex(0);
        settle(window);
    }
    all_pass &= report_ratio("filter change", filters, filter_floors, SEARCH_GOAL);

    // Searches holding "%" or "_", timed through the store on this thread, each run beside the same
    // search through SQLite's LIKE, as it was run before; no goal.
    for (const QString& typed : WILDCARD_SEARCHES) {
        std::vector<double> times;
        std::vector<double> like_times;
        size_t wildcard_found = 0;
        size_t like_found = 0;
        for (int i = 0; i < runs; ++i) {
            std::vector<qint64> ids;
            times.push_back(ms_of([&typed, &ids] { must(search_task_ids(typed, FILTER_ALL, &ids), "search"); }));
            wildcard_found = ids.size();
            like_times.push_back(ms_of([&typed, &like_found] { like_found = like_count(typed); }));
        }
        std::vector<double> ratios;
        for (size_t i = 0; i < times.size(); ++i)
            ratios.push_back(times[i] / like_times[i]);
        std::printf("  %-22s %8.1f ms   through LIKE %8.1f ms   ratio %5.2f   found %zu (through LIKE %zu) for "
                    "\"%s\" (no goal)\n",
            "wildcard search", extremes(times).median, extremes(like_times).median, extremes(ratios).median,
            wildcard_found, like_found, qPrintable(typed));
    }

    // The rows below the first batch are laid out between events after the first paint: how long
    // until the last row has its place, after a reload. Scrolling is measured on the whole list.
    window.load_tasks();
    settle(window);
    paint_list(window);
    {
        const QModelIndex last = window.task_list->model()->index(listed - 1, 0);
        QElapsedTimer timer;
        timer.start();
        while (!window.task_list->visualRect(last).isValid())
            QCoreApplication::processEvents();
        std::printf("  %-22s %8.1f ms after the first paint (no goal)\n", "whole list laid out", elapsed_ms(timer));
    }

    // Scrolling: wheel steps down from the top, then jumps of the scroll bar's thumb.
    all_pass &= bench::report_scrolling(
        window.task_list, [&window] { paint_list(window); }, SCROLL_GOAL_MS, count >= LARGE);

    const long rss = bench::max_rss_mb();
    const bool memory_held = count >= LARGE;
    std::printf("  %-22s %8ld MB   goal <= %ld MB   %s\n", "peak memory", rss, MEMORY_GOAL_MB,
        memory_held ? bench::verdict(rss <= MEMORY_GOAL_MB) : "(held at 1M)");
    all_pass &= rss <= MEMORY_GOAL_MB || !memory_held;
    std::fflush(stdout);
    return all_pass ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    const int size_at = int(args.indexOf(QStringLiteral("--size")));
    if (size_at >= 0 && size_at + 2 < args.size()) {
        const int count = args.value(size_at + 1).toInt();
        const int runs = std::max(1, args.value(size_at + 2).toInt());
        if (!bench::configure_like_the_program(app))
            std::printf("  style sheet NOT found\n");
        return run_size(count, runs);
    }

    const int runs = args.isEmpty() ? 7 : std::max(1, args.takeFirst().toInt());
    std::vector<int> sizes;
    for (const QString& size : args)
        sizes.push_back(size.toInt());
    if (sizes.empty())
        sizes = { 20000, 100000, LARGE };

    // Generated here, so that the measured processes only read them.
    for (int count : sizes) {
        if (!bench::use_tasks_database(count))
            return 2;
    }
    bool all_pass = true;
    for (int count : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--size"), QString::number(count), QString::number(runs) });
        child.waitForFinished(-1);
        const bool pass = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        all_pass &= pass;
    }
    std::printf("all-tasks browser goals: %s\n", all_pass ? "PASS" : "FAIL");
    return all_pass ? 0 : 1;
}
