// The backups window and the restore, beside floors measured in the same run:
// - opening the window until its list of 30 copies of a 100k-task database is painted, against a bare
//   listing of the folder shown in a plain window of the same widgets (goal 1.3);
// - restoring a 100k-task copy, against sqlite3_backup of the same files plus the backup taken before
//   it (goal 1.5), the median of runs paired with their floor;
// - the peak memory of the exit backup of a 256 MB database, in a process of its own, against the same
//   process that only opens the database (goal: a few pages of SQLite's cache, whatever the size).

#include "app/backups/backup.h"
#include "app/backups/restore.h"
#include "app/store/connection.h"
#include "app/store/paths.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"
#include "views/windows/backups_window.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace
{

constexpr int TASKS = 100000;
constexpr int COPIES = 30;
constexpr int RUNS = 5;

QString stamped(int n)
{
    return QStringLiteral("database_1403-01-01_10-%1-00.db").arg(n, 2, 10, QLatin1Char('0'));
}

bool copy_file(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// What a bare program does to show the same folder: list it, read each entry's size and time, and
// paint one plain row per entry, in a window of the same widgets with the same texts (the colour emoji
// of the buttons cost the same in both).
double bare_listing_ms()
{
    return ms_of([] {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto* list = new QListWidget;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("\U0001F5C2 پشتیبان\u200cها")));
        layout->addWidget(list);
        layout->addWidget(new QLabel(QStringLiteral("30 نسخهٔ پشتیبان")));
        layout->addWidget(new QPushButton(QStringLiteral("\u267B\uFE0F بازگردانی این نسخه")));
        layout->addWidget(new QPushButton(QStringLiteral("\U0001F4E6 پشتیبان\u200cگیری اکنون")));
        const QFileInfoList entries = QDir(BACKUP_FOLDER).entryInfoList(QDir::Files, QDir::Unsorted);
        for (const QFileInfo& entry : entries)
            list->addItem(entry.fileName() + QStringLiteral("  ·  %1 بایت  ·  ").arg(entry.size())
                + entry.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        window.resize(760, 560);
        window.show();
        window.repaint();
    });
}

double window_listing_ms()
{
    return ms_of([] {
        BackupsWindow window;
        window.show();
        window.repaint();
    });
}

bool remove_added(const QStringList& keep)
{
    for (const QString& name : QDir(BACKUP_FOLDER).entryList(QDir::Files)) {
        if (!keep.contains(name) && !QFile::remove(QDir(BACKUP_FOLDER).filePath(name)))
            return false;
    }
    return true;
}

// sqlite3_backup of the copy into the live database, in one step, as bare as it comes.
bool bare_backup(const QString& from, const QString& to)
{
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    bool ok = sqlite3_open_v2(from.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_open_v2(to.toUtf8().constData(), &target, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    sqlite3_close(target);
    sqlite3_close(source);
    return ok;
}

// The child process of the memory figure: its peak resident memory, after an exit backup or without one.
int exit_backup_child(const char* appdata, bool take_backup)
{
    qputenv("APPDATA", appdata);
    if (!init_data_locations())
        return 2;
    if (take_backup) {
        if (const Result<void> backup = create_backup(); !backup) {
            std::fprintf(stderr, "backup failed: %s\n", qPrintable(backup.error()));
            return 3;
        }
    } else {
        DbSession session(DbSession::Mode::Read);
        if (!session.query(QStringLiteral("SELECT count(*) FROM tasks"), {}))
            return 3;
    }
    std::printf("%ld\n", bench::max_rss_mb());
    return 0;
}

long child_rss_mb(const QString& appdata, bool take_backup)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--exit-backup-child"), appdata,
            take_backup ? QStringLiteral("backup") : QStringLiteral("open") });
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--exit-backup-child") == 0)
        return exit_backup_child(argv[2], std::strcmp(argv[3], "backup") == 0);

    QApplication app(argc, argv);
    bench::configure_like_the_program(app);

    // The 100k-task database, and a working folder with 30 copies of it beside a live database.
    if (!bench::use_tasks_database(TASKS, QStringLiteral("backups")))
        return 1;
    const QString generated = DB_FILE;
    const QString work = QDir(bench::data_folder()).absoluteFilePath(QStringLiteral("backups-work"));
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    qputenv("APPDATA", work.toUtf8());
    if (!init_data_locations() || !copy_file(generated, DB_FILE) || !QDir().mkpath(BACKUP_FOLDER))
        return 1;
    QStringList copies;
    for (int i = 0; i < COPIES; ++i) {
        copies << stamped(i);
        if (!copy_file(generated, QDir(BACKUP_FOLDER).filePath(stamped(i))))
            return 1;
    }
    std::printf("database: %d tasks, %.1f MB; %d copies in the folder\n", TASKS,
        double(QFileInfo(DB_FILE).size()) / (1024 * 1024), COPIES);

    // Warm both paths once: the first window pays for loading fonts and styles.
    bare_listing_ms();
    window_listing_ms();
    const Paired listing = paired_medians(2 * RUNS + 1, [] {
        const double bare = bare_listing_ms();
        return std::pair(window_listing_ms(), bare);
    });
    const double list_ratio = listing.ratio;
    std::printf("window shows its list of %d copies: %.2f ms, bare listing and plain list %.2f ms: ratio %.2f "
                "(goal <= 1.3) %s\n",
        COPIES, listing.ours, listing.floor, list_ratio, bench::verdict(list_ratio <= 1.3));

    // Every copy checked, for the record.
    {
        BackupsWindow window;
        window.show();
        QEventLoop loop;
        QObject::connect(&window, &BackupsWindow::checks_finished, &loop, &QEventLoop::quit);
        const double all_checked = ms_of([&] {
            if (window.unchecked() > 0)
                loop.exec();
        });
        std::printf("all %d copies checked (quick_check, off the GUI thread): %.0f ms more\n", COPIES, all_checked);
    }

    // Restore: the copy is the oldest of a folder of its own, so each run does the same work.
    QDir(BACKUP_FOLDER).removeRecursively();
    QDir().mkpath(BACKUP_FOLDER);
    const QString copy = QDir(BACKUP_FOLDER).filePath(stamped(0));
    if (!copy_file(generated, copy))
        return 1;
    const QStringList keep { stamped(0) };
    const Paired restoring = paired_medians(RUNS, [&] {
        const double restored = ms_of([&] {
            const RestoreResult result = restore_backup(copy);
            if (!result.ok())
                std::fprintf(stderr, "restore failed: %s\n", qPrintable(result.outcome.error()));
        });
        remove_added(keep);
        const double floor
            = ms_of([&] { must(create_backup(), "backup"); }) + ms_of([&] { bare_backup(copy, DB_FILE); });
        remove_added(keep);
        return std::pair(restored, floor);
    });
    const double restore_ratio = restoring.ratio;
    std::printf("restore of a %d-task copy: %.0f ms, safety backup + sqlite3_backup %.0f ms: ratio %.2f "
                "(goal <= 1.5) %s\n",
        TASKS, restoring.ours, restoring.floor, restore_ratio, bench::verdict(restore_ratio <= 1.5));

    // Exit backup memory: a 256 MB database.
    const QString big = QDir(bench::data_folder()).absoluteFilePath(QStringLiteral("exit-backup-256mb"));
    QDir().mkpath(big);
    qputenv("APPDATA", big.toUtf8());
    if (!init_data_locations())
        return 1;
    if (QFileInfo(DB_FILE).size() < 256LL * 1024 * 1024) {
        QFile::remove(DB_FILE);
        sqlite3* raw = nullptr;
        sqlite3_open(DB_FILE.toUtf8().constData(), &raw);
        sqlite3_close(raw);
        if (!create_database())
            return 1;
        bench::Connection fill(DB_FILE);
        if (!fill.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6600) "
                       "INSERT INTO tasks (title, description) SELECT 'task ' || i, printf('%.*c', 40000, 'x') FROM n"))
            return 1;
    }
    QDir(BACKUP_FOLDER).removeRecursively();
    const long open_only = child_rss_mb(big, false);
    const long with_backup = child_rss_mb(big, true);
    std::printf("exit backup of a %.0f MB database: peak %ld MB, the same process without the backup %ld MB: "
                "%ld MB more (goal: a few MB, not the database's size) %s\n",
        double(QFileInfo(DB_FILE).size()) / (1024 * 1024), with_backup, open_only, with_backup - open_only,
        bench::verdict(open_only > 0 && with_backup - open_only <= 16));
    QDir(BACKUP_FOLDER).removeRecursively();
    return 0;
}
