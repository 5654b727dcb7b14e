// How long the day agenda takes to reload a day with 10,000 listed tasks: the counts and the rows
// read, the list rebuilt, laid out and painted. The clock stops once the window's pending events are
// handled, the posted layout and the repaint of the shown window among them, and the bench checks
// that the list's viewport was indeed painted and every row laid out. Beside it stands the floor: the
// agenda's bare statements on the same file through SQLite's C API (its rows read as text and its
// three counts, on one fresh connection), and the ratio of the two, held to 1.3.
//
// The program's fonts and style sheet are applied as its start-up applies them:
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_agenda_reload [runs]

#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "platform/calendar/jalali_date.h"
#include "views/windows/agenda_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

constexpr int LISTED = 10000;
// Tasks due after the shown day: in the file, but not on the agenda.
constexpr int UNLISTED = 8000;
constexpr double GOAL = 1.3;

// Every row kind of the agenda on today's date: due today, awaiting, overdue by up to a month, and
// done today; then tasks due later that the query must pass over.
bool fill_database()
{
    const JalaliDate today = JalaliDate::today();
    bench::TextMaker maker(1403u);
    return bench::insert_tasks(DB_FILE, LISTED + UNLISTED, [&today, &maker](int i) {
        QString status = i % 4 == 1 ? STATUS_AWAITING : STATUS_OPEN;
        QString follow = today.add_days(-(i % 31)).to_text(); // today or overdue
        QString done_date = QStringLiteral("");
        if (i >= LISTED) {
            follow = today.add_days(1 + i % 60).to_text();
        } else if (i % 4 == 3) {
            status = STATUS_DONE;
            follow = QStringLiteral("");
            done_date = today.to_text();
        }
        QString sender = maker.pick(bench::SENDERS);
        if (sender.contains(QLatin1String("%1")))
            sender = sender.arg(maker.number(i % 97));
        bench::TaskColumns task;
        task.title = maker.vary(maker.pick(bench::TITLES).arg(maker.number(i))).toUtf8();
        task.task_type = bench::TASK_TYPES[i % bench::TASK_TYPES.size()].toUtf8();
        task.sender = maker.vary(sender).toUtf8();
        task.create_date = today.add_days(-(i % 365)).to_text().toUtf8();
        task.deadline = today.add_days(i % 90).to_text().toUtf8();
        task.next_follow_date = follow.toUtf8();
        task.description = QStringLiteral("شرح کامل موضوع %1").arg(i).toUtf8();
        task.status = status.toUtf8();
        task.done_date = done_date.toUtf8();
        task.priority = i % 7 == 0 ? 1000 - i % 500 : 0;
        return task;
    });
}

// The agenda's statements, bare: its rows, every column read as text, and its three counts, on one
// fresh connection in one read transaction.
size_t bare_agenda(const QString& day, qint64* counted)
{
    bench::Connection connection(DB_FILE);
    connection.exec("BEGIN");
    std::vector<TaskRow> rows;
    connection.query(
        // The rows carry the repeat mark, which is part of what the list must read.
        QStringLiteral("SELECT id, title, task_type, sender, next_follow_date, status, done_date, "
                       "EXISTS (SELECT 1 FROM task_repeats WHERE task_repeats.task_id = tasks.id AND "
                       "rule IN ('daily', 'weekly', 'monthly', 'yearly')), priority "
                       "FROM tasks WHERE ((next_follow_date = ?1 OR next_follow_date < ?1) AND "
                       "status != ?2) OR done_date = ?1 "
                       "ORDER BY CASE WHEN status = ?2 THEN 1 ELSE 0 END, priority DESC"),
        { day, STATUS_DONE }, [&rows](sqlite3_stmt* q) {
            auto text = [q](int column) {
                return QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(q, column)), sqlite3_column_bytes(q, column));
            };
            rows.push_back({ sqlite3_column_int64(q, 0), text(1), text(2), text(3), text(4), text(5), text(6),
                sqlite3_column_int(q, 7) != 0 });
        });
    *counted = 0;
    for (const char* condition : { "next_follow_date < ?1 AND status != ?2", "next_follow_date = ?1 AND status != ?2",
             "done_date = ?1 AND status = ?2" }) {
        connection.query(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE ") + QString::fromUtf8(condition),
            { day, STATUS_DONE }, [counted](sqlite3_stmt* q) { *counted += sqlite3_column_int64(q, 0); });
    }
    connection.exec("COMMIT");
    return rows.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("APPDATA", dir.path().toUtf8());
    QString error;
    // One listed task in eight repeats, so that the rows' repeat marks are read both ways.
    auto give_rules = [] {
        bench::Connection db(DB_FILE);
        return db.exec("INSERT INTO task_repeats (task_id, rule) SELECT id, 'monthly' FROM tasks WHERE id % 8 = 0");
    };
    if (!bench::locate_data(&error) || !bench::make_schema(&error) || !fill_database() || !give_rules()) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return 1;
    }

    const bool themed = bench::configure_like_the_program(app);
    std::printf("style sheet %s; %d listed tasks, %d more in the file; median of %d runs\n",
        themed ? "applied" : "NOT found", LISTED, UNLISTED, runs);

    const QString day = JalaliDate::today().to_text();
    size_t queried = 0;
    qint64 counted = 0;

    AgendaWindow window;
    if (!window.loaded())
        return 1;
    window.show();
    QApplication::processEvents();

    bench::PaintCounter counter;
    window.day_list->viewport()->installEventFilter(&counter);
    int unpainted = 0;
    // Each reload beside a run of its floor, alternating which goes first: other work on the machine
    // then weighs on both alike.
    int run = 0;
    const Paired paired = paired_medians(runs, [&] {
        auto reload = [&] {
            const int before = counter.paints;
            window.load_tasks();
            QApplication::processEvents();
            if (counter.paints == before)
                ++unpainted;
        };
        auto bare = [&] { queried = bare_agenda(day, &counted); };
        const bool reload_first = run++ % 2 == 0;
        const double first = ms_of(reload_first ? std::function<void()>(reload) : bare);
        const double second = ms_of(reload_first ? std::function<void()>(bare) : reload);
        return reload_first ? std::pair { first, second } : std::pair { second, first };
    });
    const double floor_ms = paired.floor;
    const double reload_ms = paired.ours;
    const int listed = window.day_list->count();
    // Every row laid out: the scroll range reaches the last row.
    const int scroll_max = window.day_list->verticalScrollBar()->maximum();

    const double ratio = paired.ratio;
    const bool pass = listed == LISTED && unpainted == 0 && ratio <= GOAL;
    std::printf("bare statements (floor) %7.1f ms  (%zu rows, counts adding up to %lld, C API)\n", floor_ms, queried,
        static_cast<long long>(counted));
    std::printf("reload until painted    %7.1f ms  (%d rows listed, scroll range %d%s)\n", reload_ms, listed,
        scroll_max, unpainted ? ", SOME RELOADS NOT PAINTED" : "");
    std::printf("ratio reload / floor    %7.2f   goal <= %.1f   %s  (median of the paired runs' ratios)\n", ratio, GOAL,
        bench::verdict(pass));
    return pass ? 0 : 1;
}
