// What paper and spreadsheets cost, each beside a floor measured in the same run:
//
// - the all-tasks list of a million tasks exported as CSV (the store's search, every column read, the
//   file written beside its name and renamed), against the sqlite3 shell's own `-csv` output of the
//   same statement into a file; the ratio is held to 1.5;
// - the agenda of a day with 500 rows as a PDF (read from the store, laid out as a table on A4 pages,
//   fonts embedded), against the same texts written as plain lines of one QTextDocument to a
//   QPdfWriter; the ratio is held to 2.
//
// - paper of what no paper holds: a task of a 10 MB description and 100,000 follow-ups as a PDF, against
//   a task of 190 KB and 2,000 follow-ups that fills the same pages (the description's and the sheet's
//   page limits cut both), ratio held to 1.5; and its print preview opened from the window's thread,
//   where the longest the event loop stood still, from the reading of the sheet through the painting of
//   its pages to the preview on the screen, is held to a second. The agenda of a day holding one
//   title of 20,000 emoji, against the same day without it, held to 3 (the title's page of emoji is real
//   work). The process's peak memory is printed after each.
//
// Runs alternate with their floor's and each figure is the median of the paired ratios: on this
// machine every figure, floors included, moves by up to half between runs.
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_print_export [runs]

#include "app/export/csv_export.h"
#include "app/store/search.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "platform/calendar/jalali_date.h"
#include "views/paper/agenda_print.h"
#include "views/paper/task_print.h"
#include "views/sheet/sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int CSV_TASKS = 1000000;
constexpr double CSV_GOAL = 1.5;
constexpr int AGENDA_ROWS = 500;
constexpr double PDF_GOAL = 2.0;
constexpr double BIG_TASK_GOAL = 1.5;
constexpr double EMOJI_GOAL = 3.0;
constexpr double STALL_GOAL_MS = 1000;

// A description of lines of four sentences, `units` of them (380 bytes each).
QString description_sql(int units)
{
    return QStringLiteral("replace(hex(zeroblob(%1)), '00', replace(hex(zeroblob(4)), '00', 'شرح کامل موضوع نامه و "
                          "پیگیری آن با اداره کل در دبیرخانه مرکزی ') || char(10))")
        .arg(units);
}

// A task with that description and `followups` follow-ups; its id, or 0.
qint64 insert_long_task(int units, int followups)
{
    bench::Connection db(DB_FILE);
    qint64 id = 0;
    const bool ok = db.exec("BEGIN")
        && db.query(QStringLiteral("INSERT INTO tasks (title, description) VALUES ('پرونده بلند', ")
                + description_sql(units) + QStringLiteral(")"),
            {})
        && (id = sqlite3_last_insert_rowid(db.get())) > 0
        && db.query(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                                   "SELECT %2, '1405/01/02', 'علی رضایی', 'تماس گرفته شد و نامه پیگیری شد ' || i, "
                                   "'1405/01/03' FROM n")
                        .arg(followups)
                        .arg(id),
            {})
        && db.exec("COMMIT");
    return ok ? id : 0;
}

// The longest the event loop stood still while the task's print preview was read, painted and shown, in
// ms (a heartbeat every 10 ms; the preview's own progress dialog is left to run);
// the preview's page count in `pages`.
double preview_stall_ms(qint64 id, int* pages)
{
    QElapsedTimer since_tick;
    double longest = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&]() {
        longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
        since_tick.restart();
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            const auto* shown = preview->findChild<QPrintPreviewWidget*>();
            if (shown && shown->pageCount() > 0) {
                *pages = shown->pageCount();
                preview->reject();
            }
        }
    });
    heartbeat.start(10);
    since_tick.start();
    task_print::show_preview(nullptr, id);
    longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
    return longest;
}

const char* const EXPORT_SQL = "SELECT id, title, task_type, sender, create_date, deadline, next_follow_date, "
                               "status, description, file_path, done_date FROM tasks ORDER BY id DESC";

// Alternates `ours` and `floor`, `runs` times each; the medians and the median of the paired ratios.
Paired paired(int runs, const std::function<bool()>& ours, const std::function<bool()>& floor, bool* ok)
{
    return paired_medians(runs, [&]() {
        bool good = true;
        const double mine = ms_of([&] { good = ours() && good; });
        const double bare = ms_of([&] { good = floor() && good; });
        *ok = *ok && good;
        return std::pair(mine, bare);
    });
}

qint64 size_of(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bench::configure_like_the_program(app);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bool ok = true;
    QTemporaryDir out;

    // Paper of what no paper holds, each on a file of its own.
    {
        QTemporaryDir data;
        qputenv("APPDATA", data.path().toUtf8());
        QString error;
        const JalaliDate day = JalaliDate::today();
        if (!bench::locate_data(&error) || !bench::make_schema(&error)) {
            std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
            return 1;
        }
        {
            bench::Connection db(DB_FILE);
            for (int i = 0; i < 10; ++i)
                db.query(QStringLiteral("INSERT INTO tasks (title, next_follow_date) VALUES (?, ?)"),
                    { QStringLiteral("نامه اداره کل شماره %1").arg(i), day.to_text() });
        }
        const QString ours_path = out.filePath(QStringLiteral("emoji.pdf"));
        const QString floor_path = out.filePath(QStringLiteral("no-emoji.pdf"));
        // The day before: the long title is due on `day` and overdue only after it.
        const QString other_day = day.add_days(-1).to_text();
        {
            bench::Connection db(DB_FILE);
            db.query(QStringLiteral("INSERT INTO tasks (title, next_follow_date) SELECT title, ? FROM tasks"),
                { other_day });
            db.query(QStringLiteral("INSERT INTO tasks (title, next_follow_date) VALUES (?, ?)"),
                { QStringLiteral("جلسه ") + QStringLiteral("🔥").repeated(20000), day.to_text() });
        }
        const Paired emoji = paired(
            runs, [&] { return agenda_print::save_pdf(day, ours_path, &error); },
            [&] { return agenda_print::save_pdf(day.add_days(-1), floor_path, &error); }, &ok);
        std::printf("agenda PDF with a title of 20,000 emoji: %.0f ms (%lld bytes), floor the same day without it "
                    "%.0f ms (%lld bytes), ratio %.2f (goal <= %.1f): %s; peak memory so far %ld MB\n",
            emoji.ours, size_of(ours_path), emoji.floor, size_of(floor_path), emoji.ratio, EMOJI_GOAL,
            emoji.ratio <= EMOJI_GOAL ? "met" : "MISSED", bench::max_rss_mb());

        const qint64 big = insert_long_task(27600, 100000);
        const qint64 fits = insert_long_task(500, 2000);
        if (big <= 0 || fits <= 0) {
            std::fprintf(stderr, "cannot build the long tasks\n");
            return 1;
        }
        const QString big_path = out.filePath(QStringLiteral("big.pdf"));
        const QString fits_path = out.filePath(QStringLiteral("fits.pdf"));
        const Paired task = paired(
            runs, [&] { return task_print::save_pdf(big, big_path, &error); },
            [&] { return task_print::save_pdf(fits, fits_path, &error); }, &ok);
        std::printf("task PDF, 10 MB description and 100,000 follow-ups: %.0f ms (%lld bytes), floor 190 KB and "
                    "2,000 follow-ups on the same pages %.0f ms (%lld bytes), ratio %.2f (goal <= %.1f): %s; peak "
                    "memory so far %ld MB\n",
            task.ours, size_of(big_path), task.floor, size_of(fits_path), task.ratio, BIG_TASK_GOAL,
            task.ratio <= BIG_TASK_GOAL ? "met" : "MISSED", bench::max_rss_mb());
        int pages = 0;
        const double stall = preview_stall_ms(big, &pages);
        std::printf("task print preview, same task: %d pages, the event loop stood still at most %.0f ms while "
                    "it was read, painted and shown (goal <= %.0f): %s; peak memory so far %ld MB\n",
            pages, stall, STALL_GOAL_MS, stall <= STALL_GOAL_MS ? "met" : "MISSED", bench::max_rss_mb());
    }

    // The agenda, on a small file of its own.
    {
        QTemporaryDir data;
        qputenv("APPDATA", data.path().toUtf8());
        QString error;
        const JalaliDate day = JalaliDate::today();
        bench::TextMaker maker(2105u);
        if (!bench::locate_data(&error) || !bench::make_schema(&error)
            || !bench::insert_tasks(DB_FILE, AGENDA_ROWS, [&](int i) {
                   bench::TaskColumns task;
                   const bool done = i % 5 == 4;
                   task.title = maker.vary(maker.pick(bench::TITLES).arg(maker.number(i))).toUtf8();
                   task.task_type = bench::TASK_TYPES[i % bench::TASK_TYPES.size()].toUtf8();
                   QString sender = maker.pick(bench::SENDERS);
                   if (sender.contains(QLatin1String("%1")))
                       sender = sender.arg(maker.number(i % 97));
                   task.sender = maker.vary(sender).toUtf8();
                   task.status = (done ? STATUS_DONE : i % 3 ? STATUS_OPEN : STATUS_AWAITING).toUtf8();
                   task.next_follow_date = done ? QByteArray("") : day.add_days(-(i % 9)).to_text().toUtf8();
                   task.done_date = done ? day.to_text().toUtf8() : QByteArray("");
                   return task;
               })) {
            std::fprintf(stderr, "cannot build the agenda's database: %s\n", qPrintable(error));
            return 1;
        }
        // The floor's texts: the heading and every row's four cells, as the sheet holds them.
        PrintSheet sheet;
        if (!agenda_print::build_sheet(day, &sheet).ok())
            return 1;
        const Result<std::vector<TaskRow>> rows = load_agenda(day.to_text());
        must(rows, "agenda");
        QStringList lines = { agenda_print::weekday_name(day) + QLatin1Char(' ') + day.to_text() };
        for (const TaskRow& row : *rows)
            lines << row.title + QLatin1Char(' ') + row.task_type + QLatin1Char(' ') + row.sender + QLatin1Char(' ')
                    + row.status + QLatin1Char(' ') + row.next_follow_date + row.done_date;
        const QString ours_path = out.filePath(QStringLiteral("agenda.pdf"));
        const QString floor_path = out.filePath(QStringLiteral("floor.pdf"));
        const Paired pdf = paired(
            runs, [&] { return agenda_print::save_pdf(day, ours_path, &error); },
            [&] {
                QFile file(floor_path);
                if (!file.open(QIODevice::WriteOnly))
                    return false;
                QPdfWriter writer(&file);
                writer.setPageSize(QPageSize(QPageSize::A4));
                writer.setResolution(300);
                QTextDocument document;
                document.setDefaultFont(PrintSheet::print_font());
                QTextOption option = document.defaultTextOption();
                option.setTextDirection(Qt::RightToLeft);
                document.setDefaultTextOption(option);
                document.setPlainText(lines.join(QLatin1Char('\n')));
                document.print(&writer);
                return true;
            },
            &ok);
        std::printf("agenda PDF, %d rows: %.0f ms (%lld bytes), floor QTextDocument lines to QPdfWriter %.0f ms "
                    "(%lld bytes), ratio %.2f (goal <= %.1f): %s\n",
            int(rows->size()), pdf.ours, size_of(ours_path), pdf.floor, size_of(floor_path), pdf.ratio, PDF_GOAL,
            pdf.ratio <= PDF_GOAL ? "met" : "MISSED");
    }

    // The export, on the kept million-task file.
    if (!bench::use_tasks_database(CSV_TASKS))
        return 1;
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 shell is needed for the floor (Debian's sqlite3)\n");
        return 1;
    }
    const QString ours_path = out.filePath(QStringLiteral("tasks.csv"));
    const QString floor_path = out.filePath(QStringLiteral("shell.csv"));
    const Paired csv = paired(
        std::max(1, runs / 2 + 1), [&] { return export_tasks_csv(QString(), FILTER_ALL, ours_path).ok(); },
        [&] {
            QProcess shell;
            shell.setStandardOutputFile(floor_path);
            shell.start(sqlite3,
                { QStringLiteral("-csv"), QStringLiteral("-header"), DB_FILE, QString::fromLatin1(EXPORT_SQL) });
            return shell.waitForFinished(-1) && shell.exitCode() == 0;
        },
        &ok);
    std::printf("CSV export, %d tasks: %.0f ms (%lld bytes), floor sqlite3 -csv %.0f ms (%lld bytes), ratio %.2f "
                "(goal <= %.1f): %s\n",
        CSV_TASKS, csv.ours, size_of(ours_path), csv.floor, size_of(floor_path), csv.ratio, CSV_GOAL,
        csv.ratio <= CSV_GOAL ? "met" : "MISSED");
    std::printf("peak memory: %ld MB\n", bench::max_rss_mb());
    return ok ? 0 : 1;
}
