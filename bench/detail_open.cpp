// How long the task detail window takes to open on a task with big content, against the same window on
// an ordinary task: built, loaded, shown and painted, with its pending events handled. Each big task
// must open within 3 times the ordinary one, and the process's peak memory is printed. The views take
// the rest of a long text in afterwards, from the event loop: for that, the time until the whole text
// is in and the longest the event loop was kept busy at a time, which is how late a key press can be.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_detail_open [runs]
#include "app/store/detail_reads.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "views/windows/task_detail.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{

constexpr double GOAL = 3.0;

struct Case {
    const char* name;
    // What the task's columns are set to, in SQL, and the follow-ups it gets.
    const char* set;
    int followups;
};

const Case CASES[] = {
    { "ordinary task", "title = 'پیگیری نامه اداره', description = 'شرح کوتاه'", 3 },
    { "100,000 emoji in the title", "title = replace(hex(zeroblob(100000)), '00', '🔥')", 3 },
    { "100,000 combining marks", "title = 'a' || replace(hex(zeroblob(100000)), '00', char(769))", 3 },
    { "10 MB description", "description = replace(hex(zeroblob(250000)), '00', 'شرح کامل موضوع نامه' || char(10))", 3 },
    { "10 MB on one line", "description = replace(hex(zeroblob(500000)), '00', 'شرح کامل موضوع ')", 3 },
    { "100,000 follow-ups", "title = 'کار'", 100000 },
};

bool exec(sqlite3* db, const QString& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s\n", message);
    sqlite3_free(message);
    return false;
}

bool fill(int id, const Case& c)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(DB_FILE.toUtf8().constData(), &db) == SQLITE_OK;
    ok = ok && exec(db, QStringLiteral("BEGIN"));
    ok = ok
        && exec(db,
            QStringLiteral("INSERT INTO tasks (id, title, task_type, sender, create_date, deadline, next_follow_date, "
                           "description, status) VALUES (%1, 'کار', 'نامه', 'علی', '1405/01/01', '1405/02/01', "
                           "'1405/03/01', '', 'باز')")
                .arg(id));
    ok = ok
        && exec(db,
            QStringLiteral("UPDATE tasks SET ") + QString::fromUtf8(c.set) + QStringLiteral(" WHERE id = %1").arg(id));
    ok = ok
        && exec(db,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                           "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                           "SELECT %1, '1405/01/02', 'علی', 'تماس گرفته شد ' || i, '1405/01/03' FROM n")
                .arg(id)
                .arg(c.followups));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
    return ok;
}

// Until the window is shown, painted and its pending events handled; closing it is not counted.
double open_ms(qint64 id)
{
    std::unique_ptr<TaskDetail> window;
    const double ms = ms_of([&window, id] {
        window = std::make_unique<TaskDetail>(id);
        window->show();
        window->grab();
        QApplication::processEvents();
    });
    window.reset();
    return ms;
}

struct Rest {
    double whole_ms = 0;
    double longest_turn_ms = 0;
};

Rest rest_of(qint64 id)
{
    Rest rest;
    QElapsedTimer whole;
    whole.start();
    TaskDetail window(id);
    window.show();
    window.grab();
    QApplication::processEvents();
    while (!window.description->complete() || !window.history->complete()) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents();
        rest.longest_turn_ms = std::max(rest.longest_turn_ms, double(turn.nsecsElapsed()) / 1e6);
    }
    rest.whole_ms = double(whole.nsecsElapsed()) / 1e6;
    return rest;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("APPDATA", dir.path().toUtf8());
    QString error;
    if (!bench::locate_data(&error) || !bench::make_schema(&error)) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return 1;
    }
    int id = 0;
    for (const Case& c : CASES) {
        if (!fill(++id, c))
            return 1;
    }
    const bool themed = bench::configure_like_the_program(app);
    std::printf("style sheet %s; median of %d runs\n", themed ? "applied" : "NOT found", runs);

    // Once before measuring, so that fonts and the sheet are loaded for every case alike.
    open_ms(1);
    bool held = true;
    const double ordinary = median_ms(runs, [] { open_ms(1); });
    std::printf("  %-28s %8.1f ms\n", CASES[0].name, ordinary);
    for (int i = 1; i < int(std::size(CASES)); ++i) {
        const double big = median_ms(runs, [i] { open_ms(i + 1); });
        // What the store alone takes to read what the window reads before it opens: the task with the
        // start of its description, and the first page of its follow-ups.
        const double read = median_ms(runs, [i] {
            must(load_task_head(i + 1, TaskDetail::FIRST_DESCRIPTION_BYTES), "task head");
            must(load_followup_page(i + 1, 0, TaskDetail::FIRST_FOLLOWUPS), "follow-ups");
        });
        const double ratio = big / ordinary;
        held = held && ratio <= GOAL;
        std::printf("  %-28s %8.1f ms   (read %6.1f ms)   ratio %5.2f   goal <= %.1f   %s\n", CASES[i].name, big, read,
            ratio, GOAL, ratio <= GOAL ? "held" : "MISSED");
        std::vector<Rest> rests;
        for (int run = 0; run < runs; ++run)
            rests.push_back(rest_of(i + 1));
        std::sort(rests.begin(), rests.end(), [](const Rest& a, const Rest& b) { return a.whole_ms < b.whole_ms; });
        const Rest& middle = rests[rests.size() / 2];
        double longest = 0;
        for (const Rest& rest : rests)
            longest = std::max(longest, rest.longest_turn_ms);
        std::printf("  %-28s %8.1f ms until the whole text is in; longest event-loop turn %.1f ms\n", "",
            middle.whole_ms, longest);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.0f MB\n", double(usage.ru_maxrss) / 1024.0);
    return held ? 0 : 1;
}
