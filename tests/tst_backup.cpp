/*
 * Drives create_backup() against real SQLite files and checks what it leaves in BACKUP_FOLDER: the
 * copy's bytes, name, modification time and permissions, and which older entries the rotation
 * removes. A typical test builds a database with make_database(), fills the folder with
 * make_backup(), runs the backup and compares folder_names() with the expected set. Modification
 * times are the main input, because the rotation ranks copies by them and a new copy inherits the
 * database's own. Tests therefore set the time after their last write to a file. Some tests also
 * hold locks, limits or open connections during the backup and release them before asserting,
 * since a failed check returns at once.
 */
#include "app/backups/backup.h"
#include "app/backups/restore.h"
#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/store_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sqlite3.h>

#include <csignal>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace test_support;

namespace
{

// A whole second in UTC, far in the past. Tests place files at fixed offsets from it, so their
// order by age does not depend on when the test runs.
const QDateTime BASE_TIME(QDate(2023, 1, 1), QTime(8, 0, 0), Qt::UTC);
// Anchored at both ends and without room for a "_2" suffix, so it accepts the plain name of a
// backup whose stamp was still free, and no temporary file with a further ending.
const QRegularExpression BACKUP_NAME(QStringLiteral(R"(^database_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db$)"));

using test_support::read_all;
using test_support::set_mtime;
using test_support::write_all;

// Reads the time back from disk and converts it to UTC, so that it has the same time spec as
// BASE_TIME and a failed comparison prints both in the same form.
QDateTime mtime_of(const QString& path)
{
    return QFileInfo(path).lastModified().toUTC();
}

// Leaves a database with one task, which gets id 1. The time is set last because the insert
// changes the file. A failing QVERIFY returns from this helper alone, so a caller that must not go
// on has to ask QTest::currentTestFailed().
void make_database(const QDateTime& mtime)
{
    QVERIFY(create_database());
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار پشتیبان") } }) > 0);
    QVERIFY(set_mtime(DB_FILE, mtime));
}

// The content is the file's own name, not a database: enough for the rotation, which these tests
// judge by names and times. The file is closed before its time is set, since a later flush would
// renew it.
void make_backup(const QString& name, const QDateTime& mtime)
{
    QVERIFY(QDir().mkpath(BACKUP_FOLDER));
    const QString path = QDir(BACKUP_FOLDER).filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(name.toUtf8());
    file.close();
    QVERIFY(set_mtime(path, mtime));
}

// Puts n in the minutes with two digits, so 7 gives "database_1404-01-01_00-07-00.db". Names then
// sort in the order of n, while their age comes solely from the time passed to make_backup().
QString standard_name(int n)
{
    return QStringLiteral("database_1404-01-01_00-%1-00.db").arg(n, 2, 10, QLatin1Char('0'));
}

// Hidden and System are included so that leftovers, folders and dangling links show up too; a
// stray entry would otherwise escape the size checks. A folder that does not exist gives an empty
// set.
QSet<QString> folder_names()
{
    const QStringList names
        = QDir(BACKUP_FOLDER).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

// The order in which the operating system lists the folder, read without Qt.
QStringList listing_order()
{
    QStringList names;
#if defined(Q_OS_UNIX)
    // Without POSIX, or when the folder cannot be opened, the list stays empty, which the caller
    // takes as the sign to skip its test.
    if (DIR* dir = opendir(QFile::encodeName(BACKUP_FOLDER).constData())) {
        while (dirent* entry = readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names << name;
        }
        closedir(dir);
    }
#endif
    return names;
}

// Makes every later write of this process past `bytes` fail with EFBIG instead of killing it.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal has to be ignored before the limit is in force: the default action of SIGXFSZ
        // ends the process, while an ignored one lets the write return an error.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        // Starts from the old limit so that the hard limit stays as it was. Lowering just the soft
        // one lets an unprivileged process raise it again in the destructor.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // Undone in reverse: the limit is lifted first, so no write can meet it once the old
        // signal handler is back.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would restore the process-wide limit and handler a second time, perhaps while another
    // object still relies on them.
    Q_DISABLE_COPY_MOVE(FileSizeLimit)
    bool ok() const { return ok_; }

private:
    rlimit old_ {};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace

class TestBackup final : public StoreTestCase
{
    Q_OBJECT

public:
    // Starts without a database, so each test creates its own, and missing_database_does_nothing()
    // can rely on there being none.
    TestBackup()
        : StoreTestCase(Schema::None)
    {
    }

private Q_SLOTS:
    // Qt Test runs a slot ending in _data before the slot of the same name and then calls that one
    // once per row.
    void rotation_data();
    void rotation();
    void equal_times_follow_the_listing_order();
    void missing_database_does_nothing_data();
    void missing_database_does_nothing();
    void backup_is_a_faithful_copy();
    void entries_that_are_no_files_are_no_backups_data();
    void entries_that_are_no_files_are_no_backups();
    void backup_memory_does_not_grow_with_the_database_data();
    void backup_memory_does_not_grow_with_the_database();
    void failed_copy_leaves_no_file();
    void writer_in_the_middle_of_a_commit_is_not_copied();
    void two_backups_in_one_second_keep_both();
    void commits_still_in_the_wal_are_in_the_backup();
    void planted_link_is_never_written_through();
    void backup_is_never_more_readable_than_the_database_data();
    void backup_is_never_more_readable_than_the_database();
    void abandoned_temporary_files_are_removed();
};

void TestBackup::rotation_data()
{
    // Entries already in the folder: name -> modification time, in hours after BASE_TIME.
    QTest::addColumn<QVariantMap>("entries");
    // The database's modification time, also in hours after BASE_TIME. It decides where the new
    // copy ranks among the entries.
    QTest::addColumn<int>("db_hours");
    // Entries expected to be gone afterwards; "NEW" stands for the backup just taken.
    QTest::addColumn<QStringList>("deleted");

    // Builds `count` names whose ages rise with their number: standard(29, 1) puts
    // standard_name(0) at hour 1 and standard_name(28) at hour 29, leaving hour 0 free for
    // something older.
    auto standard = [](int count, int first_hour = 0) {
        QVariantMap entries;
        for (int i = 0; i < count; ++i)
            entries.insert(standard_name(i), first_hour + i);
        return entries;
    };

    QTest::newRow("29 backups: nothing deleted") << standard(29) << 100 << QStringList();
    QTest::newRow("30 backups: the oldest goes") << standard(30) << 100 << QStringList { standard_name(0) };
    QTest::newRow("31 backups: back to 30")
        << standard(31) << 100 << QStringList { standard_name(0), standard_name(1) };

    // 29 standard names and notes.db make 30, and the new copy is the 31st. One has to go, and
    // notes.db at hour 0 is older than the first standard name at hour 1.
    QVariantMap notes_oldest = standard(29, 1);
    notes_oldest.insert(QStringLiteral("notes.db"), 0);
    QTest::newRow("notes.db counts and goes when oldest")
        << notes_oldest << 100 << QStringList { QStringLiteral("notes.db") };

    // The same count, but notes.db at hour 50 is newer than the standard names, which end at hour
    // 29, so the one at hour 1 goes instead.
    QVariantMap notes_newer = standard(29, 1);
    notes_newer.insert(QStringLiteral("notes.db"), 50);
    QTest::newRow("notes.db counts, kept while newer") << notes_newer << 100 << QStringList { standard_name(0) };

    // The three odd endings sit at hour 0, before all the others. If one of them counted as a
    // backup it would be deleted first; instead standard_name(0) at hour 1 goes.
    QVariantMap capitals = standard(30, 1);
    capitals.insert(QStringLiteral("OLD.DB"), 0);
    capitals.insert(QStringLiteral("older.db.bak"), 0);
    capitals.insert(QStringLiteral("database_1300-01-01_00-00-00.Db"), 0);
    QTest::newRow(".DB and other endings never count") << capitals << 100 << QStringList { standard_name(0) };

    // The copy inherits hour 5 from the database while the others span hours 10 to 39. It is thus
    // the oldest of 31 and falls to the rotation that follows it.
    QTest::newRow("database older than all 30: the new backup goes")
        << standard(30, 10) << 5 << QStringList { QStringLiteral("NEW") };
}

void TestBackup::rotation()
{
    QFETCH(QVariantMap, entries);
    QFETCH(int, db_hours);
    QFETCH(QStringList, deleted);

    make_database(BASE_TIME.addSecs(3600 * db_hours));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        make_backup(it.key(), BASE_TIME.addSecs(3600 * it.value().toInt()));
    // Failures inside the two helpers do not stop this function, so it must not go on with a
    // half-built folder.
    if (QTest::currentTestFailed())
        return;
    const QByteArray db_before = read_all(DB_FILE);

    QString error;
    VERIFY_STORE_OK(create_backup());

    // Taking "NEW" out below has no effect, as no entry bears that name; the new copy is looked at
    // separately through `added`.
    QSet<QString> expected(entries.keyBegin(), entries.keyEnd());
    for (const QString& name : deleted)
        expected.remove(name);
    QSet<QString> found = folder_names();
    // The new copy's name depends on the clock, so it is found as whatever was not there before.
    const QSet<QString> added = found - QSet<QString>(entries.keyBegin(), entries.keyEnd());
    if (deleted.contains(QLatin1String("NEW"))) {
        QCOMPARE(added, QSet<QString>());
    } else {
        QCOMPARE(added.size(), 1);
        QVERIFY2(BACKUP_NAME.match(*added.cbegin()).hasMatch(), qPrintable(*added.cbegin()));
        found -= added;
    }
    QCOMPARE(found, expected);
    // Counts by the exact ending ".db". With 29 entries the result is min(30, 30); with the 33 of
    // the capitals row it is min(30, 34), again 30, because the three other endings are not
    // counted.
    int counted = 0;
    for (const QString& name : folder_names())
        counted += name.endsWith(QLatin1String(".db")) ? 1 : 0;
    QCOMPARE(counted, qMin(MAX_BACKUPS, int(entries.size()) + 1));
    QCOMPARE(read_all(DB_FILE), db_before);
}

void TestBackup::equal_times_follow_the_listing_order()
{
    make_database(BASE_TIME.addDays(2));
    // 31 copies of equal age and a newer one make 32, so two must go and age alone cannot say
    // which.
    for (int i = 0; i < 31; ++i)
        make_backup(standard_name(i), BASE_TIME);
    // Read before the backup runs, since adding and removing entries changes the listing.
    const QStringList order = listing_order();
    if (order.isEmpty())
        QSKIP("needs a POSIX directory listing");
    QCOMPARE(order.size(), 31);

    QVERIFY(create_backup());

    const QSet<QString> found = folder_names();
    QCOMPARE(found.size(), 30);
    // The two listed first are the ones removed; the other 29 and the new copy make the 30 found
    // above.
    QVERIFY(!found.contains(order[0]));
    QVERIFY(!found.contains(order[1]));
    for (int i = 2; i < order.size(); ++i)
        QVERIFY2(found.contains(order[i]), qPrintable(order[i]));
}

void TestBackup::missing_database_does_nothing_data()
{
    QTest::addColumn<bool>("folder_exists");
    QTest::newRow("no backup folder yet") << false;
    QTest::newRow("31 backups waiting") << true;
}

void TestBackup::missing_database_does_nothing()
{
    QFETCH(bool, folder_exists);
    if (folder_exists) {
        // One more than the rotation keeps, so a rotation run without a new copy would show as a
        // missing file.
        for (int i = 0; i < 31; ++i)
            make_backup(standard_name(i), BASE_TIME.addSecs(60 * i));
    }
    QVERIFY(!QFileInfo::exists(DB_FILE));

    // Having no database counts as success, not as an error. The checks after it show that neither
    // the backup folder nor an empty database was created along the way.
    QVERIFY(create_backup());

    QCOMPARE(QFileInfo::exists(BACKUP_FOLDER), folder_exists);
    QCOMPARE(folder_names().size(), folder_exists ? 31 : 0);
    QVERIFY(!QFileInfo::exists(DB_FILE));
}

void TestBackup::backup_is_a_faithful_copy()
{
    // Last changed days ago: the backup carries that time, not the time it was taken.
    const QDateTime changed = QDateTime::currentDateTimeUtc().addDays(-3);
    // Cuts off the milliseconds, so the time given to the database is a whole second.
    make_database(QDateTime::fromSecsSinceEpoch(changed.toSecsSinceEpoch(), Qt::UTC));
    const QByteArray bytes = read_all(DB_FILE);
    const QDateTime db_time = mtime_of(DB_FILE);

    // The name's stamp must lie between one taken before and one taken after the backup. Comparing
    // them as text works because their fields have fixed width and run from year to second.
    const QString before = JalaliDateTime::now().to_stamp();
    QString error;
    VERIFY_STORE_OK(create_backup());
    const QString after = JalaliDateTime::now().to_stamp();

    const QStringList names = folder_names().values();
    QCOMPARE(names.size(), 1);
    const QString name = names.first();
    QVERIFY2(BACKUP_NAME.match(name).hasMatch(), qPrintable(name));
    // "database_" has 9 characters and the stamp 19: "database_1404-01-01_00-07-00.db" gives
    // "1404-01-01_00-07-00".
    const QString stamp = name.mid(9, 19);
    QVERIFY2(before <= stamp && stamp <= after,
        qPrintable(before + QStringLiteral(" ") + stamp + QStringLiteral(" ") + after));

    const QString path = QDir(BACKUP_FOLDER).filePath(name);
    QCOMPARE(read_all(path), bytes);
    QCOMPARE(mtime_of(path), db_time);
    // The source must come through unchanged as well, in both bytes and time.
    QCOMPARE(read_all(DB_FILE), bytes);
    QCOMPARE(mtime_of(DB_FILE), db_time);
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check"), {}, path).toString(), QStringLiteral("ok"));
    QCOMPARE(sql_value(QStringLiteral("SELECT title FROM tasks"), {}, path).toString(), QStringLiteral("کار پشتیبان"));
}

void TestBackup::entries_that_are_no_files_are_no_backups_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty folder") << "folder";
    QTest::newRow("folder with files in it") << "full folder";
#if defined(Q_OS_UNIX)
    QTest::newRow("link to a file") << "link";
    QTest::newRow("dangling link") << "dangling link";
#endif
}

// The oldest entry of the folder ends in ".db" but holds no copy: the rotation passes it by, on this
// exit and on every later one, and keeps the 30 newest real copies.
void TestBackup::entries_that_are_no_files_are_no_backups()
{
    QFETCH(QString, kind);
    make_database(BASE_TIME.addDays(2));
    // Names and minutes run from 1 to 30, which leaves BASE_TIME itself free for the odd folder,
    // older than all of them.
    for (int i = 0; i < 30; ++i)
        make_backup(standard_name(i + 1), BASE_TIME.addSecs(60 * (i + 1)));
    const QString odd = QDir(BACKUP_FOLDER).filePath(QStringLiteral("folder.db"));
    const QString outside = QDir(data->root()).filePath(QStringLiteral("outside.db"));
    QVERIFY(write_all(outside, "not a backup"));
    if (kind == QLatin1String("folder") || kind == QLatin1String("full folder")) {
        QVERIFY(QDir().mkpath(odd));
        if (kind == QLatin1String("full folder"))
            QVERIFY(write_all(QDir(odd).filePath(QStringLiteral("inside.db")), "kept"));
        // Set after inside.db is written, because adding an entry renews the folder's own time.
        QVERIFY(set_mtime(odd, BASE_TIME));
    } else {
        // The ".gone" target is never created, which makes that link dangle.
        QVERIFY(QFile::link(kind == QLatin1String("link") ? outside : outside + QStringLiteral(".gone"), odd));
    }
    const QByteArray bytes = read_all(DB_FILE);

    // Each round brings the real copies to 31 and drops the oldest: standard_name(1) in the first,
    // standard_name(2) in the second. An odd entry that was counted would shift this.
    for (int exit = 0; exit < 2; ++exit) {
        QString error;
        VERIFY_STORE_OK(create_backup());
        // A second exit within the same second takes the same name: the database changes in between.
        QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET sender = ?"), { exit }));
        QVERIFY(set_mtime(DB_FILE, BASE_TIME.addDays(3 + exit)));
        // Longer than one second, so the next copy gets a different stamp.
        QTest::qSleep(1100);
    }

    const QSet<QString> found = folder_names();
    QVERIFY(found.contains(QStringLiteral("folder.db")));
    QVERIFY(!found.contains(standard_name(1)));
    QVERIFY(!found.contains(standard_name(2)));
    int copies = 0;
    for (const QString& name : found)
        copies += counts_as_backup(QFileInfo(QDir(BACKUP_FOLDER).filePath(name))) ? 1 : 0;
    QCOMPARE(copies, MAX_BACKUPS);
    // The 30 copies and the odd entry, which takes none of their places.
    QCOMPARE(found.size(), MAX_BACKUPS + 1);
    QCOMPARE(read_all(outside), QByteArray("not a backup"));
    if (kind == QLatin1String("full folder"))
        QCOMPARE(read_all(QDir(odd).filePath(QStringLiteral("inside.db"))), QByteArray("kept"));
}

// The exit backup of a database of any size passes through a buffer or SQLite's page cache, never
// through a copy of the whole file in memory: what SQLite allocates meanwhile stays far below the
// database's size.
void TestBackup::backup_memory_does_not_grow_with_the_database_data()
{
    QTest::addColumn<QString>("journal_mode");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("WAL") << "wal";
}

void TestBackup::backup_memory_does_not_grow_with_the_database()
{
    QFETCH(QString, journal_mode);
    QVERIFY(create_database());
    QCOMPARE(sql_value(QStringLiteral("PRAGMA journal_mode=") + journal_mode).toString(), journal_mode);
    // 24 MB of tasks, as long descriptions.
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                                    "INSERT INTO tasks (title, description) SELECT 'task ' || i, "
                                    "printf('%.*c', 40000, 'x') || i FROM n")));
    // In WAL mode much of the data may still be in the -wal file, so both sizes are added. A
    // missing -wal file counts as 0.
    const qint64 database_size = QFileInfo(DB_FILE).size() + QFileInfo(DB_FILE + QStringLiteral("-wal")).size();
    QVERIFY2(database_size > 20'000'000, qPrintable(QString::number(database_size)));
    // Resetting the high-water mark sets it to the current use, so the peak read later belongs to
    // the backup. Subtracting `before` leaves out what SQLite already held.
    const sqlite3_int64 before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);

    QString error;
    VERIFY_STORE_OK(create_backup());

    const sqlite3_int64 peak = sqlite3_memory_highwater(0) - before;
    // Two connections with SQLite's default cache of 2,000 KiB each, and room for their bookkeeping.
    const sqlite3_int64 bound = 6 * 1024 * 1024;
    QVERIFY2(peak < bound, qPrintable(QStringLiteral("SQLite held %1 bytes at once").arg(peak)));
    const QStringList names = folder_names().values();
    QCOMPARE(names.size(), 1);
    const QString path = QDir(BACKUP_FOLDER).filePath(names.first());
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check"), {}, path).toString(), QStringLiteral("ok"));
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks"), {}, path).toInt(), 600);
    // A copy from WAL mode need not match the main file byte for byte, since commits may come from
    // the -wal file; there the integrity check and the row count have to do.
    if (journal_mode == QLatin1String("delete"))
        QCOMPARE(read_all(path), read_all(DB_FILE));
}

void TestBackup::failed_copy_leaves_no_file()
{
#if !defined(Q_OS_UNIX)
    QSKIP("uses a POSIX file size limit to make the copy fail half way");
#else
    make_database(BASE_TIME.addDays(2));
    // Large enough that the copy fails after part of it was written.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title, description) VALUES ('big', ?)"),
        { QString(200000, QLatin1Char('x')) }));
    // The insert renewed the file's time, so it is set once more.
    QVERIFY(set_mtime(DB_FILE, BASE_TIME.addDays(2)));
    // With 30 copies in place a successful backup would delete one, so an unchanged folder also
    // shows that no rotation took place.
    for (int i = 0; i < 30; ++i)
        make_backup(standard_name(i), BASE_TIME.addSecs(60 * i));
    const QSet<QString> before = folder_names();
    const QByteArray bytes = read_all(DB_FILE);
    QVERIFY(bytes.size() > 150000);

    // Declared outside the block so that the limit is gone before the checks run, and the result
    // outlives it.
    Result<void> backup;
    {
        // 64 KiB is 65,536 bytes, well under the database's more than 150,000, so the copy runs
        // into the limit after it has begun.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        backup = create_backup();
    }
    QVERIFY(!backup.ok());
    QVERIFY(!backup.error().isEmpty());
    // No partial copy under any name, and no rotation after the failed copy.
    QCOMPARE(folder_names(), before);
    QCOMPARE(read_all(DB_FILE), bytes);
    // Looks beside the database too, where a journal or a partial file could have been left.
    QCOMPARE(QDir(APP_DATA_PATH).entryList(QDir::Files), QStringList { QStringLiteral("database.db") });
#endif
}

// Another instance holds the lock of a commit in progress: its bytes are not copied half written.
// The backup waits out the busy timeout (5 seconds, once in this test) and gives up.
void TestBackup::writer_in_the_middle_of_a_commit_is_not_copied()
{
    make_database(BASE_TIME.addDays(2));
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(DB_FILE).constData(), &other), SQLITE_OK);
    // In rollback-journal mode an exclusive transaction keeps other connections from reading as
    // well as writing.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO tasks (title) VALUES ('half written')", nullptr, nullptr,
                 nullptr),
        SQLITE_OK);
    // The result is checked after the rollback and close; a failed check before them would leave
    // the lock and the connection behind.
    const Result<void> backup = create_backup();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    QVERIFY(!backup.ok());
    QVERIFY2(backup.error().contains(QLatin1String("locked")), qPrintable(backup.error()));
    QCOMPARE(folder_names(), QSet<QString>());
}

void TestBackup::two_backups_in_one_second_keep_both()
{
    make_database(BASE_TIME);
    // The test needs three copies under one stamp, which a slow machine may miss. A missed attempt
    // starts again with an empty folder and the old database time.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QDir(BACKUP_FOLDER).removeRecursively();
        QVERIFY(set_mtime(DB_FILE, BASE_TIME));
        // Start just after a second turns, so that all three copies fall within it.
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() % 1000;
        // At 300 ms past the second this sleeps 710 ms and wakes about 10 ms into the next one,
        // leaving nearly a whole second for the copies.
        QTest::qSleep(int(1000 - ms) + 10);
        const QString start = JalaliDateTime::now().to_stamp();
        QVERIFY(create_backup());
        // Taken between the first backup and the insert, so it is the state the first copy must
        // still hold at the end.
        const QByteArray first = read_all(DB_FILE);
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('later change')")));
        QVERIFY(set_mtime(DB_FILE, BASE_TIME.addDays(1)));
        QVERIFY(create_backup());
        QVERIFY(create_backup());
        // If the second has turned, the copies may bear different stamps and the expected names
        // would not hold.
        if (JalaliDateTime::now().to_stamp() != start)
            continue;

        // The earlier copy keeps its name and its bytes; the later ones take the next free names.
        const QString name = QStringLiteral("database_") + start;
        QStringList names = folder_names().values();
        // "." sorts before "_", so the plain name comes first, then "_2" and "_3".
        names.sort();
        QCOMPARE(names,
            (QStringList {
                name + QStringLiteral(".db"), name + QStringLiteral("_2.db"), name + QStringLiteral("_3.db") }));
        QCOMPARE(read_all(QDir(BACKUP_FOLDER).filePath(name + QStringLiteral(".db"))), first);
        QCOMPARE(mtime_of(QDir(BACKUP_FOLDER).filePath(name + QStringLiteral(".db"))), BASE_TIME);
        QCOMPARE(read_all(QDir(BACKUP_FOLDER).filePath(name + QStringLiteral("_2.db"))), read_all(DB_FILE));
        QCOMPARE(mtime_of(QDir(BACKUP_FOLDER).filePath(name + QStringLiteral("_3.db"))), BASE_TIME.addDays(1));
        // The backups window lists them newest first, the third before the second.
        QStringList listed;
        for (const BackupCopy& copy : list_backups())
            listed << copy.name;
        QCOMPARE(listed,
            (QStringList {
                name + QStringLiteral("_3.db"), name + QStringLiteral("_2.db"), name + QStringLiteral(".db") }));
        return;
    }
    QSKIP("could not take three backups within one second on this machine");
}

// An outside tool switched the database to WAL mode, and commits still sit in database.db-wal when
// the backup runs (another connection keeps them from being checkpointed).
void TestBackup::commits_still_in_the_wal_are_in_the_backup()
{
    make_database(BASE_TIME);
    QCOMPARE(sql_value(QStringLiteral("PRAGMA journal_mode=WAL")).toString(), QStringLiteral("wal"));
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(DB_FILE).constData(), &other), SQLITE_OK);
    // Automatic checkpoints are off for this connection, so its commits stay in the -wal file. The
    // first task has id 1, and the two inserted here get 2 and 3.
    QCOMPARE(
        sqlite3_exec(other,
            "PRAGMA wal_autocheckpoint = 0; "
            "INSERT INTO tasks (title) VALUES ('in the wal 1'); INSERT INTO tasks (title) VALUES ('in the wal 2'); "
            "UPDATE tasks SET sender = 'changed in the wal' WHERE id = 1",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    QVERIFY(QFileInfo(DB_FILE + QStringLiteral("-wal")).size() > 0);
    const QDateTime db_time = mtime_of(DB_FILE);

    // `other` must stay open until the backup is done: when the last connection closes, SQLite
    // moves the WAL into the database and the case under test is gone.
    const Result<void> backup = create_backup();
    sqlite3_close(other);
    VERIFY_STORE_OK(backup);

    const QStringList names = folder_names().values();
    QCOMPARE(names.size(), 1);
    const QString path = QDir(BACKUP_FOLDER).filePath(names.first());
    QCOMPARE(mtime_of(path), db_time);
    // One file that stands alone: a rollback-journal database, nothing of it left in a -wal file.
    QCOMPARE(read_all(path).mid(18, 2), QByteArray("\x01\x01", 2));
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check"), {}, path).toString(), QStringLiteral("ok"));
    // Finds both inserts and the update to the older row. The new tasks never got a sender, so
    // theirs is a null string.
    QCOMPARE(sql_rows(QStringLiteral("SELECT id, title, sender FROM tasks ORDER BY id"), {}, path),
        (QList<QVariantList> { { 1, QStringLiteral("کار پشتیبان"), QStringLiteral("changed in the wal") },
            { 2, QStringLiteral("in the wal 1"), QVariant(QMetaType::fromType<QString>()) },
            { 3, QStringLiteral("in the wal 2"), QVariant(QMetaType::fromType<QString>()) } }));
    // Counted again after the queries: opening the copy must not put a -wal or -shm file beside
    // it.
    QCOMPARE(folder_names().size(), 1);
}

// Someone planted links at the names the next backups will take, pointing outside the folder: the
// backup takes a free name beside them.
void TestBackup::planted_link_is_never_written_through()
{
#if !defined(Q_OS_UNIX)
    QSKIP("plants POSIX symbolic links");
#else
    make_database(BASE_TIME);
    QVERIFY(QDir().mkpath(BACKUP_FOLDER));
    const QString victim = QDir(data->root()).filePath(QStringLiteral("victim.txt"));
    QVERIFY(write_all(victim, "not to be overwritten"));
    const QDateTime now = QDateTime::currentDateTime();
    // Covers the stamps of this second and the next four, so the backup meets a link even if the
    // clock moves on before it starts.
    for (int s = 0; s < 5; ++s) {
        const QString name
            = QStringLiteral("database_%1.db").arg(JalaliDateTime::from_local(now.addSecs(s)).to_stamp());
        QVERIFY(QFile::link(victim, QDir(BACKUP_FOLDER).filePath(name)));
    }
    const QByteArray bytes = read_all(DB_FILE);

    QString error;
    VERIFY_STORE_OK(create_backup());

    QCOMPARE(read_all(victim), QByteArray("not to be overwritten"));
    int copies = 0;
    for (const QString& name : folder_names()) {
        const QFileInfo entry(QDir(BACKUP_FOLDER).filePath(name));
        // Links are sorted out first because isFile() and the file's content would follow them to
        // the victim.
        if (entry.isSymLink())
            continue;
        ++copies;
        QVERIFY(entry.isFile());
        QCOMPARE(read_all(entry.filePath()), bytes);
    }
    QCOMPARE(copies, 1);
    // Five planted links and one real copy: the links are neither replaced nor removed.
    QCOMPARE(folder_names().size(), 6);
#endif
}

void TestBackup::backup_is_never_more_readable_than_the_database_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("owner only") << 0600;
    QTest::newRow("group may read") << 0640;
    QTest::newRow("everyone may read") << 0644;
}

void TestBackup::backup_is_never_more_readable_than_the_database()
{
#if !defined(Q_OS_UNIX)
    QSKIP("POSIX permission bits");
#else
    QFETCH(int, mode);
    make_database(BASE_TIME);
    QCOMPARE(::chmod(QFile::encodeName(DB_FILE).constData(), mode_t(mode)), 0);
    // Under mask 022 a file created with the usual 0666 would become 0644, so the 0600 and 0640
    // rows pass only if the mode follows the database's. The old mask returns before any check can
    // leave the function.
    const mode_t old_mask = ::umask(022);
    const Result<void> backup = create_backup();
    ::umask(old_mask);
    VERIFY_STORE_OK(backup);

    const QStringList names = folder_names().values();
    QCOMPARE(names.size(), 1);
    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(QDir(BACKUP_FOLDER).filePath(names.first())).constData(), &info), 0);
    // The mask 0777 strips the file type from st_mode, leaving the permission bits.
    QCOMPARE(int(info.st_mode & 0777), mode);
#endif
}

// A backup killed half way leaves its temporary file; the next backup removes such leftovers, and
// only those: nothing else in the folder, and no temporary file another backup is still writing.
void TestBackup::abandoned_temporary_files_are_removed()
{
#if !defined(Q_OS_UNIX)
    QSKIP("holds a POSIX file lock");
#else
    make_database(BASE_TIME.addDays(2));
    QVERIFY(QDir().mkpath(BACKUP_FOLDER));
    const QByteArray full_size = read_all(DB_FILE);
    // Both have the shape of a backup name followed by a dot and six letters or digits.
    const QStringList leftovers = { QStringLiteral("database_1404-01-01_00-00-00.db.Ab3xYz"),
        QStringLiteral("database_1405-09-25_05-37-15.db.QWERTY") };
    // Each departs from that shape in one way: four characters at the end, another prefix, a
    // further ending, and a date without a time.
    const QStringList kept = { QStringLiteral("database_1404-01-01_00-00-00.db.tmp1"),
        QStringLiteral("notes.db.Ab3xYz"), QStringLiteral("database_1404-01-01_00-00-00.db.Ab3xYz.old"),
        QStringLiteral("database_1404-01-01.db.Ab3xYz") };
    for (const QString& name : leftovers + kept)
        QVERIFY(write_all(QDir(BACKUP_FOLDER).filePath(name), full_size));
    // The name fits the pattern, but it belongs to a folder, which has to stay.
    const QString folder_like = QStringLiteral("database_1404-01-01_00-00-01.db.fOLDER");
    QVERIFY(QDir(BACKUP_FOLDER).mkdir(folder_like));
    // Another backup is writing this one right now: it holds the lock the writer takes.
    const QString in_progress = QStringLiteral("database_1405-01-01_00-00-00.db.nOwRun");
    QVERIFY(write_all(QDir(BACKUP_FOLDER).filePath(in_progress), "half"));
    // An flock belongs to the open file description, so it also holds against another open() in
    // this same process, which is how the backup meets it.
    const int held = ::open(QFile::encodeName(QDir(BACKUP_FOLDER).filePath(in_progress)).constData(), O_RDONLY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    const Result<void> backup = create_backup();
    ::close(held);
    VERIFY_STORE_OK(backup);

    const QSet<QString> found = folder_names();
    for (const QString& name : leftovers)
        QVERIFY2(!found.contains(name), qPrintable(name));
    for (const QString& name : kept + QStringList { folder_like, in_progress })
        QVERIFY2(found.contains(name), qPrintable(name));
    // The kept names, and three more: the folder, the file in progress and the new backup.
    QCOMPARE(found.size(), kept.size() + 3);
#endif
}

// The tests need no window system, so a QCoreApplication is enough. The moc output is included
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
