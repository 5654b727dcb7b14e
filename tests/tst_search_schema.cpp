/*
 * Tests the upgrade of a version 1 store to one that logs task changes for search, and the
 * hand-over between that log and the search index. Each test builds the old file through SQL, lets
 * create_database upgrade it, then writes rows with plain SQL so that the triggers, not
 * application code, must notice the change. What was logged is read back from search_changes.
 * Index answers are compared with those of search_tasks, which serves as the reference. The
 * helpers and tests share one open store, so the old file has to be made before create_database
 * runs.
 */
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "app/store/search_index.h"
#include "tests/support/store_support.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace test_support;

namespace
{

// A file as schema version 1 left it: today's two tables, a few tasks and a follow-up, the version set.
bool make_version_1_file()
{
    // The two tasks get ids 1 and 2, which the data rows below name directly. Task 2 has NULL in
    // sender and description, so a change from NULL can be tried on it. The chain stops at the
    // first statement that fails.
    return sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                   "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                   "next_follow_date TEXT, description TEXT, file_path TEXT, "
                                   "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0, done_date TEXT)"))
        && sql_exec(QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER, "
                                   "follow_date TEXT, person TEXT, result TEXT, next_follow_date TEXT, "
                                   "status TEXT DEFAULT 'باز', FOREIGN KEY(task_id) REFERENCES tasks(id))"))
        && sql_exec(QStringLiteral("INSERT INTO tasks (title, sender, description, status) VALUES "
                                   "('نامهٔ یک', 'علی', 'شرح', 'باز'), ('دو', NULL, NULL, 'انجام شد')"))
        && sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result) "
                                   "VALUES (1, '1403/01/01', 'مریم', 'پاسخ داد')"))
        && sql_exec(QStringLiteral("PRAGMA user_version = 1"));
}

// Rowid order stands for the order of logging, so a test can tell 1 then 9 from 9 then 1. Each row
// comes back as a list of one value.
QList<QVariantList> logged()
{
    return sql_rows(QStringLiteral("SELECT task_id FROM search_changes ORDER BY rowid"));
}

// The search as the browser runs it, and whether the index answered it.
std::vector<qint64> searched_ids(const QString& typed, bool* through_index)
{
    std::vector<qint64> ids;
    // Starts as Matcher, so the index is credited only if the search itself reports it. On failure
    // the caller's flag keeps its old value and the result is -1 alone, which differs from an
    // empty result.
    SearchPath path = SearchPath::Matcher;
    if (!search_task_ids(typed, FILTER_ALL, &ids, nullptr, &path).ok())
        return { -1 };
    *through_index = path == SearchPath::Index;
    return ids;
}

// The matcher's answer: search_tasks reads every task.
std::vector<qint64> matcher_ids(const QString& typed)
{
    const Result<std::vector<TaskRow>> rows = search_tasks(typed, FILTER_ALL);
    if (!rows.ok())
        return { -1 };
    // Ids stay in the order search_tasks gave them, so comparing with searched_ids checks the
    // order of results as well as the set.
    std::vector<qint64> ids;
    for (const TaskRow& row : *rows)
        ids.push_back(row.id);
    return ids;
}

} // namespace

class TestSearchSchema final : public StoreTestCase
{
    Q_OBJECT

public:
    // Schema::None matters because make_version_1_file uses plain CREATE TABLE, which fails if the
    // tables already exist.
    TestSearchSchema()
        : StoreTestCase(Schema::None)
    {
    }

private Q_SLOTS:
    // Qt Test runs each private slot as a test. A slot with the _data suffix fills the table of
    // rows first, and its namesake then runs once for each row.
    void up_to_the_change_log_from_version_1();
    void change_log_records_what_searches_read_data();
    void change_log_records_what_searches_read();
    void log_made_again_renews_the_index_data();
    void log_made_again_renews_the_index();
};

// Up to the change log's version from a version 1 file: the change log's tables and triggers come,
// nothing logged yet, the token empty, and every row and both tables' columns as they were. A second
// start-up changes no byte.
void TestSearchSchema::up_to_the_change_log_from_version_1()
{
    QVERIFY(make_version_1_file());
    // These snapshots have to be taken before create_database, since they are what the upgraded
    // tables are held against.
    const QList<QVariantList> tasks_before = sql_rows(QStringLiteral("SELECT * FROM tasks ORDER BY id"));
    const QList<QVariantList> followups_before = sql_rows(QStringLiteral("SELECT * FROM followups ORDER BY id"));
    const QList<QVariantList> tasks_columns = sql_rows(QStringLiteral("PRAGMA table_info(tasks)"));
    const QList<QVariantList> followups_columns = sql_rows(QStringLiteral("PRAGMA table_info(followups)"));

    VERIFY_STORE_OK(create_database());

    // The upgrade doesn't stop at the change log's version: it runs on to the newest,
    // SCHEMA_VERSION.
    QCOMPARE(sql_value(QStringLiteral("PRAGMA user_version")).toInt(), SCHEMA_VERSION);
    QCOMPARE(sql_rows(QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master WHERE name LIKE 'search%' "
                                     "ORDER BY name")),
        (QList<QVariantList> {
            { QStringLiteral("table"), QStringLiteral("search_changes"), QStringLiteral("search_changes") },
            { QStringLiteral("trigger"), QStringLiteral("search_changes_delete"), QStringLiteral("tasks") },
            { QStringLiteral("trigger"), QStringLiteral("search_changes_insert"), QStringLiteral("tasks") },
            { QStringLiteral("trigger"), QStringLiteral("search_changes_update"), QStringLiteral("tasks") },
            { QStringLiteral("table"), QStringLiteral("search_index_state"), QStringLiteral("search_index_state") },
        }));
    QCOMPARE(logged(), QList<QVariantList>());
    // One row with a NULL token is expected, not an empty table: the later test sets the token
    // with an UPDATE, which needs a row to act on.
    QCOMPARE(sql_rows(QStringLiteral("SELECT token FROM search_index_state")),
        (QList<QVariantList> { { QVariant(QMetaType::fromType<QString>()) } }));
    QCOMPARE(sql_rows(QStringLiteral("SELECT * FROM tasks ORDER BY id")), tasks_before);
    QCOMPARE(sql_rows(QStringLiteral("SELECT * FROM followups ORDER BY id")), followups_before);
    QCOMPARE(sql_rows(QStringLiteral("PRAGMA table_info(tasks)")), tasks_columns);
    QCOMPARE(sql_rows(QStringLiteral("PRAGMA table_info(followups)")), followups_columns);
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

    const QByteArray migrated = read_all(DB_FILE);
    VERIFY_STORE_OK(create_database());
    QVERIFY(read_all(DB_FILE) == migrated);
}

void TestSearchSchema::change_log_records_what_searches_read_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QList<qint64>>("ids"); // logged, in order

    // Id 4, not 3: the test adds and deletes a task before this statement, and AUTOINCREMENT
    // doesn't hand out its id 3 again.
    QTest::newRow("a task added") << QStringLiteral("INSERT INTO tasks (title) VALUES ('سه')") << QList<qint64> { 4 };
    QTest::newRow("a title changed") << QStringLiteral("UPDATE tasks SET title = 'یک' WHERE id = 1")
                                     << QList<qint64> { 1 };
    // In SQL, NULL <> 'x' yields NULL rather than true, so a trigger comparing old and new that
    // way would miss this row and the next.
    QTest::newRow("a sender from NULL") << QStringLiteral("UPDATE tasks SET sender = 'رضا' WHERE id = 2")
                                        << QList<qint64> { 2 };
    QTest::newRow("a description to NULL")
        << QStringLiteral("UPDATE tasks SET description = NULL WHERE id = 1") << QList<qint64> { 1 };
    // Both tasks are updated here, yet no value differs, so the log must depend on the values and
    // not on the column being assigned.
    QTest::newRow("a title written as it was") << QStringLiteral("UPDATE tasks SET title = title") << QList<qint64> {};
    QTest::newRow("a status changed") << QStringLiteral("UPDATE tasks SET status = 'انجام شد' WHERE id = 1")
                                      << QList<qint64> { 1 };
    // Priority and the two dates really do change on both tasks, but the log is to ignore them.
    QTest::newRow("a status written as it was, dates and order") << QStringLiteral(
        "UPDATE tasks SET status = status, priority = 5, next_follow_date = '1403/02/02', "
        "done_date = '1403/02/03'") << QList<qint64> {};
    QTest::newRow("a task deleted") << QStringLiteral("DELETE FROM tasks WHERE id = 2") << QList<qint64> { 2 };
    // Both ids are needed: the old one so its entry can go, the new one so it can be found. The
    // old comes first.
    QTest::newRow("an id changed") << QStringLiteral("UPDATE tasks SET id = 9 WHERE id = 1") << QList<qint64> { 1, 9 };
    // REPLACE removes the old row and inserts a new one under the same id, but a single entry is
    // expected.
    QTest::newRow("a task replaced") << QStringLiteral("REPLACE INTO tasks (id, title) VALUES (2, 'جدید')")
                                     << QList<qint64> { 2 };
    QTest::newRow("a follow-up added") << QStringLiteral("INSERT INTO followups (task_id, person) VALUES (1, 'کسی')")
                                       << QList<qint64> {};
}

// Whatever program writes the tasks, the triggers log the ids whose searched text changed, and only those.
void TestSearchSchema::change_log_records_what_searches_read()
{
    QFETCH(QString, statement);
    QFETCH(QList<qint64>, ids);

    QVERIFY(make_version_1_file());
    VERIFY_STORE_OK(create_database());
    // No index was ever made for the file: nothing is logged.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = title || ' '")));
    // With the update above, this insert and delete try all three triggers while the token is
    // still NULL.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('بی نمایه')")));
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE title = 'بی نمایه'")));
    QCOMPARE(logged(), QList<QVariantList>());
    // An index tied to it: the token the index writes.
    QVERIFY(sql_exec(QStringLiteral("UPDATE search_index_state SET token = 42")));
    QVERIFY(sql_exec(statement));
    // Built in the shape logged() returns, one single-value list per id.
    QList<QVariantList> expected;
    for (qint64 id : ids)
        expected << QVariantList { id };
    QCOMPARE(logged(), expected);
}

void TestSearchSchema::log_made_again_renews_the_index_data()
{
    QTest::addColumn<QString>("dropped"); // what the other tool took away
    QTest::addColumn<QString>("written"); // what it wrote meanwhile
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("found"); // by the matcher after the write

    QTest::newRow("titles changed") << "TRIGGER search_changes_update"
                                    << "UPDATE tasks SET title = 'پرونده تازه' WHERE id IN (3, 4, 5)"
                                    << "پرونده" << 3;
    QTest::newRow("tasks added") << "TRIGGER search_changes_insert"
                                 << "INSERT INTO tasks (title) VALUES ('پرونده یک'), ('پرونده دو'), ('پرونده سه')"
                                 << "پرونده" << 3;
    QTest::newRow("tasks deleted") << "TRIGGER search_changes_delete"
                                   << "DELETE FROM tasks WHERE id IN (3, 4, 5)"
                                   << "نامه" << 1;
}

// Another tool takes a part of the change log away, writes tasks, and sets the version back to before
// the log: the upgrade at the next start makes the part again, and the index, which missed those
// writes, is not used until it is made anew; then it answers as the matcher again.
void TestSearchSchema::log_made_again_renews_the_index()
{
    QFETCH(QString, dropped);
    QFETCH(QString, written);
    QFETCH(QString, typed);
    QFETCH(int, found);

    QVERIFY(make_version_1_file());
    // These become tasks 3, 4 and 5, the ids the data rows change or delete.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('نامه سه'), ('نامه چهار'), ('نامه پنج')")));
    VERIFY_STORE_OK(create_database());
    std::atomic<bool> cancelled { false };
    VERIFY_STORE_OK(search_index::bring_up_to_date(&cancelled, {}));
    bool through_index = false;
    // Shows that the index is in use before the log is damaged; without this, the later check that
    // it is not used would prove nothing.
    QCOMPARE(searched_ids(typed, &through_index), matcher_ids(typed));
    QVERIFY(through_index);

    // The dropped column holds both kind and name, giving for instance DROP TRIGGER
    // search_changes_update. It must go before the write, or the write would be logged.
    QVERIFY(sql_exec(QStringLiteral("DROP ") + dropped));
    QVERIFY(sql_exec(written));
    // One below the log's version makes create_database run that upgrade step again, over a file
    // that still has the other parts of the log.
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(SEARCH_CHANGE_LOG_VERSION - 1)));
    VERIFY_STORE_OK(create_database());

    const std::vector<qint64> expected = matcher_ids(typed);
    // The fixed count keeps the comparison from passing on two equally wrong answers. For the
    // deletion, four titles held the typed word and only task 1 is left, while a stale index would
    // still know 3, 4 and 5.
    QCOMPARE(int(expected.size()), found);
    QCOMPARE(searched_ids(typed, &through_index), expected);
    // The flag was true from the first search, so false here comes from this search having
    // answered without the index.
    QVERIFY(!through_index);

    VERIFY_STORE_OK(search_index::bring_up_to_date(&cancelled, {}));
    QCOMPARE(searched_ids(typed, &through_index), expected);
    QVERIFY(through_index);
}

// Supplies a main without a GUI. The moc file is included because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchSchema)
#include "tst_search_schema.moc"
