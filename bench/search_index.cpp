// The search index on 100,000 and 1,000,000 tasks: building it, its size, searches of three to ten
// letters through the index beside the same search by reading every task, and what it adds to saving a
// task. Every size runs in a process of its own (the benchmark starts itself again with --size). The
// databases are those of bench_all_tasks_reload, generated on the first run and kept under the build
// folder; the index is built once beside each and kept, or built again with --rebuild.
//
// Searches are timed through the browser as the user sees them: from the text set in the search field
// until the list has painted its first screen of rows, and until the whole answer is listed and painted.
// Their floor is today's search: the bare statement that reads and folds every task, on a fresh
// connection. Saving is timed with the change log's triggers and without them, runs alternating.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_search_index [runs] [--rebuild] [sizes...]

#include "app/store/search_index.h"
#include "app/store/connection.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "app/store/tasks.h"
#include "app/store/text_fold.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "views/lists/task_page_view.h"
#include "views/windows/all_tasks.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace
{

constexpr double FIRST_SCREEN_GOAL_MS = 50;
constexpr double WHOLE_LIST_GOAL_MS = 200;
constexpr double SAVE_GOAL_MS = 5;
constexpr int LARGE = 1000000;

// Words and numbers as users look for them, three to ten letters, spelled in more than one way.
const QString SEARCHES[] = {
    QStringLiteral("علی"),
    QStringLiteral("كيان"),
    QStringLiteral("پروژه"),
    QStringLiteral("قرارداد"),
    QStringLiteral("مرخصی"),
    QStringLiteral("۱۲۳"),
    QStringLiteral("4567"),
    QStringLiteral("بیمه\u200Cنامه"),
    QStringLiteral("شعبه ۱۲"),
    QStringLiteral("پیشفاکتور"),
    QStringLiteral("زنبورک"),
};

// Today's search, bare: every task read and folded, the ids counted.
size_t scan_count(const QString& text, const QString& status)
{
    bench::Connection connection(DB_FILE);
    register_search_functions(connection.get());
    const QString contains = QString::fromLatin1(SEARCH_CONTAINS_FUNCTION);
    QString sql = QStringLiteral("SELECT id FROM tasks WHERE (%1(title, ?1) OR %1(sender, ?1) OR %1(description, ?1))")
                      .arg(contains);
    QStringList binds { fold_search_text(text) };
    if (!status.isEmpty()) {
        sql += QStringLiteral(" AND status = ?2");
        binds << status;
    }
    sql += QStringLiteral(" ORDER BY id DESC");
    size_t count = 0;
    connection.query(sql, binds, [&count](sqlite3_stmt*) { ++count; });
    return count;
}

void settle(AllTasks& window)
{
    while (window.searching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

bool drop_triggers()
{
    DbSession session(DbSession::Mode::Write);
    return session.exec(QStringLiteral("DROP TRIGGER search_changes_insert"))
        && session.exec(QStringLiteral("DROP TRIGGER search_changes_update"))
        && session.exec(QStringLiteral("DROP TRIGGER search_changes_delete")) && session.commit();
}

bool restore_triggers()
{
    DbSession session(DbSession::Mode::Write);
    return make_search_change_log(session) && session.commit();
}

qint64 last_task_id()
{
    qint64 id = 0;
    DbSession session(DbSession::Mode::Read);
    session.query(QStringLiteral("SELECT max(id) FROM tasks"), {}, [&id](const DbRow& r) { id = r.integer(0); });
    return id;
}

int run_size(int count, int runs, bool rebuild)
{
    if (!bench::use_tasks_database(count))
        return 2;
    bool all_pass = true;
    std::printf("%d tasks, median of %d runs\n", count, runs);
    const bool held = count >= 100000;

    // The index: built once and kept, as the program keeps it.
    if (rebuild)
        QFile::remove(search_index::index_file());
    {
        std::atomic<bool> cancelled { false };
        qint64 batches = 0;
        const double build_ms = ms_of([&] {
            must(search_index::bring_up_to_date(&cancelled, [&batches](const search_index::Progress&) { ++batches; }),
                "index build");
        });
        const qint64 bytes = QFileInfo(search_index::index_file()).size();
        std::printf("  %-28s %10.0f ms (%lld batches%s)\n", "index brought up to date", build_ms, qlonglong(batches),
            batches > 0 ? "" : ", kept from an earlier run");
        std::printf("  %-28s %10.1f MB, %.0f bytes per task; the database %.1f MB\n", "index file", double(bytes) / 1e6,
            double(bytes) / count, double(QFileInfo(DB_FILE).size()) / 1e6);
    }

    // Searches through the browser, each beside today's bare scan.
    AllTasks window;
    window.show();
    QCoreApplication::processEvents();
    settle(window);
    // A new list in the model: the first rows of an answer, or the whole of a short one.
    int resets = 0;
    QObject::connect(window.task_list->model(), &QAbstractItemModel::modelReset, &window, [&resets] { ++resets; });
    for (const QString& typed : SEARCHES) {
        std::vector<double> firsts;
        std::vector<double> wholes;
        std::vector<double> scans;
        size_t scanned = 0;
        int listed = 0;
        for (int i = 0; i < runs; ++i) {
            window.search_input->clear();
            settle(window);
            QCoreApplication::processEvents();
            scans.push_back(ms_of([&] { scanned = scan_count(typed, QString()); }));
            QElapsedTimer timer;
            timer.start();
            const int before = resets;
            window.search_input->setText(typed);
            // The first screen: the answer's first rows in the model and painted.
            while (resets == before && window.searching())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            window.task_list->viewport()->repaint();
            firsts.push_back(elapsed_ms(timer));
            settle(window);
            window.task_list->viewport()->repaint();
            wholes.push_back(elapsed_ms(timer));
            listed = window.task_list->model()->rowCount();
        }
        const bool pass
            = listed == int(scanned) && median(firsts) <= FIRST_SCREEN_GOAL_MS && median(wholes) <= WHOLE_LIST_GOAL_MS;
        std::printf("  \"%s\" %7d found (scan %7zu)  first screen %7.1f ms (worst %7.1f)  whole list %7.1f ms "
                    "(worst %7.1f)  today's scan %7.1f ms  %s\n",
            qPrintable(typed), listed, scanned, median(firsts), worst(firsts), median(wholes), worst(wholes),
            median(scans), held ? bench::verdict(pass) : "(held from 100k)");
        all_pass &= pass || !held;
    }
    // One search under a status filter.
    {
        window.search_input->clear();
        settle(window);
        window.status_filter->setCurrentText(STATUS_OPEN);
        settle(window);
        std::vector<double> wholes;
        std::vector<double> scans;
        size_t scanned = 0;
        for (int i = 0; i < runs; ++i) {
            window.search_input->clear();
            settle(window);
            scans.push_back(ms_of([&] { scanned = scan_count(SEARCHES[2], STATUS_OPEN); }));
            QElapsedTimer timer;
            timer.start();
            window.search_input->setText(SEARCHES[2]);
            settle(window);
            window.task_list->viewport()->repaint();
            wholes.push_back(elapsed_ms(timer));
        }
        const int listed = window.task_list->model()->rowCount();
        const bool pass = listed == int(scanned) && median(wholes) <= WHOLE_LIST_GOAL_MS;
        std::printf("  \"%s\" and \"%s\": %d found (scan %zu)  whole list %.1f ms  today's scan %.1f ms  %s\n",
            qPrintable(SEARCHES[2]), qPrintable(STATUS_OPEN), listed, scanned, median(wholes), median(scans),
            held ? bench::verdict(pass) : "(held from 100k)");
        all_pass &= pass || !held;
        window.status_filter->setCurrentIndex(0);
        window.search_input->clear();
        settle(window);
    }
    window.close();

    // Saving: a new task and a changed title, with the change log's triggers and without them.
    const qint64 first_bench_id = last_task_id() + 1;
    std::vector<double> with_log;
    std::vector<double> without_log;
    auto save_one = [](int i) {
        TaskRecord task;
        task.title = QStringLiteral("کار آزمایشی %1").arg(i);
        task.task_type = TASK_TYPES.first();
        task.sender = QStringLiteral("علی");
        task.create_date = QStringLiteral("1403/01/01");
        task.deadline = QStringLiteral("1403/01/02");
        task.next_follow_date = QStringLiteral("1403/01/03");
        task.description = QStringLiteral("شرح کار آزمایشی");
        must(save_task(task), "save");
        TaskRecord changed;
        changed.title = QStringLiteral("کار آزمایشی دیگر %1").arg(i);
        must(update_task(last_task_id(), changed, COLUMN_TITLE), "update");
    };
    // A save is mostly its commit's syncs, which vary more than what the log adds: many pairs.
    for (int i = 0; i < std::max(30, runs * 10); ++i) {
        with_log.push_back(ms_of([&] { save_one(i); }));
        must(drop_triggers(), "drop triggers");
        without_log.push_back(ms_of([&] { save_one(i); }));
        must(restore_triggers(), "restore triggers");
    }
    // The saves made without the log are taken out with it, so that the index stays true.
    {
        DbSession session(DbSession::Mode::Write);
        must(session.exec(QStringLiteral("DELETE FROM tasks WHERE id >= ?"), { first_bench_id }) && session.commit(),
            "delete the benchmark's tasks");
    }
    std::vector<qint64> ids;
    SearchPath path = SearchPath::Matcher;
    const double catch_up_ms
        = ms_of([&] { must(search_task_ids(SEARCHES[0], FILTER_ALL, &ids, nullptr, &path), "search"); });
    const double search_ms
        = ms_of([&] { must(search_task_ids(SEARCHES[0], FILTER_ALL, &ids, nullptr, &path), "search"); });
    const double added = median(with_log) - median(without_log);
    // Two saves per run: a new task and a changed title.
    const bool save_pass = added / 2 <= SAVE_GOAL_MS;
    std::printf("  %-28s %7.2f ms with the log, %7.2f ms without: %+.2f ms per save   goal <= %.0f ms   %s\n",
        "a new task and a new title", median(with_log), median(without_log), added / 2, SAVE_GOAL_MS,
        bench::verdict(save_pass));
    std::printf("  %-28s %7.1f ms, the same search after it %.1f ms (%s)\n", "first search after saves", catch_up_ms,
        search_ms, path == SearchPath::Index ? "index" : "NOT the index");
    all_pass &= save_pass && path == SearchPath::Index;
    std::printf("  peak memory %ld MB\n", bench::max_rss_mb());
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
    if (size_at >= 0 && size_at + 3 < args.size()) {
        if (!bench::configure_like_the_program(app))
            std::printf("  style sheet NOT found\n");
        return run_size(args.value(size_at + 1).toInt(), std::max(1, args.value(size_at + 2).toInt()),
            args.value(size_at + 3) == QLatin1String("rebuild"));
    }
    const bool rebuild = args.removeAll(QStringLiteral("--rebuild")) > 0;
    const int runs = args.isEmpty() ? 5 : std::max(1, args.takeFirst().toInt());
    std::vector<int> sizes;
    for (const QString& size : args)
        sizes.push_back(size.toInt());
    if (sizes.empty())
        sizes = { 100000, LARGE };
    for (int count : sizes) {
        if (!bench::use_tasks_database(count))
            return 2;
    }
    bool all_pass = true;
    for (int count : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--size"), QString::number(count), QString::number(runs),
                rebuild ? QStringLiteral("rebuild") : QStringLiteral("keep") });
        child.waitForFinished(-1);
        all_pass &= child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }
    std::printf("search index goals: %s\n", all_pass ? "PASS" : "FAIL");
    return all_pass ? 0 : 1;
}
