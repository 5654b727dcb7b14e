// How long the all-tasks browser takes to reload, as every keystroke in its search field does: the
// rows read, the list rebuilt and laid out until it can paint. Each figure stands beside the time of
// the bare search statement on the same file (the floor) and their ratio.
//
// Run from the source folder, so that styles/theme.qss is found and applied as in the program:
//   cd /work/main && QT_QPA_PLATFORM=offscreen ./build/bench_all_tasks_reload [runs]

#include "app/database.h"
#include "app/paths.h"
#include "bench/bench_support.h"
#include "platform/jalali_date.h"
#include "views/all_tasks.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

long max_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A year of work: titles, senders and descriptions of realistic length, every status, follow-up
// dates around today so that all three row kinds occur.
bool fill_database(int count)
{
    const QString name = QStringLiteral("bench-fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(DB_FILE);
        if (db.open() && db.transaction()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                                     "next_follow_date, description, status, done_date) VALUES (?,?,?,?,?,?,?,?,?)"));
            const QStringList types = {QStringLiteral("نامه"), QStringLiteral("تماس"), QStringLiteral("جلسه"),
                                       QStringLiteral("یادداشت"), QStringLiteral("سایر")};
            const QStringList statuses = {STATUS_OPEN, STATUS_AWAITING, STATUS_DONE};
            const JalaliDate today = JalaliDate::today();
            ok = true;
            for (int i = 0; i < count && ok; ++i) {
                const QString status = statuses[i % 3];
                const QString follow = today.add_days((i % 61) - 30).to_text();
                q.addBindValue(QStringLiteral("پیگیری پاسخ نامه اداره شماره %1").arg(i));
                q.addBindValue(types[i % types.size()]);
                q.addBindValue(QStringLiteral("اداره کل امور مالی واحد %1").arg(i % 97));
                q.addBindValue(today.add_days(-(i % 365)).to_text());
                q.addBindValue(today.add_days(i % 90).to_text());
                q.addBindValue(status == STATUS_DONE ? QString(QLatin1String("")) : follow);
                q.addBindValue(QStringLiteral("شرح کامل موضوع و آنچه باید پیگیری شود، با جزئیات تماس‌ها و "
                                              "نامه‌های قبلی؛ مورد %1")
                                   .arg(i));
                q.addBindValue(status);
                q.addBindValue(status == STATUS_DONE ? follow : QString(QLatin1String("")));
                ok = q.exec();
            }
            if (!ok)
                std::fprintf(stderr, "insert failed: %s\n", qPrintable(q.lastError().text()));
            ok = ok && db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool run_size(int count, int runs)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    qputenv("APPDATA", dir.path().toUtf8());
    QString error;
    if (!init_data_locations(&error) || !create_database(&error) || !fill_database(count)) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return false;
    }

    std::vector<TaskRow> rows;
    const double floor_ms = median_ms(runs, [&rows] { search_tasks(QString(), FILTER_ALL, &rows); });
    const double letter_floor_ms
        = median_ms(runs, [&rows] { search_tasks(QStringLiteral("7"), FILTER_ALL, &rows); });
    rows = {};

    AllTasks window;
    if (!window.loaded())
        return false;
    window.show();
    QApplication::processEvents();

    // Until the list can paint: the posted layout has run and the visible rows are drawn.
    auto until_painted = [&window] {
        QApplication::processEvents();
        window.task_list->viewport()->grab();
    };
    const double reload_ms = median_ms(runs, [&] {
        window.load_tasks();
        until_painted();
    });
    const int listed = window.task_list->count();
    const bool laid_out = window.task_list->verticalScrollBar()->maximum() > 0;

    // A typed letter: the search text changes and the list reloads under it, as in the program.
    const double letter_ms = median_ms(runs, [&] {
        window.search_input->setText(QStringLiteral("7"));
        until_painted();
        window.search_input->clear();
        until_painted();
    });
    window.search_input->setText(QStringLiteral("7"));
    until_painted();
    const int letter_rows = window.task_list->count();
    window.search_input->clear();
    until_painted();

    std::printf("%6d tasks: reload %7.1f ms (floor %6.1f ms, ratio %4.1f)  listed %d%s\n", count, reload_ms, floor_ms,
                reload_ms / floor_ms, listed, laid_out ? "" : "  [NOT LAID OUT]");
    std::printf("%6s        letter typed and erased %7.1f ms (floor for the letter %6.1f ms; %d rows match)\n", "",
                letter_ms, letter_floor_ms, letter_rows);
    std::printf("%6s        max RSS so far %ld MB\n", "", max_rss_mb());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;

    QFile theme(resource_path(QStringLiteral("styles/theme.qss")));
    const bool themed = theme.open(QIODevice::ReadOnly);
    if (themed)
        app.setStyleSheet(QString::fromUtf8(theme.readAll()));
    std::printf("style sheet %s; median of %d runs\n", themed ? "applied" : "NOT found (run from the source folder)",
                runs);

    for (const int count : {20000, 100000}) {
        if (!run_size(count, runs))
            return 1;
    }
    std::printf("peak memory (max RSS) %ld MB\n", max_rss_mb());
    return 0;
}
