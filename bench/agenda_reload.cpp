// How long the day agenda takes to reload a day with 10,000 listed tasks: the counts and the rows
// read, the list rebuilt, laid out and painted. The clock stops once the window's pending events are
// handled, the posted layout and the repaint of the shown window among them, and the bench checks
// that the list's viewport was indeed painted and every row laid out. Beside it stands the time of
// the bare agenda query on the same file, the floor, and the ratio of the two.
//
// Run from the source folder, so that styles/theme.qss is found and applied as in the program:
//   cd /work/main && QT_QPA_PLATFORM=offscreen ./build/bench_agenda_reload [runs]

#include "app/database.h"
#include "app/paths.h"
#include "bench/bench_support.h"
#include "platform/jalali_date.h"
#include "views/task_list.h"

#include <QApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int LISTED = 10000;
// Tasks due after the shown day: in the file, but not on the agenda.
constexpr int UNLISTED = 8000;

// Every row kind of the agenda on today's date: due today, awaiting, overdue by up to a month, and
// done today; then tasks due later that the query must pass over.
bool fill_database()
{
    const QString name = QStringLiteral("bench-fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(DB_FILE);
        if (db.open() && db.transaction()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                                     "next_follow_date, description, status, done_date, priority) "
                                     "VALUES (?,?,?,?,?,?,?,?,?,?)"));
            const QStringList types = {QStringLiteral("\u0646\u0627\u0645\u0647"), QStringLiteral("\u062A\u0645\u0627\u0633"),
                                       QStringLiteral("\u062C\u0644\u0633\u0647"),
                                       QStringLiteral("\u06CC\u0627\u062F\u062F\u0627\u0634\u062A"),
                                       QStringLiteral("\u0633\u0627\u06CC\u0631")};
            const JalaliDate today = JalaliDate::today();
            ok = true;
            for (int i = 0; i < LISTED + UNLISTED && ok; ++i) {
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
                q.addBindValue(QStringLiteral("\u067E\u06CC\u06AF\u06CC\u0631\u06CC \u067E\u0627\u0633\u062E \u0646\u0627\u0645\u0647 "
                                              "\u0627\u062F\u0627\u0631\u0647 \u0634\u0645\u0627\u0631\u0647 %1")
                                   .arg(i));
                q.addBindValue(types[i % types.size()]);
                q.addBindValue(QStringLiteral("\u0627\u062F\u0627\u0631\u0647 \u06A9\u0644 \u0627\u0645\u0648\u0631 "
                                              "\u0645\u0627\u0644\u06CC \u0648\u0627\u062D\u062F %1")
                                   .arg(i % 97));
                q.addBindValue(today.add_days(-(i % 365)).to_text());
                q.addBindValue(today.add_days(i % 90).to_text());
                q.addBindValue(follow);
                q.addBindValue(QStringLiteral("\u0634\u0631\u062D \u06A9\u0627\u0645\u0644 \u0645\u0648\u0636\u0648\u0639 %1").arg(i));
                q.addBindValue(status);
                q.addBindValue(done_date);
                q.addBindValue(i % 7 == 0 ? 1000 - i % 500 : 0);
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

// Counts the paints of one widget.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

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
    if (!init_data_locations(&error) || !create_database(&error) || !fill_database()) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return 1;
    }

    QFile theme(resource_path(QStringLiteral("styles/theme.qss")));
    const bool themed = theme.open(QIODevice::ReadOnly);
    if (themed)
        app.setStyleSheet(QString::fromUtf8(theme.readAll()));
    std::printf("style sheet %s; %d listed tasks, %d more in the file; median of %d runs\n",
                themed ? "applied" : "NOT found (run from the source folder)", LISTED, UNLISTED, runs);

    const QString day = JalaliDate::today().to_text();
    std::vector<TaskRow> rows;
    const double floor_ms = median_ms(runs, [&] { load_agenda(day, &rows); });
    const size_t queried = rows.size();
    rows = {};
    AgendaCounts counts;
    const double counts_ms = median_ms(runs, [&] { count_agenda(day, &counts); });

    TaskList window;
    if (!window.loaded())
        return 1;
    window.show();
    QApplication::processEvents();

    PaintCounter counter;
    window.task_list->viewport()->installEventFilter(&counter);
    int unpainted = 0;
    const double reload_ms = median_ms(runs, [&] {
        const int before = counter.paints;
        window.load_tasks();
        QApplication::processEvents();
        if (counter.paints == before)
            ++unpainted;
    });
    const int listed = window.task_list->count();
    // Every row laid out: the scroll range reaches the last row.
    const int scroll_max = window.task_list->verticalScrollBar()->maximum();

    std::printf("agenda query (floor)   %7.1f ms  (%zu rows)\n", floor_ms, queried);
    std::printf("three counts           %7.1f ms\n", counts_ms);
    std::printf("reload until painted   %7.1f ms  (%d rows listed, scroll range %d%s)\n", reload_ms, listed, scroll_max,
                unpainted ? ", SOME RELOADS NOT PAINTED" : "");
    std::printf("ratio reload / floor   %7.1f\n", reload_ms / floor_ms);
    return listed == LISTED && unpainted == 0 ? 0 : 1;
}
