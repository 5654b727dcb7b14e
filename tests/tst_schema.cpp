// The schema's steps, each from a fixture file of the version before it.

#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "tests/support/store_support.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <climits>
#include <memory>

using namespace test_support;

namespace
{

// A version 1 file as that release left it: its two tables, a few tasks whose bytes no step may
// change, a deleted id that keeps the counter ahead.
bool write_version_1_file()
{
    const QStringList statements = {
        QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                       "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                       "next_follow_date TEXT, description TEXT, file_path TEXT, status TEXT DEFAULT 'باز', "
                       "priority INTEGER DEFAULT 0, done_date TEXT)"),
        QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER, "
                       "follow_date TEXT, person TEXT, result TEXT, next_follow_date TEXT, status TEXT DEFAULT 'باز', "
                       "FOREIGN KEY(task_id) REFERENCES tasks(id))"),
        QStringLiteral("INSERT INTO tasks (title, sender, description, priority, done_date) VALUES "
                       "('نامه\u200Cی یک', CAST(x'ff00' AS TEXT), x'0102', 'high', NULL), ('دو', 42, '', 2.5, "
                       "'1405/01/01'), ('gone', NULL, NULL, 0, NULL)"),
        QStringLiteral("DELETE FROM tasks WHERE title = 'gone'"),
        QStringLiteral("INSERT INTO followups (task_id, person, result) VALUES (1, 'علی', x'00'), (2, NULL, '')"),
        QStringLiteral("PRAGMA user_version = 1"),
    };
    for (const QString& statement : statements) {
        if (!sql_exec(statement))
            return false;
    }
    return true;
}

// Every row of a table as the file holds it: each column's storage class and bytes, in rowid order.
QStringList stored_rows(const QString& table)
{
    QStringList parts;
    for (const QVariantList& column : sql_rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        parts << QStringLiteral("typeof(%1) || ':' || hex(%1)").arg(column.value(1).toString());
    QStringList rows;
    for (const QVariantList& row : sql_rows(
             QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(parts.join(QStringLiteral(" || '|' || ")), table)))
        rows << row.value(0).toString();
    return rows;
}

QList<QVariantList> columns_of(const QString& table)
{
    // name, declared type, not null, default, primary key
    QList<QVariantList> columns;
    for (QVariantList row : sql_rows(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        row.removeFirst();
        if (row[3].isNull())
            row[3] = QVariant();
        columns << row;
    }
    return columns;
}

QVariantList typeless(const char* name)
{
    return { QString::fromLatin1(name), QString(), 0, QVariant(), 0 };
}

} // namespace

class TestSchema final : public StoreTestCase
{
    Q_OBJECT

public:
    TestSchema()
        : StoreTestCase(Schema::None)
    {
    }

private Q_SLOTS:
    void version_2_to_3_adds_the_deleted_tables();
    void version_3_file_is_left_as_it_is();
    void version_4_to_5_indexes_the_follow_ups();
    void unknown_version_is_refused_untouched_data();
    void unknown_version_is_refused_untouched();
};

// 2 → 3, and start-up goes on with the later steps: the tables of deleted tasks appear, their copied columns without a
// declared type so that they keep any value; tasks, followups and their counters keep every byte.
void TestSchema::version_2_to_3_adds_the_deleted_tables()
{
    QVERIFY(write_all(DB_FILE, QByteArray()));
    QVERIFY(write_version_1_file());
    // Version 2 as that release left it: version 1 and the repeat rules.
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE task_repeats (task_id INTEGER PRIMARY KEY, rule TEXT NOT NULL, "
                                    "first_follow_date TEXT, first_deadline TEXT)")));
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = 2")));
    const QStringList tasks = stored_rows(QStringLiteral("tasks"));
    const QStringList followups = stored_rows(QStringLiteral("followups"));
    const QList<QVariantList> task_columns = columns_of(QStringLiteral("tasks"));
    const QList<QVariantList> followup_columns = columns_of(QStringLiteral("followups"));
    const QList<QVariantList> counters
        = sql_rows(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"));

    VERIFY_STORE_OK(create_database());

    QCOMPARE(sql_value(QStringLiteral("PRAGMA user_version")).toInt(), SCHEMA_VERSION);
    QCOMPARE(stored_rows(QStringLiteral("tasks")), tasks);
    QCOMPARE(stored_rows(QStringLiteral("followups")), followups);
    QCOMPARE(columns_of(QStringLiteral("tasks")), task_columns);
    QCOMPARE(columns_of(QStringLiteral("followups")), followup_columns);
    QCOMPARE(sql_rows(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name")), counters);

    QCOMPARE(columns_of(QStringLiteral("deleted_tasks")),
        (QList<QVariantList> { { QStringLiteral("deletion"), QStringLiteral("INTEGER"), 0, QVariant(), 1 },
            { QStringLiteral("deleted_at"), QStringLiteral("TEXT"), 1, QVariant(), 0 }, typeless("id"),
            typeless("title"), typeless("task_type"), typeless("sender"), typeless("create_date"), typeless("deadline"),
            typeless("next_follow_date"), typeless("description"), typeless("file_path"), typeless("status"),
            typeless("priority"), typeless("done_date") }));
    QCOMPARE(columns_of(QStringLiteral("deleted_followups")),
        (QList<QVariantList> { { QStringLiteral("deletion"), QStringLiteral("INTEGER"), 1, QVariant(), 0 },
            typeless("id"), typeless("task_id"), typeless("follow_date"), typeless("person"), typeless("result"),
            typeless("next_follow_date"), typeless("status") }));
    QCOMPARE(columns_of(QStringLiteral("deleted_repeats")),
        (QList<QVariantList> { { QStringLiteral("deletion"), QStringLiteral("INTEGER"), 0, QVariant(), 1 },
            { QStringLiteral("rule"), QStringLiteral("TEXT"), 1, QVariant(), 0 },
            { QStringLiteral("first_follow_date"), QStringLiteral("TEXT"), 0, QVariant(), 0 },
            { QStringLiteral("first_deadline"), QStringLiteral("TEXT"), 0, QVariant(), 0 } }));
    QCOMPARE(sql_value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'deleted_tasks'")).toString(),
        QStringLiteral("CREATE TABLE deleted_tasks (deletion INTEGER PRIMARY KEY AUTOINCREMENT, deleted_at TEXT NOT "
                       "NULL, id, title, task_type, sender, create_date, deadline, next_follow_date, description, "
                       "file_path, status, priority, done_date)"));
    QCOMPARE(sql_rows(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND "
                                     "tbl_name LIKE 'deleted%'")),
        (QList<QVariantList> {
            { QStringLiteral("deleted_followups_of_deletion"), QStringLiteral("deleted_followups") } }));
    // Typeless columns keep what they are given: an integer as text, text as an integer.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO deleted_tasks (deleted_at, id, title, priority) "
                                    "VALUES ('x', 1, '42', 'high')")));
    QCOMPARE(sql_rows(QStringLiteral("SELECT typeof(title), typeof(priority) FROM deleted_tasks")),
        (QList<QVariantList> { { QStringLiteral("text"), QStringLiteral("text") } }));
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM deleted_tasks")));
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

    const QByteArray migrated = read_all(DB_FILE);
    VERIFY_STORE_OK(create_database());
    QVERIFY(read_all(DB_FILE) == migrated);
}

// A file that has the step already keeps its deleted tasks: a second start-up writes nothing.
void TestSchema::version_3_file_is_left_as_it_is()
{
    QVERIFY(write_all(DB_FILE, QByteArray()));
    QVERIFY(write_version_1_file());
    VERIFY_STORE_OK(create_database());
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO deleted_tasks (deleted_at, id, title) VALUES ('1405/01/01 "
                                    "10:00:00', 9, 'kept')")));
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO deleted_followups (deletion, id, task_id) VALUES (1, 4, 9)")));
    const QByteArray bytes = read_all(DB_FILE);
    VERIFY_STORE_OK(create_database());
    QVERIFY(read_all(DB_FILE) == bytes);
}

// 4 → 5: the follow-ups get an index by task, which the window's page read and a deletion use; no
// table's columns or bytes change.
void TestSchema::version_4_to_5_indexes_the_follow_ups()
{
    // A version 4 file: what the steps before made, without the index.
    QVERIFY(write_all(DB_FILE, QByteArray()));
    QVERIFY(write_version_1_file());
    VERIFY_STORE_OK(create_database());
    QVERIFY(sql_exec(QStringLiteral("DROP INDEX followups_of_task")));
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = 4")));
    const QList<QVariantList> tables_before = sql_rows(QStringLiteral("SELECT name, sql FROM sqlite_master "
                                                                      "WHERE type = 'table' ORDER BY name"));
    const QStringList tasks_before = stored_rows(QStringLiteral("tasks"));
    const QStringList followups_before = stored_rows(QStringLiteral("followups"));
    auto page_read_plan = [] {
        QStringList plan;
        for (const QVariantList& row :
            sql_rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT id, follow_date, person, result, next_follow_date "
                                    "FROM followups WHERE task_id = 1 AND id > 0 ORDER BY id ASC LIMIT 51")))
            plan << row.value(3).toString();
        return plan.join(QLatin1Char('\n'));
    };
    QVERIFY2(!page_read_plan().contains(QLatin1String("followups_of_task")), qPrintable(page_read_plan()));

    VERIFY_STORE_OK(create_database());
    QCOMPARE(sql_value(QStringLiteral("PRAGMA user_version")).toInt(), SCHEMA_VERSION);
    // name of the indexed column, per column of the index
    QCOMPARE(sql_rows(QStringLiteral("SELECT name FROM pragma_index_info('followups_of_task')")),
        (QList<QVariantList> { { QStringLiteral("task_id") } }));
    QVERIFY2(page_read_plan().contains(QLatin1String("USING COVERING INDEX followups_of_task"))
            || page_read_plan().contains(QLatin1String("USING INDEX followups_of_task")),
        qPrintable(page_read_plan()));
    QCOMPARE(sql_rows(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name")),
        tables_before);
    QCOMPARE(stored_rows(QStringLiteral("tasks")), tasks_before);
    QCOMPARE(stored_rows(QStringLiteral("followups")), followups_before);
}

void TestSchema::unknown_version_is_refused_untouched_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("says"); // how the message's Persian line begins

    const QString none_of_ours
        = QStringLiteral("شمارهٔ نسخهٔ این پایگاه داده را هیچ نسخه\u200Cای از این برنامه نمی\u200Cنویسد");
    QTest::newRow("-1, set by another tool") << -1 << none_of_ours;
    QTest::newRow("the lowest number") << INT_MIN << none_of_ours;
    QTest::newRow("the next version") << SCHEMA_VERSION + 1
                                      << QStringLiteral("این پایگاه داده را نسخهٔ تازه\u200Cتری از برنامه نوشته است");
}

// user_version is a signed number that any tool may set: only 0 to SCHEMA_VERSION are ours. Any other
// is refused in the user's words, with the number on the technical line, and nothing is written:
// not a byte, not the file's time, no journal left beside it.
void TestSchema::unknown_version_is_refused_untouched()
{
    QFETCH(int, version);
    QFETCH(QString, says);
    QVERIFY(write_all(DB_FILE, QByteArray()));
    QVERIFY(write_version_1_file());
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
    const QDateTime time(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QVERIFY(set_mtime(DB_FILE, time));
    const QByteArray bytes = read_all(DB_FILE);
    const QDir folder(APP_DATA_PATH);
    const QStringList listing = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const FileSchema schema = read_file_schema(DB_FILE);
    QVERIFY2(schema.read, qPrintable(schema.error));
    QCOMPARE(schema.version, version);
    QVERIFY(schema.unknown_version());

    const Result<void> made = create_database();
    QVERIFY(made.refused());
    const QStringList lines = made.error().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(says), qPrintable(made.error()));
    QVERIFY2(lines.last().startsWith(QStringLiteral("schema version %1").arg(version)), qPrintable(made.error()));

    QVERIFY(read_all(DB_FILE) == bytes);
    QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), time);
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), listing);
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
