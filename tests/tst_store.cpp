/*
 * Checks the store against real SQLite files: how a database is made and brought up to date, and
 * what saving, searching, cancelling and failing leave in it. Tests call the store's functions on
 * DB_FILE, then read the result back through the separate helpers sql_rows, sql_value and
 * stored_rows, so the store is not asked to vouch for itself. The base class is told to make no
 * schema, so a test first makes its own file, by create_database or by hand as an older or newer
 * release would have. Migration tests take a picture of rows, counters or bytes before
 * create_database and compare it afterwards. Failure and cancellation tests end by asking
 * write_lock_is_free whether a transaction was left behind.
 */
#include "app/backups/backup.h"
#include "app/store/deleted_tasks.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "tests/support/store_support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace test_support;

namespace
{

using test_support::ForeignLock;

// True when a writer could take the write lock at once: no transaction of ours was left open.
bool write_lock_is_free()
{
    // With a busy timeout of 0, BEGIN IMMEDIATE gives up at once if another connection holds the
    // write lock, so a transaction left open makes this return false without waiting. The
    // connection is a new one, because a connection of the store itself would not be blocked by
    // its own lock. The ROLLBACK gives the lock back straight away. SQLite can hand out a handle
    // even when opening fails, hence the close on both paths; closing a null handle does nothing.
    sqlite3* db = nullptr;
    bool free = false;
    if (sqlite3_open(QFile::encodeName(DB_FILE).constData(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        free = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return free;
}

// Saves a task with a title and a type and leaves the other fields as TaskRecord makes them, for
// tests that care about whether a save works and not about what it stores.
Result<void> save_simple(const QString& title)
{
    TaskRecord task;
    task.title = title;
    task.task_type = QStringLiteral("نامه");
    return save_task(task);
}

QList<QVariantList> table_info(const QString& table)
{
    // cid, name, type, notnull, dflt_value, pk
    return sql_rows(QStringLiteral("PRAGMA table_info(%1)").arg(table));
}

// Builds one expected row in the order that table_info has once without_cid has removed the first
// value, so the two can be compared as whole lists.
QVariantList column(const QString& name, const QString& type, int notnull, const QVariant& dflt, int pk)
{
    return { name, type, notnull, dflt, pk };
}

// Drops the running number and evens out NULL defaults, so that rows can be compared with those
// built by column(). The loop takes each row by value because it changes it. Once the first value
// is gone the default stands at index 3: name 0, type 1, notnull 2, default 3, pk 4.
QList<QVariantList> without_cid(const QList<QVariantList>& info)
{
    QList<QVariantList> result;
    for (QVariantList row : info) {
        row.removeFirst();
        // The driver hands NULL back as an invalid QVariant of the column's type; compare as "null".
        if (row[3].isNull())
            row[3] = QVariant();
        result << row;
    }
    return result;
}

// The tables of the files before versions were kept: the seed's tasks table without done_date, and
// today's two tables.
const QString SEED_TASKS_TABLE = QStringLiteral(
    "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, task_type TEXT DEFAULT 'سایر', "
    "sender TEXT, create_date TEXT, deadline TEXT, next_follow_date TEXT, description TEXT, file_path TEXT, "
    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0)");
// done_date stands last because ALTER TABLE ADD COLUMN appends: a migrated seed table and a table
// made with the column must end up with the same column order. TASK_COLUMNS is compared as an
// ordered list and relies on this.
const QString TODAY_TASKS_TABLE = QStringLiteral(
    "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, task_type TEXT DEFAULT 'سایر', "
    "sender TEXT, create_date TEXT, deadline TEXT, next_follow_date TEXT, description TEXT, file_path TEXT, "
    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0, done_date TEXT)");
const QString FOLLOWUPS_TABLE
    = QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER, follow_date TEXT, "
                     "person TEXT, result TEXT, next_follow_date TEXT, status TEXT DEFAULT 'باز', "
                     "FOREIGN KEY(task_id) REFERENCES tasks(id))");
const QStringList TASK_COLUMNS = { QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("task_type"),
    QStringLiteral("sender"), QStringLiteral("create_date"), QStringLiteral("deadline"),
    QStringLiteral("next_follow_date"), QStringLiteral("description"), QStringLiteral("file_path"),
    QStringLiteral("status"), QStringLiteral("priority"), QStringLiteral("done_date") };
const QStringList FOLLOWUP_COLUMNS = { QStringLiteral("id"), QStringLiteral("task_id"), QStringLiteral("follow_date"),
    QStringLiteral("person"), QStringLiteral("result"), QStringLiteral("next_follow_date"), QStringLiteral("status") };

// Gives the names in table order, taken from position 1 of each table_info row. For a table that
// does not exist the list is empty, which the tests use when they start from an empty file.
QStringList column_names(const QString& table, const QString& file = QString())
{
    QStringList names;
    for (const QVariantList& row : sql_rows(QStringLiteral("PRAGMA table_info(%1)").arg(table), {}, file))
        names << row.value(1).toString();
    return names;
}

// Every row of a table as the file holds it: each column's storage class and bytes, in id order.
QStringList stored_rows(const QString& table, const QStringList& columns, const QString& file = QString())
{
    // Each column becomes its type and its bytes in hex, joined by bars: the text ab gives
    // "text:6162", the number -7 gives "integer:2D37" and NULL gives "null:", since hex(NULL) is
    // an empty text. The type keeps a number apart from a text with the same digits, and NULL
    // apart from an empty text. The hex carries NULs and BLOBs through unchanged, where reading
    // them as strings could hide a difference.
    QStringList parts;
    for (const QString& column : columns)
        parts << QStringLiteral("typeof(%1) || ':' || hex(%1)").arg(column);
    QStringList rows;
    for (const QVariantList& row :
        sql_rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(parts.join(QStringLiteral(" || '|' || ")), table),
            {}, file))
        rows << row.value(0).toString();
    return rows;
}

// SQLite keeps this number in the file header; it is 0 in a file where nobody has set it, which is
// how files from before versions were kept are recognised here.
int user_version(const QString& file = QString())
{
    return sql_value(QStringLiteral("PRAGMA user_version"), {}, file).toInt();
}

// Tasks whose text no conversion may change: joiners, emoji, a NUL, a BLOB, a number where text was
// meant, NULLs, and one long description. An id left free by a deletion keeps the counter ahead.
bool fill_older_file(bool with_done_date, bool with_followups)
{
    // The two statements differ in the last column, so the bound values must be cut to match. The
    // tables have to exist already, and the tasks table must be empty, because the follow-up below
    // counts on the first task having id 1.
    const QString insert = with_done_date
        ? QStringLiteral(
            "INSERT INTO tasks (title, task_type, sender, create_date, deadline, next_follow_date, "
            "description, file_path, status, priority, done_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        : QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, next_follow_date, "
                         "description, file_path, status, priority) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A QVariant that has a type and no value stands for SQL NULL. It is not the same as
    // QStringLiteral(""), which is stored as an empty text; both occur below so that a conversion
    // that mixes them up is noticed. The BLOB is given its length, 8, because it begins with a NUL
    // at which a plain C string would end. The long description is 100,000 letters of two bytes
    // each, more than one database page can hold.
    const QVariant null_text(QMetaType::fromType<QString>());
    const QList<QVariantList> tasks = {
        { QStringLiteral("نامهٔ اداره\u200Cی ثبت"), QStringLiteral("نامه"), QStringLiteral("آقای 👨\u200D💼 رضایی"),
            QStringLiteral("1402/01/05"), QStringLiteral(""), QStringLiteral("1402/02/01"),
            QStringLiteral("سطر یک\nسطر دو"), null_text, QStringLiteral("باز"), 3, null_text },
        { QString(QStringLiteral("a\0b")), QStringLiteral("سایر"), 42, null_text, null_text, null_text,
            QByteArray("\x00\xff bytes", 8), QStringLiteral("/tmp/پیوست.pdf"), QStringLiteral("انجام شد"), 0,
            QStringLiteral("1402/03/03") },
        { QStringLiteral("long"), QStringLiteral("تماس"), QStringLiteral(""), QStringLiteral("1402/01/01"),
            QStringLiteral("1402/01/02"), QStringLiteral("1402/01/03"), QString(100000, QChar(u'ب')), null_text,
            QStringLiteral("در انتظار پیگیری"), -7, null_text },
    };
    // The copy is needed because done_date, the last value, is taken off for tables that lack the
    // column; otherwise there would be 11 values for 10 places.
    for (QVariantList task : tasks) {
        if (!with_done_date)
            task.removeLast();
        if (!sql_exec(insert, task))
            return false;
    }
    // The three tasks above take ids 1 to 3, so this one takes 4 and is deleted again. The counter
    // in sqlite_sequence stays at 4 while the largest id is 3. A conversion that rebuilt the table
    // without carrying the counter over would hand out 4 a second time, and this gap makes that
    // visible.
    if (!sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('deleted')"))
        || !sql_exec(QStringLiteral("DELETE FROM tasks WHERE title = 'deleted'")))
        return false;
    // The second follow-up belongs to task 99, which is not among the tasks, has a BLOB as its
    // result and a status that the application's own texts do not include. Such rows have to come
    // through a migration as they are, not be dropped or repaired.
    return !with_followups
        || (sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                                    "VALUES (1, '1402/01/10', 'خانم احمدی', 'پاسخ\nداد', '1402/02/01')"))
            && sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, next_follow_date, "
                                       "status) VALUES (99, '', NULL, ?, '', 'other')"),
                { QByteArray("\x01\x02", 2) }));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table of rows for the slot of the same name, which is then run once for each row and reads
// it with QFETCH. A new test has to be declared here as well as defined, or it is not run.
class TestStore final : public StoreTestCase
{
    Q_OBJECT

public:
    // Without a schema from the base class, each test decides what file create_database meets:
    // none, an empty one, an older one or a newer one. The first check of schema() depends on no
    // file being there.
    TestStore()
        : StoreTestCase(Schema::None)
    {
    }

private Q_SLOTS:
    void schema();
    void migration_adds_done_date_once();
    void each_step_from_the_version_before_data();
    void each_step_from_the_version_before();
    void newer_database_is_left_untouched_data();
    void newer_database_is_left_untouched();
    void killed_migration_leaves_one_version_whole();
    void save_task_stores_what_it_was_given_data();
    void save_task_stores_what_it_was_given();
    void ids_are_never_reused();
    void no_operation_creates_a_removed_database_data();
    void no_operation_creates_a_removed_database();
    void long_and_odd_searches_end_data();
    void long_and_odd_searches_end();
    void failed_operation_leaves_nothing_data();
    void failed_operation_leaves_nothing();
    void locked_database_fails_with_its_message();
    void followup_for_a_missing_task_leaves_no_row();
    void search_finds_every_spelling_data();
    void search_finds_every_spelling();
    void search_keeps_wildcards_and_case_data();
    void search_keeps_wildcards_and_case();
    void search_ids_match_the_search_data();
    void search_ids_match_the_search();
    void cancelled_search_stops();
    void cancelled_statement_stops_mid_way();
    void cancelled_wildcard_search_ends_data();
    void cancelled_wildcard_search_ends();
    void task_rows_of_ids();
};

void TestStore::schema()
{
    // Must hold before the call, or the test would be looking at an upgrade and not at a newly
    // made database.
    QVERIFY(!QFileInfo::exists(DB_FILE));
    QString error;
    VERIFY_STORE_OK(create_database());
    QVERIFY(QFileInfo(DB_FILE).isFile());

    const QVariant none;
    // The defaults are compared as SQLite reports them, which is the SQL text of the expression: a
    // text default keeps its single quotes, and the 0 of priority is a string. The id shows
    // notnull 0 although it is the primary key, because notnull tells only whether NOT NULL was
    // written in the declaration.
    QCOMPARE(without_cid(table_info(QStringLiteral("tasks"))),
        (QList<QVariantList> {
            column(QStringLiteral("id"), QStringLiteral("INTEGER"), 0, none, 1),
            column(QStringLiteral("title"), QStringLiteral("TEXT"), 1, none, 0),
            column(QStringLiteral("task_type"), QStringLiteral("TEXT"), 0, QStringLiteral("'سایر'"), 0),
            column(QStringLiteral("sender"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("create_date"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("deadline"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("next_follow_date"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("description"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("file_path"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("status"), QStringLiteral("TEXT"), 0, QStringLiteral("'باز'"), 0),
            column(QStringLiteral("priority"), QStringLiteral("INTEGER"), 0, QStringLiteral("0"), 0),
            column(QStringLiteral("done_date"), QStringLiteral("TEXT"), 0, none, 0),
        }));
    QCOMPARE(without_cid(table_info(QStringLiteral("followups"))),
        (QList<QVariantList> {
            column(QStringLiteral("id"), QStringLiteral("INTEGER"), 0, none, 1),
            column(QStringLiteral("task_id"), QStringLiteral("INTEGER"), 0, none, 0),
            column(QStringLiteral("follow_date"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("person"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("result"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("next_follow_date"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("status"), QStringLiteral("TEXT"), 0, QStringLiteral("'باز'"), 0),
        }));

    // id, seq, table, from, to, on_update, on_delete, match
    const QList<QVariantList> keys = sql_rows(QStringLiteral("PRAGMA foreign_key_list(followups)"));
    // There must be exactly one foreign key. From its row mid(2, 3) takes the table, the column it
    // comes from and the column it points to; the actions on update and delete are not compared.
    QCOMPARE(keys.size(), 1);
    QCOMPARE(
        keys[0].mid(2, 3), (QVariantList { QStringLiteral("tasks"), QStringLiteral("task_id"), QStringLiteral("id") }));
    QCOMPARE(sql_rows(QStringLiteral("PRAGMA foreign_key_list(tasks)")).size(), 0);

    // AUTOINCREMENT on both ids is what makes SQLite keep sqlite_sequence; beside them are the tables
    // of later capabilities and their indexes.
    QCOMPARE(sql_rows(QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY name")),
        (QList<QVariantList> { { QStringLiteral("table"), QStringLiteral("deleted_followups") },
            { QStringLiteral("index"), QStringLiteral("deleted_followups_of_deletion") },
            { QStringLiteral("table"), QStringLiteral("deleted_repeats") },
            { QStringLiteral("table"), QStringLiteral("deleted_tasks") },
            { QStringLiteral("table"), QStringLiteral("followups") },
            { QStringLiteral("index"), QStringLiteral("followups_of_task") },
            { QStringLiteral("table"), QStringLiteral("search_changes") },
            { QStringLiteral("trigger"), QStringLiteral("search_changes_delete") },
            { QStringLiteral("trigger"), QStringLiteral("search_changes_insert") },
            { QStringLiteral("trigger"), QStringLiteral("search_changes_update") },
            { QStringLiteral("table"), QStringLiteral("search_index_state") },
            { QStringLiteral("table"), QStringLiteral("sqlite_sequence") },
            { QStringLiteral("table"), QStringLiteral("task_repeats") },
            { QStringLiteral("table"), QStringLiteral("tasks") } }));
    QCOMPARE(without_cid(table_info(QStringLiteral("task_repeats"))),
        (QList<QVariantList> {
            column(QStringLiteral("task_id"), QStringLiteral("INTEGER"), 0, none, 1),
            column(QStringLiteral("rule"), QStringLiteral("TEXT"), 1, none, 0),
            column(QStringLiteral("first_follow_date"), QStringLiteral("TEXT"), 0, none, 0),
            column(QStringLiteral("first_deadline"), QStringLiteral("TEXT"), 0, none, 0),
        }));
    for (const QString& table : { QStringLiteral("tasks"), QStringLiteral("followups") }) {
        const QString sql
            = sql_value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), { table }).toString();
        QVERIFY2(sql.contains(QLatin1String("PRIMARY KEY AUTOINCREMENT")), qPrintable(sql));
    }

    // A second call changes nothing.
    const QList<QVariantList> master = sql_rows(QStringLiteral("SELECT * FROM sqlite_master ORDER BY name"));
    QVERIFY(create_database());
    QCOMPARE(sql_rows(QStringLiteral("SELECT * FROM sqlite_master ORDER BY name")), master);
}

void TestStore::migration_adds_done_date_once()
{
    // A tasks table with 11 columns, no followups table and no version set, so user_version is 0.
    // One of its tasks is already done, to see what the new column says about a task whose day of
    // completion was not recorded.
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                    "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                    "next_follow_date TEXT, description TEXT, file_path TEXT, "
                                    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0)")));
    QVERIFY(sql_exec(
        QStringLiteral("INSERT INTO tasks (title, status) VALUES ('old one', 'انجام شد'), ('old two', 'باز')")));

    QString error;
    VERIFY_STORE_OK(create_database());
    const QList<QVariantList> info = table_info(QStringLiteral("tasks"));
    // Eleven old columns and done_date, which has to come last. The default is compared with
    // itself in the list, since a NULL may come back as a typed null value that does not equal a
    // plain one; the check after it is what requires the default to be NULL.
    QCOMPARE(info.size(), 12);
    QCOMPARE(info.last().mid(1),
        (QVariantList { QStringLiteral("done_date"), QStringLiteral("TEXT"), 0, info.last().at(4), 0 }));
    QVERIFY(info.last().at(4).isNull());
    // Both tasks are counted, the finished one too: the migration leaves its date unknown and does
    // not make one up.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks WHERE done_date IS NULL")).toInt(), 2);
    QCOMPARE(sql_value(QStringLiteral("SELECT group_concat(title, '|') FROM tasks ORDER BY id")).toString(),
        QStringLiteral("old one|old two"));
    // The missing followups table comes with it.
    QCOMPARE(table_info(QStringLiteral("followups")).size(), 7);

    const QList<QVariantList> master = sql_rows(QStringLiteral("SELECT * FROM sqlite_master ORDER BY name"));
    // ALTER TABLE ADD COLUMN would fail on a column that exists, so the second call has to find
    // that the step was taken. Twelve columns again show that nothing was added.
    QVERIFY(create_database());
    QCOMPARE(table_info(QStringLiteral("tasks")).size(), 12);
    QCOMPARE(sql_rows(QStringLiteral("SELECT * FROM sqlite_master ORDER BY name")), master);
}

// Each step from a file of the version before it, built here as older releases left it: afterwards the
// file carries the step's version, its tables have the columns of that version, and every row that was
// there holds the same bytes. A second start-up changes no byte.
void TestStore::each_step_from_the_version_before_data()
{
    // List the tasks table first and followups second: the test takes two entries to mean that
    // follow-ups are there to fill and compare. The version is written after the tables are
    // filled, so a row can pair any tables with any version.
    QTest::addColumn<QStringList>("tables"); // the file before the step; none: an empty file
    QTest::addColumn<bool>("with_done_date");
    QTest::addColumn<int>("version_before");

    // Every file is brought to the newest version, one step after the other.
    QTest::newRow("0 → 1: the seed's tables, no done_date")
        << QStringList { SEED_TASKS_TABLE, FOLLOWUPS_TABLE } << false << 0;
    QTest::newRow("0 → 1: the seed's tasks table alone") << QStringList { SEED_TASKS_TABLE } << false << 0;
    // Here done_date exists although the version is 0. The step has to look at the columns and not
    // at the version alone, or it would try to add the column twice.
    QTest::newRow("0 → 1: today's tables without a version")
        << QStringList { TODAY_TASKS_TABLE, FOLLOWUPS_TABLE } << true << 0;
    QTest::newRow("0 → 1: an empty file") << QStringList() << false << 0;
    // The step that adds done_date has been taken already, so the counter starts at 1 and only the
    // later steps have work to do.
    QTest::newRow("1 → 2: version 1's tables") << QStringList { TODAY_TASKS_TABLE, FOLLOWUPS_TABLE } << true << 1;
}

void TestStore::each_step_from_the_version_before()
{
    QFETCH(QStringList, tables);
    QFETCH(bool, with_done_date);
    QFETCH(int, version_before);

    // A file of no bytes is a valid empty database to SQLite, so the tables can be created in it
    // directly, without the store having a hand in it.
    QVERIFY(write_all(DB_FILE, QByteArray()));
    for (const QString& table : tables)
        QVERIFY(sql_exec(table));
    const bool with_followups = tables.size() == 2;
    if (!tables.isEmpty())
        QVERIFY(fill_older_file(with_done_date, with_followups));
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(version_before)));
    QCOMPARE(user_version(), version_before);
    // The old column list is kept and used again after the migration. If the new list were used,
    // an added done_date would make each row's text longer and the comparison would fail although
    // nothing had been lost.
    const QStringList task_columns_before = column_names(QStringLiteral("tasks"));
    const QStringList tasks_before
        = tables.isEmpty() ? QStringList() : stored_rows(QStringLiteral("tasks"), task_columns_before);
    const QStringList followups_before
        = with_followups ? stored_rows(QStringLiteral("followups"), FOLLOWUP_COLUMNS) : QStringList();
    // sqlite_sequence comes into being with the first AUTOINCREMENT table, so an empty file has
    // none to ask. For a filled one it holds 4 for tasks, one more than the largest id, and 2 for
    // followups where that table exists.
    const QList<QVariantList> counters_before = tables.isEmpty()
        ? QList<QVariantList>()
        : sql_rows(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"));

    QString error;
    VERIFY_STORE_OK(create_database());

    // Whatever version the file began with, it ends at the newest one, because the steps run one
    // after the other in a single call.
    QCOMPARE(user_version(), SCHEMA_VERSION);
    QCOMPARE(column_names(QStringLiteral("tasks")), TASK_COLUMNS);
    QCOMPARE(column_names(QStringLiteral("task_repeats")),
        (QStringList { QStringLiteral("task_id"), QStringLiteral("rule"), QStringLiteral("first_follow_date"),
            QStringLiteral("first_deadline") }));
    // No task repeats until it is given a rule.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM task_repeats")).toInt(), 0);
    QCOMPARE(column_names(QStringLiteral("followups")), FOLLOWUP_COLUMNS);
    if (!tables.isEmpty())
        QCOMPARE(stored_rows(QStringLiteral("tasks"), task_columns_before), tasks_before);
    else
        QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 0);
    if (with_followups)
        QCOMPARE(stored_rows(QStringLiteral("followups"), FOLLOWUP_COLUMNS), followups_before);
    // The counters must be the same rows with the same numbers: tasks still at 4, and no new entry
    // from the tables that the steps add. For the empty file both lists are empty, since a counter
    // gets its row at the first insert.
    QCOMPARE(sql_rows(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name")), counters_before);
    if (!with_done_date)
        QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks WHERE done_date IS NOT NULL")).toInt(), 0);
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

    // Comparing the whole file is stricter than comparing tables: a write transaction that changed
    // no row could still alter the header, where SQLite counts changes.
    const QByteArray migrated = read_all(DB_FILE);
    VERIFY_STORE_OK(create_database());
    QVERIFY(read_all(DB_FILE) == migrated);
}

// A database written by a newer release is refused, and nothing of this one touches it: not a byte,
// not its time, no journal, -wal or -shm, whatever its journal mode.
void TestStore::newer_database_is_left_untouched_data()
{
    // The version just above the current one is the closest case that must be refused, and
    // 2147483647 is the largest value of a signed 32-bit number, which is what user_version holds.
    // WAL has a row of its own because merely opening such a file can create -wal and -shm files
    // beside it.
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("journal_mode");

    QTest::newRow("the next version") << SCHEMA_VERSION + 1 << "delete";
    QTest::newRow("far ahead") << 9999 << "delete";
    QTest::newRow("in WAL mode") << 9999 << "wal";
    QTest::newRow("largest number") << 2147483647 << "truncate";
}

void TestStore::newer_database_is_left_untouched()
{
    QFETCH(int, version);
    QFETCH(QString, journal_mode);

    QVERIFY(write_all(DB_FILE, QByteArray()));
    QVERIFY(sql_exec(TODAY_TASKS_TABLE));
    QVERIFY(sql_exec(FOLLOWUPS_TABLE));
    QVERIFY(fill_older_file(true, true));
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
    // The journal mode is set before the time, the listing and the bytes are taken, since setting
    // it can itself write to the file. WAL is recorded in the file and so meets the next
    // connection; the other two modes apply to the connection that sets them.
    QVERIFY(sql_exec(QStringLiteral("PRAGMA journal_mode = %1").arg(journal_mode)));
    // A whole second, long in the past: any write would move the file's time to the present, and
    // the comparison does not depend on how finely the file system keeps time.
    const QDateTime time(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QVERIFY(set_mtime(DB_FILE, time));
    const QDir folder(APP_DATA_PATH);
    const QStringList listing = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QByteArray bytes = read_all(DB_FILE);

    const Result<void> made = create_database();
    // A refusal is a result of its own kind, and its message has to name the version found in the
    // file so that the user can tell which one is in the way.
    QVERIFY(made.refused());
    const QString error = made.error();
    QVERIFY2(error.startsWith(QStringLiteral("این پایگاه داده را نسخهٔ تازه\u200Cتری از برنامه نوشته است")),
        qPrintable(error));
    QVERIFY2(error.contains(QString::number(version)), qPrintable(error));

    QVERIFY(read_all(DB_FILE) == bytes);
    QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), time);
    // The listing includes hidden files and shows a -journal, -wal or -shm file that was left in
    // the folder, which comparing the database alone would miss.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), listing);
}

// SIGKILL at moments spread over a whole migration on a slow disk: every time, the file passes its
// integrity check and is either the version before, whole, or the version after, whole.
void TestStore::killed_migration_leaves_one_version_whole()
{
#if !defined(Q_OS_UNIX)
    QSKIP("kills the helper with SIGKILL");
#else
    // Each write, sync and delete of the helper's commit waits this long: a commit of a few dozen of
    // them, long enough to be stopped inside.
    const QString slow_io_us = QStringLiteral("3000");
    // Builds the oldest kind of file, version 0 without done_date, so that the helper has every
    // step to take. Its rows are kept for judging the content after a kill, and its bytes for
    // putting the file back before the next one.
    QVERIFY(write_all(DB_FILE, QByteArray()));
    QVERIFY(sql_exec(SEED_TASKS_TABLE));
    QVERIFY(sql_exec(FOLLOWUPS_TABLE));
    QVERIFY(fill_older_file(false, true));
    const QStringList old_columns = column_names(QStringLiteral("tasks"));
    const QStringList old_tasks = stored_rows(QStringLiteral("tasks"), old_columns);
    const QStringList old_followups = stored_rows(QStringLiteral("followups"), FOLLOWUP_COLUMNS);
    const QByteArray old_bytes = read_all(DB_FILE);

    // The journal goes first. If one left by a killed run stayed beside the restored file, SQLite
    // could take it for the journal of an unfinished commit and roll its pages into the fresh
    // copy.
    auto reset = [&] {
        QFile::remove(DB_FILE + QStringLiteral("-journal"));
        QVERIFY(write_all(DB_FILE, old_bytes));
    };
    // Returns when the helper has written its first output, so the time a process needs to start
    // is not counted as migration time. Both the measured run and the killed runs begin from this
    // moment, which is what makes their times comparable.
    auto start_helper = [&](QProcess* helper) {
        helper->start(QStringLiteral(MIGRATE_HELPER), { slow_io_us });
        QVERIFY(helper->waitForStarted());
        QVERIFY2(helper->waitForReadyRead(30000), "the helper never became ready");
    };
    // The version before or a version after it, whole; anything else is a failure. Version 1 has the
    // tables of today; every later one keeps them and adds its own.
    auto version_seen = [&](int kill) -> int {
        // Returns the version if the file is whole and -1 if not. The number passed in only labels
        // the warning; -1 stands for the measured run. This is also the first read after a kill,
        // so it is here that SQLite rolls back an unfinished commit.
        const QString integrity_result = sql_value(QStringLiteral("PRAGMA integrity_check")).toString();
        if (integrity_result != QLatin1String("ok"))
            return -1;
        const bool rows_kept = stored_rows(QStringLiteral("tasks"), old_columns) == old_tasks
            && stored_rows(QStringLiteral("followups"), FOLLOWUP_COLUMNS) == old_followups;
        const int version = user_version();
        const QStringList columns = column_names(QStringLiteral("tasks"));
        if (rows_kept && version == 0 && columns == old_columns)
            return 0;
        // Each step after the first makes tables of its own, empty: a file between two of them is whole too.
        const int repeat_tables
            = sql_value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'task_repeats'")).toInt();
        // In LIKE the underscore stands for any one character, and the pattern finds five objects:
        // search_changes, its three triggers and search_index_state.
        const int search_objects
            = sql_value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'search_%'")).toInt();
        // Limited to tables because the index deleted_followups_of_deletion has a name that fits
        // the pattern too; without the limit the count would be 4 and not 3.
        const int deleted_tables = sql_value(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'deleted_%'"))
                                       .toInt();
        // The version number has to agree with what is in the file. At version 2, for example,
        // there must be one task_repeats table and no deleted_ tables. Tables without their
        // version, or a version without its tables, would mean that a step had been committed in
        // parts. A step added to the schema with objects of its own needs a condition here.
        if (rows_kept && version >= 1 && version <= SCHEMA_VERSION && columns == TASK_COLUMNS
            && repeat_tables == (version >= 2 ? 1 : 0) && deleted_tables == (version >= 3 ? 3 : 0)
            && search_objects == (version >= SEARCH_CHANGE_LOG_VERSION ? 5 : 0)
            && sql_value(QStringLiteral("SELECT count(*) FROM tasks WHERE done_date IS NOT NULL")).toInt() == 0)
            return version;
        qWarning("kill %d: version %d, columns %s, rows kept %d", kill, version,
            qPrintable(columns.join(QLatin1Char(','))), int(rows_kept));
        return -1;
    };

    // One whole migration, to know how long one takes on this machine now.
    qint64 whole_ns = 0;
    {
        // No reset is needed before this run, since the file still has the bytes it was built
        // with. Afterwards it is migrated, which is why the loop below begins with a reset.
        QProcess helper;
        start_helper(&helper);
        QElapsedTimer took;
        took.start();
        QVERIFY(helper.waitForFinished(60000));
        whole_ns = took.nsecsElapsed();
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(version_seen(-1), SCHEMA_VERSION);
    }

    constexpr int KILLS = 30;
    int before_seen = 0;
    int after_seen = 0;
    int inside_commit = 0;
    // The delay grows evenly with i. With 30 kills the divisor is 26, so kill 0 comes at once,
    // kill 13 at half the measured time, kill 26 at the whole of it and kill 29 about 12 percent
    // later. The product is formed before the division, in 64 bits, so no fraction is lost early.
    for (int i = 0; i < KILLS; ++i) {
        reset();
        QProcess helper;
        start_helper(&helper);
        // From the start to a little past the whole: late kills find it done or nearly.
        std::this_thread::sleep_for(std::chrono::nanoseconds(whole_ns * i / (KILLS - 4)));
        // QProcess::kill sends SIGKILL on Unix, which the helper cannot catch, so it has no chance
        // to tidy up. Waiting for its end also makes sure that its locks are gone before the file
        // is read.
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
        // A journal left behind: the kill came inside the commit, and this read rolls it back.
        if (QFileInfo::exists(DB_FILE + QStringLiteral("-journal")))
            ++inside_commit;
        // Has to come after the look for the journal, because opening the database for this check
        // rolls the journal back and removes it.
        const int seen = version_seen(i);
        QVERIFY2(seen >= 0, qPrintable(QStringLiteral("kill %1: neither version whole").arg(i)));
        ++(seen == 0 ? before_seen : after_seen);
        // Whatever the kill left, the next start-up finishes the step.
        QString error;
        VERIFY_STORE_OK(create_database());
        QCOMPARE(version_seen(i), SCHEMA_VERSION);
    }
    // The counts are reported and not checked, because how the kills fall depends on the speed of
    // the machine. What is required is that each single kill leaves a whole version; if the line
    // shows no kill inside the commit, the run has tried less than it could.
    qInfo("migration killed %d times over %.0f ms: version 0 whole %d (%d inside the commit), a later one whole %d",
        KILLS, double(whole_ns) / 1e6, before_seen, inside_commit, after_seen);
#endif
}

void TestStore::save_task_stores_what_it_was_given_data()
{
    // A null QString and an empty one are separate rows, since a null one could easily be bound as
    // NULL. For the file path the absence of a value is meaningful, so it is an optional and not
    // an empty text.
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("description");
    QTest::addColumn<std::optional<QString>>("file_path");

    QTest::newRow("everything given") << QStringLiteral("دفتر مرکزی") << QStringLiteral("خط اول\nخط دوم")
                                      << std::optional<QString>(QStringLiteral("/home/u/نامه\u200Cها/a.pdf"));
    QTest::newRow("no file") << QStringLiteral("علی") << QStringLiteral("شرح") << std::optional<QString>();
    QTest::newRow("null texts stay empty texts") << QString() << QString() << std::optional<QString>();
    QTest::newRow("empty texts") << QStringLiteral("") << QStringLiteral("") << std::optional<QString>();
}

void TestStore::save_task_stores_what_it_was_given()
{
    QFETCH(QString, sender);
    QFETCH(QString, description);
    QFETCH(std::optional<QString>, file_path);
    QVERIFY(create_database());

    TaskRecord task;
    task.title = QStringLiteral("پیگیری قرارداد");
    task.task_type = QStringLiteral("جلسه");
    task.sender = sender;
    task.create_date = QStringLiteral("1405/01/02");
    task.next_follow_date = QStringLiteral("1405/01/09");
    task.description = description;
    task.file_path = file_path;
    VERIFY_STORE_OK(save_task(task));

    // typeof is read beside the texts because a NULL and an empty text both arrive as an empty
    // string when read through toString; the type alone tells them apart.
    const QList<QVariantList> rows = sql_rows(QStringLiteral(
        "SELECT id, title, task_type, sender, typeof(sender), create_date, deadline, typeof(deadline), "
        "next_follow_date, description, typeof(description), file_path, typeof(file_path), status, priority, "
        "typeof(done_date) FROM tasks"));
    QCOMPARE(rows.size(), 1);
    const QVariantList& r = rows.first();
    QCOMPARE(r[0].toInt(), 1);
    QCOMPARE(r[1].toString(), QStringLiteral("پیگیری قرارداد"));
    QCOMPARE(r[2].toString(), QStringLiteral("جلسه"));
    QCOMPARE(r[3].toString(), sender.isNull() ? QStringLiteral("") : sender);
    QCOMPARE(r[4].toString(), QStringLiteral("text"));
    QCOMPARE(r[5].toString(), QStringLiteral("1405/01/02"));
    // The deadline was not set in the record, and is still expected as an empty text and not as
    // NULL. Of the columns whose type is read here, file_path without a value and done_date are
    // the ones that hold NULL.
    QCOMPARE(r[6].toString(), QStringLiteral(""));
    QCOMPARE(r[7].toString(), QStringLiteral("text"));
    QCOMPARE(r[8].toString(), QStringLiteral("1405/01/09"));
    QCOMPARE(r[9].toString(), description.isNull() ? QStringLiteral("") : description);
    QCOMPARE(r[10].toString(), QStringLiteral("text"));
    if (file_path) {
        QCOMPARE(r[11].toString(), *file_path);
        QCOMPARE(r[12].toString(), QStringLiteral("text"));
    } else {
        QCOMPARE(r[12].toString(), QStringLiteral("null"));
    }
    // Neither the status nor the priority was given: a new task is open and has priority 0.
    QCOMPARE(r[13].toString(), QStringLiteral("باز"));
    QCOMPARE(r[14].toString(), QStringLiteral("0"));
    QCOMPARE(r[15].toString(), QStringLiteral("null"));
}

void TestStore::ids_are_never_reused()
{
    // The ids run 1, 2, 3; after 3 is deleted the next is 4, and after the table is emptied the
    // next is 5. Without AUTOINCREMENT SQLite would take the largest id present plus one, giving 3
    // again and then 1, and anything that still remembers an old id would point at a different
    // task.
    QVERIFY(create_database());
    for (int i = 1; i <= 3; ++i)
        QVERIFY(save_simple(QStringLiteral("کار %1").arg(i)).ok());
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = 3")));
    QVERIFY(save_simple(QStringLiteral("کار ۴")).ok());
    QCOMPARE(sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toInt(), 4);

    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks")));
    QVERIFY(save_simple(QStringLiteral("کار ۵")).ok());
    QCOMPARE(sql_rows(QStringLiteral("SELECT id, title FROM tasks")),
        (QList<QVariantList> { { 5, QStringLiteral("کار ۵") } }));
}

void TestStore::no_operation_creates_a_removed_database_data()
{
    // These names are compared as texts in the test, so a new row needs a branch with the same
    // spelling there.
    QTest::addColumn<QString>("operation");
    for (const char* operation : { "save_task", "update_task", "update_task, nothing changed", "add_followup",
             "mark_task_done", "delete_task", "save_order", "load_task", "load_agenda", "count_agenda", "search_tasks",
             "search_task_ids", "load_task_rows", "exit backup" })
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

// The file moved away while the program runs: each operation says the file is gone, and none makes
// an empty database in its place.
void TestStore::no_operation_creates_a_removed_database()
{
    // A database with one task is made first and its file then deleted, so task 1 is an id that
    // was valid a moment ago. SQLite creates a missing file when it opens one for writing in the
    // ordinary way, and that is what the operations must avoid: the user would see an empty list
    // in place of the news that the file is gone.
    QFETCH(QString, operation);
    QVERIFY(create_database());
    QVERIFY(save_simple(QStringLiteral("اول")).ok());
    QVERIFY(QFile::remove(DB_FILE));

    if (operation == QLatin1String("exit backup")) {
        // Nothing to copy: no backup, no file, and the backups already made stay.
        QVERIFY(QDir().mkpath(BACKUP_FOLDER));
        QVERIFY(write_all(QDir(BACKUP_FOLDER).filePath(QStringLiteral("database_1405-01-01_10-00-00.db")), "good"));
        // A backup with nothing to copy counts as done, not as an error. The older backup must
        // still be the only file in the folder: no empty copy is added, and the good one is not
        // cleared away.
        QVERIFY(create_backup());
        QVERIFY(!QFileInfo::exists(DB_FILE));
        QCOMPARE(QDir(BACKUP_FOLDER).entryList(QDir::Files),
            QStringList { QStringLiteral("database_1405-01-01_10-00-00.db") });
        return;
    }
    // Operations that return a value are assigned to the same Result<void>, which keeps how they
    // ended and lets the value go, so that the checks below serve all of them. Update_task appears
    // twice, the second time with a third argument, to cover the call that has nothing to write
    // and could return before noticing the loss.
    Result<void> result;
    TaskRecord task;
    std::vector<qint64> ids;
    if (operation == QLatin1String("save_task"))
        result = save_simple(QStringLiteral("پس از حذف فایل"));
    else if (operation == QLatin1String("update_task"))
        result = update_task(1, task);
    else if (operation == QLatin1String("update_task, nothing changed"))
        result = update_task(1, task, 0);
    else if (operation == QLatin1String("add_followup"))
        result = add_followup(1,
            { QStringLiteral("1405/01/05"), QStringLiteral("علی"), QStringLiteral("تماس"),
                QStringLiteral("1405/01/10") });
    else if (operation == QLatin1String("mark_task_done"))
        result = mark_task_done(1, QStringLiteral("1405/01/05"));
    else if (operation == QLatin1String("delete_task"))
        result = delete_task(1);
    else if (operation == QLatin1String("save_order"))
        result = save_order({ 1 });
    else if (operation == QLatin1String("load_task"))
        result = load_task(1);
    else if (operation == QLatin1String("load_agenda"))
        result = load_agenda(QStringLiteral("1405/01/01"));
    else if (operation == QLatin1String("count_agenda"))
        result = count_agenda(QStringLiteral("1405/01/01"));
    else if (operation == QLatin1String("search_tasks"))
        result = search_tasks(QStringLiteral("اول"), FILTER_ALL);
    else if (operation == QLatin1String("search_task_ids"))
        result = search_task_ids(QString(), FILTER_ALL, &ids);
    else if (operation == QLatin1String("load_task_rows"))
        result = load_task_rows({ 1 });

    QVERIFY(result.failed());
    QVERIFY2(result.error().startsWith(QStringLiteral("پروندهٔ پایگاه داده دیگر در جای خود نیست")),
        qPrintable(result.error()));
    // The message shows the path in the form the platform uses, so the expected text is converted
    // in the same way.
    QVERIFY(result.error().contains(QDir::toNativeSeparators(DB_FILE)));
    QVERIFY(!QFileInfo::exists(DB_FILE));
}

void TestStore::long_and_odd_searches_end_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected"); // titles, newest first

    // One letter repeated 25,000 times is looked for in a description of 26,000 of the same
    // letter, so it has to be found by the task "long".
    const QString letters = QString(25000, QChar(u'ب'));
    QTest::newRow("25,000 Persian letters") << letters << QStringList { QStringLiteral("long") };
    // 31,999 letters fit the huge description at nearly each place, and the last one fits nowhere.
    // A search that started again from each of the 5,000,000 places would compare about 160
    // billion characters, so the row ends in reasonable time only if the work grows linearly.
    QTest::newRow("32,000 characters, nearly the 10 MB description")
        << QString(31999, QChar(u'ا')) + QChar(u'ب') << QStringList();
    QTest::newRow("32,000 characters found in the 10 MB description")
        << QString(32000, QChar(u'ا')) << QStringList { QStringLiteral("huge") };
    QTest::newRow("NUL inside, as a character")
        << QStringLiteral("b\u0000c") << QStringList { QStringLiteral("ab\u0000cd") };
    // With a wildcard the NUL is dropped and the pattern is read as b%, which is why the title
    // "ab" is found as well. Without a wildcard, as in the row before, the NUL has to match and
    // "ab" is not found.
    QTest::newRow("NUL inside a LIKE pattern, left out")
        << QStringLiteral("b\u0000%") << QStringList { QStringLiteral("ab\u0000cd"), QStringLiteral("ab") };
    // A stored NUL does not end the text for "%" and "_" either.
    QTest::newRow("% past a stored NUL") << QStringLiteral("b%d") << QStringList { QStringLiteral("ab\u0000cd") };
    // The pattern may match anywhere in the text: b, then the NUL for the underscore, then c,
    // inside the five characters of the title.
    QTest::newRow("_ on a stored NUL") << QStringLiteral("b_c") << QStringList { QStringLiteral("ab\u0000cd") };
}

// Plain text is found by a linear test on the folded texts: a long text against a long description
// ends, and is never refused as a pattern too complex. NUL is a character of the search, not its end,
// and of the searched text too, with or without wildcards.
void TestStore::long_and_odd_searches_end()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    // The order of the inserts matters, since results are expected newest first: huge, long, the
    // title with the NUL, then ab.
    QVERIFY(create_database());
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("ab") } }) > 0);
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("ab\u0000cd") } }) > 0);
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("long") },
                { QStringLiteral("description"), QString(26000, QChar(u'ب')) } })
        > 0);
    // Ten megabytes of one letter, the worst case for a pattern that almost matches everywhere.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title, description) "
                                    "VALUES ('huge', replace(hex(zeroblob(5000000)), '00', 'ا'))")));
    // zeroblob(5000000) becomes 10,000,000 zeros in hex, and each pair of them is replaced by one
    // letter of two bytes: 5,000,000 letters, 10,000,000 bytes. The cast to BLOB makes length
    // count bytes and not characters, and so shows that the text really has the intended size.
    QCOMPARE(sql_value(QStringLiteral("SELECT length(CAST(description AS BLOB)) FROM tasks WHERE title = 'huge'"))
                 .toLongLong(),
        qint64(10000000));

    const Result<std::vector<TaskRow>> rows = search_tasks(typed, FILTER_ALL);
    VERIFY_STORE_OK(rows);
    QStringList titles;
    for (const TaskRow& row : *rows)
        titles << row.title;
    QCOMPARE(titles, expected);
    // The search that returns ids must find as many tasks as the one that returns rows, and must
    // cope with the same odd texts.
    std::vector<qint64> ids;
    std::atomic<bool> cancelled { false };
    QVERIFY(search_task_ids(typed, FILTER_ALL, &ids, &cancelled).ok());
    QCOMPARE(ids.size(), rows->size());
}

// A trigger makes one statement of an operation fail after others have run; whatever the earlier
// statements wrote must be gone, and the database's own message must come back.
void TestStore::failed_operation_leaves_nothing_data()
{
    // The text is put into CREATE TRIGGER after the trigger's name, so it has to hold the moment,
    // the event, the table and, where needed, the WHEN condition.
    QTest::addColumn<QString>("trigger"); // the trigger's event, e.g. "BEFORE UPDATE ON tasks"
    QTest::addColumn<QString>("operation");

    QTest::newRow("save_task: insert refused") << "BEFORE INSERT ON tasks"
                                               << "save_task";
    QTest::newRow("add_followup: task update refused") << "BEFORE UPDATE ON tasks"
                                                       << "add_followup";
    QTest::newRow("delete_task: task delete refused") << "BEFORE DELETE ON tasks"
                                                      << "delete_task";
    // The condition lets the updates of tasks 1 and 2 through and stops that of task 3, so there
    // are finished updates that have to be taken back.
    QTest::newRow("save_order: third update refused") << "BEFORE UPDATE ON tasks WHEN old.id = 3"
                                                      << "save_order";
    QTest::newRow("mark_task_done: update refused") << "BEFORE UPDATE ON tasks"
                                                    << "mark_task_done";
}

void TestStore::failed_operation_leaves_nothing()
{
    QFETCH(QString, trigger);
    QFETCH(QString, operation);

    QVERIFY(create_database());
    // The ids are checked as they are made, because the trigger conditions and the calls below
    // name tasks 1 to 3 directly.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار %1").arg(i) },
                    { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") } })
            == i);
    // Task 1 gets a follow-up so that a refused delete_task has something it might have removed
    // before the refusal.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date) VALUES (1, '1405/01/01')")));
    // RAISE(ABORT) takes back the statement that set off the trigger, but leaves the transaction
    // open with the work of earlier statements in it. Undoing those is therefore up to the
    // operation, which is what this test is about.
    QVERIFY(sql_exec(
        QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused by test'); END").arg(trigger)));
    // Puts both tables into one list of seven columns, the follow-ups filled up with two NULLs
    // because the halves of a UNION need the same number. Sorting by kind and id gives the same
    // order before and after, so the lists can be compared directly.
    const QString snapshot_sql
        = QStringLiteral("SELECT 'task', id, title, status, priority, next_follow_date, done_date FROM tasks "
                         "UNION ALL SELECT 'followup', id, task_id, follow_date, next_follow_date, NULL, NULL FROM "
                         "followups ORDER BY 1, 2");
    const QList<QVariantList> before = sql_rows(snapshot_sql);

    Result<void> result;
    if (operation == QLatin1String("save_task"))
        result = save_simple(QStringLiteral("نو"));
    else if (operation == QLatin1String("add_followup"))
        result = add_followup(1,
            { QStringLiteral("1405/01/05"), QStringLiteral("علی"), QStringLiteral("تماس"),
                QStringLiteral("1405/01/10") });
    else if (operation == QLatin1String("delete_task"))
        result = delete_task(1);
    else if (operation == QLatin1String("save_order"))
        result = save_order({ 1, 2, 3 });
    else if (operation == QLatin1String("mark_task_done"))
        result = mark_task_done(1, QStringLiteral("1405/01/05"));

    QVERIFY(result.failed());
    // The text has to come back exactly as the trigger gave it, with nothing put before or after
    // it.
    QCOMPARE(result.error(), QStringLiteral("refused by test"));
    QCOMPARE(sql_rows(snapshot_sql), before);
    // Unchanged rows are not enough: an operation that failed and kept its transaction open would
    // block the next writer.
    QVERIFY(write_lock_is_free());
}

// Another instance holds the write lock: the operation waits out the busy timeout (5 seconds, once
// in this test), then fails with the database's message and writes nothing.
void TestStore::locked_database_fails_with_its_message()
{
    QVERIFY(create_database());
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("پیش از قفل") } }) == 1);
    Result<void> result;
    {
        // The braces set how long the lock lasts: it is held during the save and let go before the
        // checks, which would otherwise meet it themselves. Its own insert is not committed, so
        // the list below must hold neither that row nor the refused one.
        ForeignLock lock(DB_FILE, "BEGIN IMMEDIATE; INSERT INTO tasks (title) VALUES ('uncommitted elsewhere')");
        QVERIFY(lock.ok());
        result = save_simple(QStringLiteral("در زمان قفل"));
    }
    QVERIFY(result.failed());
    QCOMPARE(result.error(), QStringLiteral("database is locked"));
    QCOMPARE(sql_rows(QStringLiteral("SELECT id, title FROM tasks")),
        (QList<QVariantList> { { 1, QStringLiteral("پیش از قفل") } }));
    QVERIFY(write_lock_is_free());
}

void TestStore::followup_for_a_missing_task_leaves_no_row()
{
    QVERIFY(create_database());
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("تنها کار") } }) == 1);

    const FollowUpRecord followup { QStringLiteral("1405/01/05"), QStringLiteral("علی"), QStringLiteral("نتیجه"),
        QStringLiteral("1405/01/10") };
    // There is no task 42. The result has to say that the task is missing, so that a caller can
    // tell this from a database error, and the follow-up must not be stored without its task.
    const Result<void> result = add_followup(42, followup);
    QVERIFY(result.missing());
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM followups")).toInt(), 0);
    // The rolled-back insert must not have used up a follow-up number either.
    QVERIFY(add_followup(1, followup).ok());
    // The follow-up gets id 1, which shows that the counter was rolled back together with the
    // failed insert. Had the insert been committed and then deleted, this would be 2.
    QCOMPARE(sql_rows(QStringLiteral("SELECT id, task_id, status FROM followups")),
        (QList<QVariantList> { { 1, 1, QStringLiteral("باز") } }));
    // Adding a follow-up also changes its task: the status goes from open to waiting for
    // follow-up, and the follow-up's next date is copied to the task.
    QCOMPARE(sql_rows(QStringLiteral("SELECT status, next_follow_date FROM tasks")),
        (QList<QVariantList> { { QStringLiteral("در انتظار پیگیری"), QStringLiteral("1405/01/10") } }));
    QVERIFY(write_lock_is_free());
}

// Each row: two spellings of one word, and the column the first one is stored in. Each spelling
// must find the task that holds the other, and the stored text must stay as typed.
void TestStore::search_finds_every_spelling_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("column");

    QTest::newRow("Arabic yeh, title") << QStringLiteral("علی") << QStringLiteral("علي") << "title";
    QTest::newRow("alef maksura, sender") << QStringLiteral("مصطفی") << QStringLiteral("مصطفى") << "sender";
    QTest::newRow("Arabic kaf, description") << QStringLiteral("کتاب") << QStringLiteral("كتاب") << "description";
    QTest::newRow("Persian and ASCII digits") << QStringLiteral("نامه ۱۲۳۴") << QStringLiteral("نامه 1234") << "title";
    QTest::newRow("Arabic-Indic and Persian digits") << QStringLiteral("١٢٣٤") << QStringLiteral("۱۲۳۴") << "sender";
    QTest::newRow("non-joiner or none") << QStringLiteral("می\u200Cشود") << QStringLiteral("میشود") << "description";
    QTest::newRow("kashida") << QStringLiteral("نـــامه") << QStringLiteral("نامه") << "title";
    QTest::newRow("vowel marks") << QStringLiteral("کِتاب") << QStringLiteral("کتاب") << "title";
    // Takes two steps of folding: the three shaped letters stand for ain, lam and the Arabic yeh,
    // and that yeh must then be treated as the Persian one in the other spelling.
    QTest::newRow("presentation forms") << QStringLiteral("\uFECB\uFEE0\uFEF2") << QStringLiteral("علی") << "sender";
    QTest::newRow("presentation form of keheh") << QStringLiteral("\uFB8Eتاب") << QStringLiteral("کتاب") << "title";
    // The first spelling has one character for heh with the mark above it, the second has a heh
    // followed by a combining hamza.
    QTest::newRow("heh with yeh above or heh and hamza")
        << QStringLiteral("خانۀ ما") << QStringLiteral("خانهٔ ما") << "description";
    // Arabic yeh, a non-joiner, Arabic kaf and an Arabic-Indic digit in one text, so the foldings
    // must work together and not just one at a time.
    QTest::newRow("mixed at once") << QStringLiteral("مي\u200Cخواهم كتاب ٢") << QStringLiteral("میخواهم کتاب 2")
                                   << "description";
}

void TestStore::search_finds_every_spelling()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(QString, column);

    QVERIFY(create_database());
    // When the column under test is the title, the list names it twice; the check of the stored
    // texts at the end counts on the later value being the one kept.
    const qint64 first = insert_task({ { QStringLiteral("title"), QStringLiteral("اول") }, { column, one } });
    const qint64 second = insert_task({ { QStringLiteral("title"), QStringLiteral("دوم") }, { column, other } });
    // Holds neither spelling. Without it, a search that simply returned everything would pass.
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("نامربوط") },
                { QStringLiteral("sender"), QStringLiteral("هیچ") } })
        > 0);

    // Searching for each of the two spellings in turn shows that both the typed text and the
    // stored one are folded: if only one side were, one of the two searches would miss a task.
    for (const QString& typed : { one, other }) {
        const Result<std::vector<TaskRow>> rows = search_tasks(typed, FILTER_ALL);
        VERIFY_STORE_OK(rows);
        std::vector<qint64> found;
        for (const TaskRow& row : *rows)
            found.push_back(row.id);
        // The order is part of the check: the newer task comes first, and search_task_ids must
        // give the same order.
        QCOMPARE(found, (std::vector<qint64> { second, first }));

        std::vector<qint64> ids;
        QVERIFY(search_task_ids(typed, FILTER_ALL, &ids).ok());
        QCOMPARE(ids, found);
    }
    // Only the comparison is folded: what was typed is what is stored.
    QCOMPARE(
        sql_rows(QStringLiteral("SELECT %1 FROM tasks WHERE id IN (?, ?) ORDER BY id").arg(column), { first, second }),
        (QList<QVariantList> { { one }, { other } }));
}

void TestStore::search_keeps_wildcards_and_case_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected"); // titles, newest first

    // The % spans any letters, in the description as well as in the title: the title "نامه" fits,
    // and so does the description "نوشته" of the task "Report ۲", which is newer and comes first.
    QTest::newRow("percent inside a word")
        << QStringLiteral("ن%ه") << QStringList { QStringLiteral("Report ۲"), QStringLiteral("نامه") };
    // The pattern is typed with plain letters, and the underscore has to fit the Arabic yeh at the
    // end of the stored title.
    QTest::newRow("underscore one letter") << QStringLiteral("عل_") << QStringList { QStringLiteral("علي") };
    QTest::newRow("underscore on a folded spelling")
        << QStringLiteral("كت_ب") << QStringList { QStringLiteral("کتاب") };
    // No letter lies between ی and ش, only the non-joiner, so the underscore has to stand for it.
    // Plain searches may ignore the non-joiner, but a search with wildcards must still be able to
    // match it as a character.
    QTest::newRow("underscore over a non-joiner")
        << QStringLiteral("می_شود") << QStringList { QStringLiteral("می\u200Cشود") };
    QTest::newRow("ASCII case ignored") << QStringLiteral("rEPORT") << QStringList { QStringLiteral("Report ۲") };
    QTest::newRow("digits of another script")
        << QStringLiteral("report 2") << QStringList { QStringLiteral("Report ۲") };
    // Folding makes spellings equal, not words: the alef in the typed text has no counterpart in
    // "علي", so nothing is found.
    QTest::newRow("no match") << QStringLiteral("عالی") << QStringList();
}

void TestStore::search_keeps_wildcards_and_case()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);

    // Titles are inserted in this order, so a later title comes earlier in the expected lists.
    QVERIFY(create_database());
    for (const QString& title : { QStringLiteral("نامه"), QStringLiteral("علي"), QStringLiteral("کتاب"),
             QStringLiteral("می\u200Cشود"), QStringLiteral("Report ۲") })
        QVERIFY(insert_task({ { QStringLiteral("title"), title } }) > 0);
    // "Report ۲" also holds a description ending in "ه"; "نامه" is found through its title.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET description = 'نوشته' WHERE title = 'Report ۲'")));

    const Result<std::vector<TaskRow>> rows = search_tasks(typed, FILTER_ALL);
    QVERIFY(rows.ok());
    QStringList titles;
    for (const TaskRow& row : *rows)
        titles << row.title;
    QCOMPARE(titles, expected);
}

void TestStore::search_ids_match_the_search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");

    QTest::newRow("everything") << QString() << FILTER_ALL;
    QTest::newRow("open only") << QString() << STATUS_OPEN;
    QTest::newRow("text") << QStringLiteral("كار") << FILTER_ALL;
    // Both conditions must hold. Titles with "کار 1" are those numbered 1 and 10 to 19, and the
    // finished ones among them are 12, 15 and 18, so the expected ids are 18, 15, 12.
    QTest::newRow("text and status") << QStringLiteral("کار 1") << STATUS_DONE;
}

void TestStore::search_ids_match_the_search()
{
    QFETCH(QString, text);
    QFETCH(QString, status);

    QVERIFY(create_database());
    // Every third task is done, which gives 10 finished and 20 open ones, enough for each status
    // to leave something out.
    for (int i = 1; i <= 30; ++i)
        QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار %1").arg(i) },
                    { QStringLiteral("status"), i % 3 == 0 ? STATUS_DONE : STATUS_OPEN } })
            == i);
    const Result<std::vector<TaskRow>> rows = search_tasks(text, status);
    QVERIFY(rows.ok());
    // Two empty lists would also be equal, so the comparison below means something only if there
    // are hits.
    QVERIFY(!rows->empty());
    std::vector<qint64> expected;
    for (const TaskRow& row : *rows)
        expected.push_back(row.id);
    // Sorted when read backwards means that the ids fall from first to last, newest first.
    QVERIFY(std::is_sorted(expected.rbegin(), expected.rend()));

    // The 999 must be gone afterwards: the search replaces what the vector held and does not add
    // to it.
    std::vector<qint64> ids { 999 };
    std::atomic<bool> cancelled { false };
    QVERIFY(search_task_ids(text, status, &ids, &cancelled).ok());
    QCOMPARE(ids, expected);
}

void TestStore::cancelled_search_stops()
{
    QVERIFY(create_database());
    QVERIFY(insert_task({ { QStringLiteral("title"), QStringLiteral("کار") } }) == 1);
    // The flag is up before the search begins. The outcome must be neither ok nor failed, so that
    // a caller does not show a cancelled search as an error or use its result, and the 7 already
    // in the vector must be cleared.
    std::atomic<bool> cancelled { true };
    std::vector<qint64> ids { 7 };
    const Result<void> result = search_task_ids(QString(), FILTER_ALL, &ids, &cancelled);
    QVERIFY(result.cancelled());
    QVERIFY(!result.ok() && !result.failed());
    QVERIFY(ids.empty());
    QVERIFY(write_lock_is_free());
}

// A flag raised while a statement runs stops it within a few rows, not at its end.
void TestStore::cancelled_statement_stops_mid_way()
{
    QVERIFY(create_database());
    std::atomic<bool> cancelled { false };
    // The flag is raised from the callback for the first row, so the test needs no second thread
    // and no waiting. The statement could deliver a million rows; fewer than 1,000 shows that it
    // was stopped on the way. A few may still arrive after the flag, which is why the limit is not
    // 1.
    int seen = 0;
    bool ok = true;
    bool stopped = false;
    {
        DbSession session(DbSession::Mode::Read);
        session.set_cancellation(&cancelled);
        ok = session.query(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                          "WHERE i < 1000000) SELECT i FROM n"),
            {}, [&](const DbRow&) {
                ++seen;
                cancelled = true;
            });
        // Asked while the session still exists; a false return from query alone would not tell a
        // cancellation from a failure.
        stopped = session.cancelled();
    }
    QVERIFY(!ok);
    QVERIFY(stopped);
    QVERIFY2(seen < 1000, qPrintable(QString::number(seen)));
}

void TestStore::cancelled_wildcard_search_ends_data()
{
    QTest::addColumn<QString>("typed");
    // 24,000 letters that match at every place of a 10 MB description of the same letter, and only
    // then fail: read again from each place, about a hundred billion characters, many minutes of
    // work in one call whether LIKE or our matcher does it.
    const QString run = QString(24000, QChar(u'ا'));
    // At each place the run fits, the underscore takes one more letter, and then ب is missing. In
    // the other row ب is missing right after the run.
    QTest::newRow("a long run and _") << run + QStringLiteral("_ب");
    QTest::newRow("a long run and %") << run + QStringLiteral("ب%");
}

// A search holding "%" or "_" that would read one description for minutes ends as soon as it is
// cancelled, though no progress handler runs while one call reads one text.
void TestStore::cancelled_wildcard_search_ends()
{
    QFETCH(QString, typed);
    QVERIFY(create_database());
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title, description) "
                                    "VALUES ('huge', replace(hex(zeroblob(5000000)), '00', 'ا'))")));

    // All that the worker writes to is declared before the thread, and so outlives it when the
    // test returns.
    std::atomic<bool> cancelled { false };
    std::atomic<bool> done { false };
    Result<void> result;
    std::vector<qint64> ids { 7 };
    // done is set after the result is assigned. Once the test sees it true, it may read result and
    // ids although the thread has not been joined yet.
    std::thread worker([&] {
        result = search_task_ids(typed, FILTER_ALL, &ids, &cancelled);
        done = true;
    });
    // However this test ends, the search is told to stop and waited for.
    struct Stop {
        // QVERIFY returns from the test when it fails, so cancelling and joining cannot wait for
        // the last line. This object is declared after the thread and is therefore destroyed
        // before it; a std::thread destroyed while still joinable would end the whole program.
        std::atomic<bool>& cancelled;
        std::thread& worker;
        ~Stop()
        {
            cancelled = true;
            worker.join();
        }
    } stop { cancelled, worker };

    // Waits until the worker has opened its connection, since cancelling earlier would test only a
    // search that had not begun.
    QTRY_COMPARE(DbSession::open_connections(), 1);
    // Well into the description, which a quick machine folds in a few milliseconds.
    QTest::qWait(300);
    // Guards the test's own purpose: if the search were over by now, the cancellation below would
    // prove nothing.
    QVERIFY2(!done, "the search ended by itself");
    cancelled = true;
    // The limit is generous for slow machines and still far below the minutes that the whole
    // search would take.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(result.cancelled());
    QVERIFY(ids.empty());
    // The connection must be closed by the time the search returns, and the count must be back at
    // 0.
    QCOMPARE(DbSession::open_connections(), 0);
    QVERIFY(write_lock_is_free());
}

void TestStore::task_rows_of_ids()
{
    QVERIFY(create_database());
    // More ids than one statement takes at once.
    QVERIFY(sql_exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                       "INSERT INTO tasks (title, sender, next_follow_date, status) "
                       "SELECT 'کار ' || i, CASE WHEN i % 2 THEN NULL ELSE 'علی' END, '1405/01/0' || (i % 9 + 1), "
                       "'باز' FROM n")));
    // Only task 10 has a date of completion, which the check near the end looks for by its
    // position.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET done_date = '1405/02/02', status = 'انجام شد' WHERE id = 10")));
    const Result<std::vector<TaskRow>> found = search_tasks(QString(), FILTER_ALL);
    QVERIFY(found.ok());
    // A copy, because found is const and this list is sorted and shortened below.
    std::vector<TaskRow> all = *found;
    QCOMPARE(all.size(), std::size_t(1200));

    std::vector<qint64> ids;
    for (const TaskRow& row : all)
        ids.push_back(row.id);
    // In all 1,201 ids are asked for. Two of them have no row, 5000 and the deleted 600, so 1,199
    // rows come back. Ids without a task are left out of the result and do not make the call fail.
    ids.push_back(5000); // never existed
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = 600"))); // gone since the search
    Result<std::vector<TaskRow>> result = load_task_rows(ids);
    VERIFY_STORE_OK(result);
    std::vector<TaskRow>& rows = *result;
    QCOMPARE(rows.size(), std::size_t(1199));

    // Both lists are sorted by id before they are compared, so the test asks nothing about the
    // order in which load_task_rows returns its rows. Task 600 is taken out of the expected list,
    // which then has the 1,199 entries that the loop needs to walk both lists with one index.
    auto by_id = [](const TaskRow& a, const TaskRow& b) { return a.id < b.id; };
    std::sort(rows.begin(), rows.end(), by_id);
    all.erase(std::remove_if(all.begin(), all.end(), [](const TaskRow& row) { return row.id == 600; }), all.end());
    std::sort(all.begin(), all.end(), by_id);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TaskRow& a = all[i];
        const TaskRow& b = rows[i];
        QCOMPARE(b.id, a.id);
        QCOMPARE(b.title, a.title);
        QCOMPARE(b.sender, a.sender);
        // Two QStrings compare equal when one is null and the other empty, so this is checked
        // apart. Tasks with odd numbers have a NULL sender.
        QCOMPARE(b.sender.isNull(), a.sender.isNull());
        QCOMPARE(b.next_follow_date, a.next_follow_date);
        QCOMPARE(b.status, a.status);
        QCOMPARE(b.done_date, a.done_date);
    }
    // Ids 1 to 10 all exist, so index 9 is task 10.
    QCOMPARE(rows[9].done_date, QStringLiteral("1405/02/02"));

    // An empty list of ids is a valid request that gives an empty result, not an error.
    const Result<std::vector<TaskRow>> none = load_task_rows({});
    QVERIFY(none.ok());
    QVERIFY(none->empty());
}

// Runs the tests with a QCoreApplication and no GUI; the waiting macros and qWait need its event
// handling. The generated .moc file is included at the end because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
