#include "app/backups/backup.h"
#include "app/backups/restore.h"
#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/tasks.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/backup_fixtures.h"
#include "tests/support/db_state.h"
#include "tests/support/store_support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <thread>

using namespace test_support;

Q_DECLARE_METATYPE(test_support::CopyKind)
Q_DECLARE_METATYPE(CopyCheck::Verdict)

namespace
{

const QDateTime BASE_TIME(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
const QRegularExpression BACKUP_NAME(QStringLiteral(R"(^database_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db$)"));

QString stamped(int day)
{
    return QStringLiteral("database_1403-01-%1_10-00-00.db").arg(day, 2, 10, QLatin1Char('0'));
}

QStringList numbered(const QString& prefix, int count)
{
    QStringList titles;
    for (int i = 1; i <= count; ++i)
        titles << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return titles;
}

// The backups in the folder that the restore added: standard names not there before.
QStringList added_backups(const QStringList& before)
{
    QStringList added;
    for (const QString& name : backup_folder_names()) {
        if (!before.contains(name) && BACKUP_NAME.match(name).hasMatch())
            added << name;
    }
    return added;
}

QString header_journal_bytes(const QString& path)
{
    return QString::fromLatin1(read_all(path).mid(18, 2).toHex());
}

} // namespace

class TestRestore final : public StoreTestCase
{
    Q_OBJECT

public:
    TestRestore()
        : StoreTestCase(Schema::None)
    {
    }

private Q_SLOTS:
    void listing_is_newest_first_and_counts_what_the_rotation_counts();
    void every_kind_of_copy_is_checked_data();
    void every_kind_of_copy_is_checked();
    void restore_puts_the_copy_in_place_data();
    void restore_puts_the_copy_in_place();
    void unsound_copy_is_refused_data();
    void unsound_copy_is_refused();
    void copy_of_a_version_not_known_is_refused_data();
    void copy_of_a_version_not_known_is_refused();
    void upgrade_that_fails_is_a_failed_restore();
    void refused_restore_keeps_the_backups_of_its_second();
    void copy_oldest_of_thirty_survives_the_rotation_it_triggers();
    void lock_held_by_another_instance_changes_nothing();
    void another_instance_open_meanwhile_reads_what_was_restored();
    void missing_database_is_not_recreated();
    void killed_restore_leaves_the_old_tasks_or_the_restored_ones();

private:
    void prepare() override;
};

void TestRestore::prepare()
{
    QVERIFY(make_database_file(DB_FILE, QStringLiteral("current"), 5));
    QVERIFY(set_mtime(DB_FILE, BASE_TIME.addDays(30)));
}

void TestRestore::listing_is_newest_first_and_counts_what_the_rotation_counts()
{
    // Stamped names rank by their stamp, whatever their modification time; other names by that time.
    make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME.addDays(20));
    make_backup_copy(stamped(3), CopyKind::Sound, BASE_TIME);
    const QDateTime day_two(JalaliDate::from_ymd(1403, 1, 2).to_gregorian(), QTime(12, 0));
    make_backup_copy(QStringLiteral("notes.db"), CopyKind::Text, day_two);
    make_backup_copy(QStringLiteral("OLD.DB"), CopyKind::Sound, BASE_TIME);
    QVERIFY(QDir(BACKUP_FOLDER).mkdir(QStringLiteral("folder.db")));
    QVERIFY(write_all(QDir(BACKUP_FOLDER).filePath(stamped(4) + QStringLiteral(".Ab3xYz")), "half"));

    const std::vector<BackupCopy> copies = list_backups();
    QStringList names;
    for (const BackupCopy& copy : copies)
        names << copy.name;
    QCOMPARE(names, (QStringList { stamped(3), QStringLiteral("notes.db"), stamped(1) }));
    QVERIFY(copies[0].taken_from_name);
    QCOMPARE(jalali_date_time_text(copies[0].taken), QStringLiteral("1403/01/03 10:00:00"));
    QVERIFY(!copies[1].taken_from_name);
    QCOMPARE(jalali_date_time_text(copies[1].taken), QStringLiteral("1403/01/02 12:00:00"));
    QCOMPARE(copies[1].size, qint64(QByteArray("Notes, not a database.\n").size()));
}

void TestRestore::every_kind_of_copy_is_checked_data()
{
    QTest::addColumn<CopyKind>("kind");
    QTest::addColumn<CopyCheck::Verdict>("verdict");
    QTest::addColumn<int>("tasks");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("sound") << CopyKind::Sound << CopyCheck::Verdict::Sound << 3 << QStringList();
    QTest::newRow("older schema") << CopyKind::OlderSchema << CopyCheck::Verdict::Sound << 3 << QStringList();
    QTest::newRow("WAL mode") << CopyKind::Wal << CopyCheck::Verdict::Sound << 3 << QStringList();
    // Two tasks in the file, the third committed in the -wal beside it.
    QTest::newRow("WAL mode, commits in its -wal")
        << CopyKind::WalBeside << CopyCheck::Verdict::Sound << 3 << QStringList();
    QTest::newRow("truncated") << CopyKind::Truncated << CopyCheck::Verdict::Damaged << 0 << QStringList();
    QTest::newRow("text named .db") << CopyKind::Text << CopyCheck::Verdict::Foreign << 0 << QStringList();
    QTest::newRow("empty") << CopyKind::Empty << CopyCheck::Verdict::Foreign << 0 << QStringList();
    QTest::newRow("tasks of id and title only")
        << CopyKind::TitleOnly << CopyCheck::Verdict::Unusable << 3
        << QStringList { "tasks.task_type", "tasks.sender", "tasks.create_date", "tasks.deadline",
               "tasks.next_follow_date", "tasks.description", "tasks.file_path", "tasks.status", "tasks.priority" };
    QTest::newRow("follow-ups without person and result")
        << CopyKind::FollowupsLacking << CopyCheck::Verdict::Unusable << 3
        << QStringList { "followups.person", "followups.result" };
    QTest::newRow("written by a newer release") << CopyKind::Newer << CopyCheck::Verdict::Newer << 0 << QStringList();
}

void TestRestore::every_kind_of_copy_is_checked()
{
    QFETCH(CopyKind, kind);
    QFETCH(CopyCheck::Verdict, verdict);
    QFETCH(int, tasks);
    QFETCH(QStringList, missing);
    const QString path = make_backup_copy(stamped(1), kind, BASE_TIME);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = read_all(path);
    const QByteArray wal_bytes = read_all(path + QStringLiteral("-wal"));
    const QStringList names = backup_folder_names();

    const CopyCheck check = check_copy(path);

    QCOMPARE(check.verdict, verdict);
    QCOMPARE(check.tasks, qint64(tasks));
    QCOMPARE(check.missing_columns, missing);
    if (verdict != CopyCheck::Verdict::Sound)
        QVERIFY(!check.detail.isEmpty());
    // Read only, and nothing made or changed beside it: no -wal, no -shm, no journal.
    QCOMPARE(backup_folder_names(), names);
    QCOMPARE(read_all(path), bytes);
    QCOMPARE(read_all(path + QStringLiteral("-wal")), wal_bytes);
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), BASE_TIME);
}

void TestRestore::restore_puts_the_copy_in_place_data()
{
    QTest::addColumn<CopyKind>("kind");
    QTest::newRow("sound") << CopyKind::Sound;
    QTest::newRow("older schema") << CopyKind::OlderSchema;
    QTest::newRow("WAL mode") << CopyKind::Wal;
    QTest::newRow("WAL mode, commits in its -wal") << CopyKind::WalBeside;
}

void TestRestore::restore_puts_the_copy_in_place()
{
    QFETCH(CopyKind, kind);
    const QString copy = make_backup_copy(stamped(1), kind, BASE_TIME, QStringLiteral("restored"), 7);
    const QByteArray copy_bytes = read_all(copy);
    const QStringList before = backup_folder_names();

    const RestoreResult result = restore_backup(copy);

    QVERIFY2(result.ok(), qPrintable(result.outcome.error()));
    QCOMPARE(titles_in(DB_FILE), numbered(QStringLiteral("restored"), 7));
    QCOMPARE(integrity(DB_FILE), QStringLiteral("ok"));
    // Up to date: the column an older copy lacks is there, and a task can be saved and marked done.
    TaskRecord task;
    task.title = QStringLiteral("after");
    task.task_type = QStringLiteral("نامه");
    QVERIFY(save_task(task).ok());
    QVERIFY(mark_task_done(1, QStringLiteral("1403/02/01")).ok());
    // The database keeps its own journal: the copy's WAL mode did not come with it.
    QCOMPARE(header_journal_bytes(DB_FILE), QStringLiteral("0101"));
    QVERIFY(!QFileInfo::exists(DB_FILE + QStringLiteral("-wal")));
    // The data before the restore is the newest backup, and the copy itself is untouched.
    const QStringList added = added_backups(before);
    QCOMPARE(added.size(), 1);
    QCOMPARE(titles_in(QDir(BACKUP_FOLDER).filePath(added.first())), numbered(QStringLiteral("current"), 5));
    QCOMPARE(read_all(copy), copy_bytes);
    // Nothing left aside.
    QCOMPARE(backup_folder_names().size(), before.size() + 1);
}

void TestRestore::unsound_copy_is_refused_data()
{
    QTest::addColumn<CopyKind>("kind");
    QTest::addColumn<StoreFailure::Kind>("failure");
    // What the reason names.
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated") << CopyKind::Truncated << StoreFailure::Kind::Refused << QString();
    QTest::newRow("text named .db") << CopyKind::Text << StoreFailure::Kind::Refused << QString();
    QTest::newRow("empty") << CopyKind::Empty << StoreFailure::Kind::Refused << QString();
    QTest::newRow("tasks of id and title only")
        << CopyKind::TitleOnly << StoreFailure::Kind::Refused << QStringLiteral("tasks.next_follow_date");
    QTest::newRow("follow-ups without person and result")
        << CopyKind::FollowupsLacking << StoreFailure::Kind::Refused << QStringLiteral("followups.result");
    QTest::newRow("written by a newer release")
        << CopyKind::Newer << StoreFailure::Kind::Refused << QStringLiteral("newer version: schema version 9999");
}

void TestRestore::unsound_copy_is_refused()
{
    QFETCH(CopyKind, kind);
    QFETCH(StoreFailure::Kind, failure);
    QFETCH(QString, reason);
    const QString copy = make_backup_copy(stamped(1), kind, BASE_TIME);
    const QByteArray db_bytes = read_all(DB_FILE);
    const QStringList before = backup_folder_names();

    const RestoreResult result = restore_backup(copy);

    QVERIFY(result.outcome.is(failure));
    QVERIFY(!result.check.sound());
    QVERIFY2(result.outcome.error().contains(reason), qPrintable(result.outcome.error()));
    QCOMPARE(read_all(DB_FILE), db_bytes);
    QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), BASE_TIME.addDays(30));
    QCOMPARE(backup_folder_names(), before);
}

void TestRestore::copy_of_a_version_not_known_is_refused_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<CopyCheck::Verdict>("verdict");
    // No release writes a version below 0: another tool set it, and the copy is not taken for ours.
    QTest::newRow("-1, set by another tool") << -1 << CopyCheck::Verdict::Foreign;
    QTest::newRow("the lowest number") << INT_MIN << CopyCheck::Verdict::Foreign;
    QTest::newRow("the next version") << SCHEMA_VERSION + 1 << CopyCheck::Verdict::Newer;
}

// A copy whose tables are all the program's, with a version the program does not know: the listing
// says why, and the restore changes nothing, neither the database nor the backups.
void TestRestore::copy_of_a_version_not_known_is_refused()
{
    QFETCH(int, version);
    QFETCH(CopyCheck::Verdict, verdict);
    const QString copy = make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME);
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(version), {}, copy));
    QVERIFY(set_mtime(copy, BASE_TIME));
    const QByteArray db_bytes = read_all(DB_FILE);
    const QStringList before = backup_folder_names();

    const CopyCheck check = check_copy(copy);
    QCOMPARE(check.verdict, verdict);
    QVERIFY2(check.detail.contains(QStringLiteral("schema version %1").arg(version)), qPrintable(check.detail));

    const RestoreResult result = restore_backup(copy);

    QVERIFY(result.outcome.refused());
    QCOMPARE(result.check.verdict, verdict);
    QVERIFY(!result.data_replaced);
    QCOMPARE(read_all(DB_FILE), db_bytes);
    QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), BASE_TIME.addDays(30));
    QCOMPARE(titles_in(DB_FILE), numbered(QStringLiteral("current"), 5));
    QCOMPARE(backup_folder_names(), before);
}

// The copy is sound and has every column, but the upgrade cannot create its followups table: an index
// has the name. Its data is in place by then, and the restore says both.
void TestRestore::upgrade_that_fails_is_a_failed_restore()
{
    const QString copy = make_backup_copy(stamped(1), CopyKind::UpgradeBlocked, BASE_TIME, QStringLiteral("old"), 2);
    QVERIFY(check_copy(copy).sound());

    const RestoreResult result = restore_backup(copy);

    QVERIFY(result.outcome.failed());
    QVERIFY(!result.ok());
    QVERIFY2(result.outcome.error().contains(QLatin1String("followups")), qPrintable(result.outcome.error()));
    QVERIFY(result.data_replaced);
    QCOMPARE(titles_in(DB_FILE), numbered(QStringLiteral("old"), 2));
}

// Backups already taken in this second and the next few, as a backup at exit or from the window leaves
// them: a refused restore takes its safety copy beside them and removes only that.
void TestRestore::refused_restore_keeps_the_backups_of_its_second()
{
    const QString copy = make_backup_copy(stamped(1), CopyKind::Truncated, BASE_TIME);
    const QDateTime now = QDateTime::currentDateTime();
    QMap<QString, QByteArray> earlier;
    for (int s = 0; s < 5; ++s) {
        const QString name
            = QStringLiteral("database_%1.db").arg(JalaliDateTime::from_local(now.addSecs(s)).to_stamp());
        const QString path
            = make_backup_copy(name, CopyKind::Sound, BASE_TIME.addDays(s), QStringLiteral("earlier"), 2);
        QVERIFY(!path.isEmpty());
        earlier.insert(name, read_all(path));
    }
    const QStringList before = backup_folder_names();

    const RestoreResult result = restore_backup(copy);

    QVERIFY(result.outcome.refused());
    QCOMPARE(backup_folder_names(), before);
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        QVERIFY2(read_all(QDir(BACKUP_FOLDER).filePath(it.key())) == it.value(), qPrintable(it.key()));
}

// The rotation of the backup taken before the restore deletes the oldest copy, which is the one
// being restored: it is restored all the same, from the link taken aside first.
void TestRestore::copy_oldest_of_thirty_survives_the_rotation_it_triggers()
{
    const QString chosen = make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME, QStringLiteral("oldest"), 4);
    for (int i = 2; i <= MAX_BACKUPS; ++i)
        make_backup_copy(stamped(i), CopyKind::Sound, BASE_TIME.addSecs(60 * i), QStringLiteral("newer"), 2);
    QCOMPARE(list_backups().size(), std::size_t(MAX_BACKUPS));

    const RestoreResult result = restore_backup(chosen);

    QVERIFY2(result.ok(), qPrintable(result.outcome.error()));
    QCOMPARE(titles_in(DB_FILE), numbered(QStringLiteral("oldest"), 4));
    QVERIFY(!QFileInfo::exists(chosen));
    QCOMPARE(backup_folder_names().size(), MAX_BACKUPS);
    QCOMPARE(list_backups().size(), std::size_t(MAX_BACKUPS));
}

// Another instance is in the middle of a write and keeps its lock past the usual wait.
void TestRestore::lock_held_by_another_instance_changes_nothing()
{
    const QString copy = make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME);
    const QByteArray db_bytes = read_all(DB_FILE);
    const QStringList before = backup_folder_names();
    RestoreResult result;
    {
        ForeignLock lock(DB_FILE, "BEGIN IMMEDIATE");
        QVERIFY(lock.ok());
        result = restore_backup(copy);
    }
    QVERIFY(result.outcome.failed());
    QVERIFY2(result.outcome.error().contains(QLatin1String("locked")), qPrintable(result.outcome.error()));
    QCOMPARE(read_all(DB_FILE), db_bytes);
    QCOMPARE(backup_folder_names(), before);
}

void TestRestore::another_instance_open_meanwhile_reads_what_was_restored()
{
    const QString copy = make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME, QStringLiteral("restored"), 2);
    Connection other(DB_FILE);
    QVERIFY(other.ok());
    QList<Row> rows;
    QVERIFY(other.rows(QStringLiteral("SELECT title FROM tasks ORDER BY id"), &rows));
    QCOMPARE(rows.size(), 5);

    const RestoreResult result = restore_backup(copy);

    QVERIFY2(result.ok(), qPrintable(result.outcome.error()));
    rows.clear();
    QVERIFY(other.rows(QStringLiteral("SELECT title FROM tasks ORDER BY id"), &rows));
    QCOMPARE(rows, (QList<Row> { { QStringLiteral("restored 1") }, { QStringLiteral("restored 2") } }));
    // Its writes go on, on the restored data.
    QVERIFY(other.rows(QStringLiteral("INSERT INTO tasks (title) VALUES ('other instance')"), nullptr));
    QCOMPARE(titles_in(DB_FILE).last(), QStringLiteral("other instance"));
}

void TestRestore::missing_database_is_not_recreated()
{
    const QString copy = make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME);
    QVERIFY(QFile::remove(DB_FILE));
    const QStringList before = backup_folder_names();

    const RestoreResult result = restore_backup(copy);

    QVERIFY(result.outcome.failed());
    QVERIFY(!QFileInfo::exists(DB_FILE));
    QCOMPARE(backup_folder_names(), before);
}

// SIGKILL at moments spread over a whole restore: every time, the database passes its integrity
// check and holds either all of the old tasks or all of the copy's, never a mix.
void TestRestore::killed_restore_leaves_the_old_tasks_or_the_restored_ones()
{
#if !defined(Q_OS_UNIX)
    QSKIP("kills the helper with SIGKILL");
#else
    // Large enough that the restore takes a while to be stopped in.
    constexpr int TASKS = 4000;
    QVERIFY(make_database_file(DB_FILE, QStringLiteral("old"), TASKS));
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET description = printf('%.*c', 1500, 'o')")));
    const QByteArray old_bytes = read_all(DB_FILE);
    const QString copy = make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME, QStringLiteral("new"), TASKS + 17);
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET description = printf('%.*c', 1700, 'n')"), {}, copy));
    QVERIFY(set_mtime(copy, BASE_TIME));
    const QStringList old_titles = numbered(QStringLiteral("old"), TASKS);
    const QStringList new_titles = numbered(QStringLiteral("new"), TASKS + 17);

    auto reset = [&] {
        QFile::remove(DB_FILE + QStringLiteral("-journal"));
        QVERIFY(write_all(DB_FILE, old_bytes));
        for (const QString& name : backup_folder_names()) {
            if (name != stamped(1))
                QVERIFY(QFile::remove(QDir(BACKUP_FOLDER).filePath(name)));
        }
    };
    auto start_helper = [&](QProcess* helper) {
        helper->start(QStringLiteral(RESTORE_HELPER), { copy });
        QVERIFY(helper->waitForStarted());
        QVERIFY2(helper->waitForReadyRead(30000), "the helper never became ready");
    };

    // One whole restore, to know how long one takes on this machine now.
    qint64 whole_ns = 0;
    {
        QProcess helper;
        start_helper(&helper);
        QElapsedTimer took;
        took.start();
        QVERIFY(helper.waitForFinished(60000));
        whole_ns = took.nsecsElapsed();
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(titles_in(DB_FILE), new_titles);
    }

    constexpr int KILLS = 24;
    int old_seen = 0;
    int new_seen = 0;
    for (int i = 0; i < KILLS; ++i) {
        reset();
        QProcess helper;
        start_helper(&helper);
        // From the start to a little past the whole: late kills find it done or nearly.
        std::this_thread::sleep_for(std::chrono::nanoseconds(whole_ns * i / (KILLS - 4)));
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));

        QCOMPARE(integrity(DB_FILE), QStringLiteral("ok"));
        const QStringList titles = titles_in(DB_FILE);
        if (titles == old_titles)
            ++old_seen;
        else if (titles == new_titles)
            ++new_seen;
        else
            QFAIL(qPrintable(
                QStringLiteral("kill %1: %2 tasks, neither the old nor the restored").arg(i).arg(titles.size())));
        QVERIFY(check_copy(copy).sound());
    }
    // A later backup clears what a killed restore or backup left half done.
    reset();
    QVERIFY(create_backup());
    for (const QString& name : backup_folder_names())
        QVERIFY2(BACKUP_NAME.match(name).hasMatch(), qPrintable(name));
    qInfo("restore killed %d times over %.0f ms: old data %d, restored data %d", KILLS, double(whole_ns) / 1e6,
        old_seen, new_seen);
#endif
}

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
