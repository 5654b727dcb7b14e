// Deleted tasks kept apart: what a deletion keeps, what a restore gives back, what removing for good
// removes, and undoing a done, at the level of the store.

#include "app/backups/backup.h"
#include "app/backups/restore.h"
#include "app/export/csv_export.h"
#include "app/store/deleted_tasks.h"
#include "app/store/due_today.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "app/store/tasks.h"
#include "tests/support/store_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <limits>
#include <memory>
#include <thread>

using namespace test_support;

namespace
{

const QStringList TASK_COLUMNS = { QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("task_type"),
    QStringLiteral("sender"), QStringLiteral("create_date"), QStringLiteral("deadline"),
    QStringLiteral("next_follow_date"), QStringLiteral("description"), QStringLiteral("file_path"),
    QStringLiteral("status"), QStringLiteral("priority"), QStringLiteral("done_date") };
const QStringList FOLLOWUP_COLUMNS = { QStringLiteral("id"), QStringLiteral("task_id"), QStringLiteral("follow_date"),
    QStringLiteral("person"), QStringLiteral("result"), QStringLiteral("next_follow_date"), QStringLiteral("status") };

// Each column of each row as the file holds it: its storage class and its bytes (a real number to 17
// digits), rows in the order given.
QStringList stored_rows(const QString& table, const QStringList& columns, const QString& where_and_order)
{
    QStringList parts;
    for (const QString& column : columns)
        parts << QStringLiteral("typeof(%1) || ':' || CASE typeof(%1) WHEN 'real' THEN printf('%!.17g', %1) "
                                "ELSE hex(%1) END")
                     .arg(column);
    QStringList rows;
    for (const QVariantList& row :
        sql_rows(QStringLiteral("SELECT %1 FROM %2 %3")
                     .arg(parts.join(QStringLiteral(" || '|' || ")), table, where_and_order)))
        rows << row.value(0).toString();
    return rows;
}

QStringList task_rows(const QString& where = QString())
{
    return stored_rows(QStringLiteral("tasks"), TASK_COLUMNS, where + QStringLiteral(" ORDER BY id"));
}

QStringList followup_rows(const QString& where = QString())
{
    return stored_rows(QStringLiteral("followups"), FOLLOWUP_COLUMNS, where + QStringLiteral(" ORDER BY id"));
}

// Everything the four tables hold, the deletion stamps included.
QStringList whole_state()
{
    return task_rows() + followup_rows()
        + stored_rows(QStringLiteral("deleted_tasks"),
            QStringList { QStringLiteral("deletion"), QStringLiteral("deleted_at") } + TASK_COLUMNS,
            QStringLiteral("ORDER BY deletion"))
        + stored_rows(QStringLiteral("deleted_followups"),
            QStringList { QStringLiteral("deletion") } + FOLLOWUP_COLUMNS, QStringLiteral("ORDER BY rowid"));
}

int count(const QString& table)
{
    return sql_value(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
}

// A task written as another program would write it, every column given, with two follow-ups.
qint64 insert_raw_task(const QVariantList& values, const QVariantList& followup_values)
{
    if (!sql_exec(QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                                 "next_follow_date, description, file_path, status, priority, done_date) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values))
        return 0;
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    for (int i = 0; i < 2; ++i) {
        QVariantList binds { id };
        binds << followup_values;
        if (!sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, next_follow_date, "
                                     "status) VALUES (?, ?, ?, ?, ?, ?)"),
                binds))
            return 0;
    }
    return id;
}

const QVariant NULL_TEXT(QMetaType::fromType<QString>());

// The counters of tasks and followups, which a restore must not move back or forth.
const QString COUNTERS
    = QStringLiteral("SELECT name, seq FROM sqlite_sequence WHERE name IN ('tasks', 'followups') ORDER BY name");

} // namespace

class TestDeletedTasks final : public StoreTestCase
{
    Q_OBJECT

public:
    TestDeletedTasks()
        : StoreTestCase(Schema::Today)
    {
    }

private Q_SLOTS:
    void delete_then_restore_gives_the_same_bytes_data();
    void delete_then_restore_gives_the_same_bytes();
    void deleted_task_leaves_every_read();
    void restore_under_a_taken_id_data();
    void restore_under_a_taken_id();
    void the_same_id_deleted_twice();
    void missing_task_or_deletion();
    void deletions_are_listed_newest_first();
    void purge_one_and_all();
    void failed_delete_keeps_the_task_whole();
    void undo_done_puts_back_what_was_stored_data();
    void undo_done_puts_back_what_was_stored();
    void undo_done_of_a_changed_or_gone_task();
    void undo_done_removes_the_task_the_mark_made();
    void deleted_tasks_stay_out_of_the_export_and_the_reminder();
    void restored_backup_keeps_its_deleted_tasks();
    void killed_operation_loses_nothing_data();
    void killed_operation_loses_nothing();
};

void TestDeletedTasks::delete_then_restore_gives_the_same_bytes_data()
{
    // The values of the eleven written columns, and of a follow-up's follow_date .. status.
    QTest::addColumn<QVariantList>("task");
    QTest::addColumn<QVariantList>("followup");
    // tasks and followups as another program may have made them, their columns without a type.
    QTest::addColumn<bool>("typeless");

    QTest::newRow("plain Persian texts") << QVariantList { QStringLiteral("نامهٔ اداره\u200Cی ثبت"),
        QStringLiteral("نامه"), QStringLiteral("آقای رضایی"), QStringLiteral("1405/01/01"),
        QStringLiteral("1405/02/01"), QStringLiteral("1405/01/10"), QStringLiteral("سطر یک\nسطر دو"),
        QStringLiteral("/tmp/پیوست.pdf"), QStringLiteral("باز"), 3, NULL_TEXT }
                                         << QVariantList { QStringLiteral("1405/01/02"), QStringLiteral("علی"),
                                                QStringLiteral("پاسخ داد"), QStringLiteral("1405/01/10"),
                                                QStringLiteral("باز") }
                                         << false;
    QTest::newRow("NULLs wherever allowed")
        << QVariantList { QStringLiteral("t"), NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT,
               NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT }
        << QVariantList { NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT } << false;
    QTest::newRow("BLOBs, a NUL and empty texts")
        << QVariantList { QByteArray("\x00\xff\x01", 3), QByteArray(), QStringLiteral(""),
               QString(QStringLiteral("a\0b")), QByteArray("\xfe", 1), QStringLiteral(""), QByteArray(70000, 'x'),
               QStringLiteral(""), QByteArray("\x80", 1), QByteArray("\x05", 1), QByteArray("done", 4) }
        << QVariantList { QByteArray("\x01\x02", 2), QStringLiteral(""), QByteArray(), NULL_TEXT,
               QByteArray("\xff", 1) }
        << false;
    // Numbers where text was meant, and text where a number was: the column's affinity had its say when
    // the row was written, and nothing of ours says it again.
    QTest::newRow("numbers and text in the wrong columns")
        << QVariantList { 42, 2.5, -7, 1e300, QStringLiteral("0012"), 14050101, 3.0, 0,
               std::numeric_limits<qint64>::max(), QStringLiteral("high"), 1405 }
        << QVariantList { 1405, 0.1, QStringLiteral("12"), -1, 7 } << false;
    QTest::newRow("a real number in priority")
        << QVariantList { QStringLiteral("r"), QStringLiteral("سایر"), NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT,
               NULL_TEXT, NULL_TEXT, QStringLiteral("باز"), 0.30000000000000004, NULL_TEXT }
        << QVariantList { NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT, NULL_TEXT } << false;
    // Affinity is the table's: in a typeless column a number stays a number wherever it is.
    QTest::newRow("typeless tables: an integer title, text in priority")
        << QVariantList { 42, 7, 2.5, QByteArray("\x00", 1), 14050101, QStringLiteral("12"), -1, NULL_TEXT,
               QStringLiteral("باز"), QStringLiteral("high"), 1405 }
        << QVariantList { 1405, 0.5, QStringLiteral("007"), QByteArray("\xff", 1), 3 } << true;
}

// Whatever a task and its follow-ups hold comes back byte for byte, ids included, and nothing else in
// the file changes; while deleted, the task is in no read of tasks or followups.
void TestDeletedTasks::delete_then_restore_gives_the_same_bytes()
{
    QFETCH(QVariantList, task);
    QFETCH(QVariantList, followup);
    QFETCH(bool, typeless);
    if (typeless) {
        QVERIFY(sql_exec(QStringLiteral("DROP TABLE followups")));
        QVERIFY(sql_exec(QStringLiteral("DROP TABLE tasks")));
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title NOT NULL, "
                                        "task_type, sender, create_date, deadline, next_follow_date, description, "
                                        "file_path, status, priority, done_date)")));
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id, "
                                        "follow_date, person, result, next_follow_date, status)")));
    }
    const qint64 before_it = insert_task({ { QStringLiteral("title"), QStringLiteral("before") } });
    const qint64 id = insert_raw_task(task, followup);
    QVERIFY(id > 0);
    // Invalid UTF-8 in a text column, which no QString can carry: written by SQL.
    QVERIFY(sql_exec(QStringLiteral("UPDATE followups SET person = CAST(x'c3289fff' AS TEXT) WHERE task_id = ? "
                                    "AND id = (SELECT min(id) FROM followups WHERE task_id = ?)"),
        { id, id }));
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET sender = CAST(x'e28228ffd8' AS TEXT) WHERE id = ? "
                                    "AND typeof(sender) = 'null'"),
        { id }));
    const qint64 after_it = insert_task({ { QStringLiteral("title"), QStringLiteral("after") } });
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id, person) VALUES (?, 'other')"), { after_it }));

    const QStringList tasks_before = task_rows();
    const QStringList followups_before = followup_rows();
    const QList<QVariantList> counters_before = sql_rows(COUNTERS);

    const Result<qint64> deletion = delete_task(id, QStringLiteral("1405/01/05 10:20:30"));
    VERIFY_STORE_OK(deletion);
    QCOMPARE(task_rows(QStringLiteral("WHERE id = %1").arg(id)), QStringList());
    QCOMPARE(followup_rows(QStringLiteral("WHERE task_id = %1").arg(id)), QStringList());
    QCOMPARE(count(QStringLiteral("tasks")), 2);
    QCOMPARE(count(QStringLiteral("followups")), 1);
    QCOMPARE(sql_rows(QStringLiteral("SELECT deletion, deleted_at, id FROM deleted_tasks")),
        (QList<QVariantList> { { *deletion, QStringLiteral("1405/01/05 10:20:30"), id } }));
    QCOMPARE(
        sql_value(QStringLiteral("SELECT count(*) FROM deleted_followups WHERE deletion = ?"), { *deletion }).toInt(),
        2);

    const Result<RestoredTask> restored = restore_deleted_task(*deletion);
    VERIFY_STORE_OK(restored);
    QCOMPARE(restored->task_id, id);
    QVERIFY(!restored->new_id);
    QCOMPARE(task_rows(), tasks_before);
    QCOMPARE(followup_rows(), followups_before);
    QCOMPARE(sql_rows(COUNTERS), counters_before);
    QCOMPARE(count(QStringLiteral("deleted_tasks")), 0);
    QCOMPARE(count(QStringLiteral("deleted_followups")), 0);
    QVERIFY(before_it < id && id < after_it);
}

// A deleted task is gone from every read of the program: the lists, the search, the counts.
void TestDeletedTasks::deleted_task_leaves_every_read()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("رفتنی") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") } });
    VERIFY_STORE_OK(delete_task(id));
    const Result<std::vector<TaskRow>> rows = load_agenda(QStringLiteral("1405/01/01"));
    VERIFY_STORE_OK(rows);
    QVERIFY(rows->empty());
    const Result<AgendaCounts> counts = count_agenda(QStringLiteral("1405/01/02"));
    VERIFY_STORE_OK(counts);
    QCOMPARE(counts->overdue, qint64(0));
    QVERIFY(load_task(id).missing());
    // The stamp is today's Jalali date and a time of day.
    const QString stamp = sql_value(QStringLiteral("SELECT deleted_at FROM deleted_tasks")).toString();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^1[34]\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(stamp).hasMatch(),
        qPrintable(stamp));
}

void TestDeletedTasks::restore_under_a_taken_id_data()
{
    QTest::addColumn<bool>("followup_id_taken");
    QTest::newRow("the task's id taken") << false;
    QTest::newRow("the task's id and a follow-up's id taken") << true;
}

// Another program inserted a task under our deleted task's id (and maybe a follow-up under one of its
// follow-ups' ids): both stay, ours under a new id with its follow-ups, and the other is untouched.
void TestDeletedTasks::restore_under_a_taken_id()
{
    QFETCH(bool, followup_id_taken);
    const qint64 id
        = insert_raw_task({ QStringLiteral("ours"), QStringLiteral("نامه"), QStringLiteral("علی"), NULL_TEXT, NULL_TEXT,
                              NULL_TEXT, QByteArray("\x01", 1), NULL_TEXT, QStringLiteral("باز"), 5, NULL_TEXT },
            { QStringLiteral("1405/01/02"), QStringLiteral("رضا"), QStringLiteral("نتیجه"), NULL_TEXT, NULL_TEXT });
    const QList<QVariantList> followup_ids = sql_rows(QStringLiteral("SELECT id FROM followups ORDER BY id"));
    const QStringList ours = task_rows();
    const Result<qint64> deletion = delete_task(id);
    VERIFY_STORE_OK(deletion);
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (id, title) VALUES (?, 'theirs')"), { id }));
    const qint64 taken_followup = followup_ids.first().first().toLongLong();
    if (followup_id_taken)
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (id, task_id, person) VALUES (?, ?, 'theirs')"),
            { taken_followup, id }));
    const QStringList theirs = task_rows();
    const QStringList their_followups = followup_rows();

    const Result<RestoredTask> restored = restore_deleted_task(*deletion);
    VERIFY_STORE_OK(restored);
    QVERIFY(restored->new_id);
    QVERIFY(restored->task_id > id);
    QCOMPARE(task_rows(QStringLiteral("WHERE id = %1").arg(id)), theirs);
    QCOMPARE(followup_rows(QStringLiteral("WHERE task_id = %1").arg(id)), their_followups);
    // Ours, whole, under the new id: every column but the id as it was.
    QStringList expected = ours;
    expected[0] = expected[0]
                      .section(QLatin1Char('|'), 1)
                      .prepend(QStringLiteral("integer:%1|")
                                   .arg(QString::fromLatin1(QByteArray::number(restored->task_id).toHex().toUpper())));
    QCOMPARE(task_rows(QStringLiteral("WHERE id = %1").arg(restored->task_id)), expected);
    // The follow-ups under the new task id; the one whose id was taken under a new one, past every other.
    const QList<QVariantList> moved = sql_rows(
        QStringLiteral("SELECT id, person FROM followups WHERE task_id = ? ORDER BY id"), { restored->task_id });
    QCOMPARE(moved.size(), 2);
    QCOMPARE(moved[0][1].toString(), QStringLiteral("رضا"));
    QCOMPARE(moved[1][1].toString(), QStringLiteral("رضا"));
    if (followup_id_taken) {
        QCOMPARE(moved[0][0].toLongLong(), followup_ids[1].first().toLongLong());
        QVERIFY(moved[1][0].toLongLong() > followup_ids[1].first().toLongLong());
    } else {
        QCOMPARE(moved[0][0].toLongLong(), taken_followup);
        QCOMPARE(moved[1][0].toLongLong(), followup_ids[1].first().toLongLong());
    }
    QCOMPARE(count(QStringLiteral("deleted_tasks")), 0);
}

// Deleted, taken by another program's task, deleted again: two deletions of one id, each restorable.
void TestDeletedTasks::the_same_id_deleted_twice()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("first") } });
    const Result<qint64> first = delete_task(id);
    VERIFY_STORE_OK(first);
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (id, title) VALUES (?, 'second')"), { id }));
    const Result<qint64> second = delete_task(id);
    VERIFY_STORE_OK(second);
    QVERIFY(*second > *first);
    const Result<RestoredTask> back_first = restore_deleted_task(*first);
    VERIFY_STORE_OK(back_first);
    QCOMPARE(back_first->task_id, id);
    const Result<RestoredTask> back_second = restore_deleted_task(*second);
    VERIFY_STORE_OK(back_second);
    QVERIFY(back_second->new_id);
    QCOMPARE(
        sql_value(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), { id }).toString(), QStringLiteral("first"));
    QCOMPARE(sql_value(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), { back_second->task_id }).toString(),
        QStringLiteral("second"));
}

void TestDeletedTasks::missing_task_or_deletion()
{
    QVERIFY(delete_task(77).missing());
    QCOMPARE(count(QStringLiteral("deleted_tasks")), 0);
    QVERIFY(restore_deleted_task(77).missing());
    QVERIFY(undo_delete(77).missing());
    QVERIFY(purge_deleted_task(77).missing());
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("x") } });
    const Result<qint64> deletion = delete_task(id);
    VERIFY_STORE_OK(deletion);
    VERIFY_STORE_OK(undo_delete(*deletion));
    QVERIFY(undo_delete(*deletion).missing());
    QCOMPARE(count(QStringLiteral("tasks")), 1);
}

void TestDeletedTasks::deletions_are_listed_newest_first()
{
    std::vector<qint64> expected;
    for (const char* title : { "a", "b", "c" }) {
        const qint64 id = insert_task({ { QStringLiteral("title"), QString::fromLatin1(title) },
            { QStringLiteral("task_type"), QStringLiteral("تماس") },
            { QStringLiteral("sender"), QStringLiteral("مریم") } });
        // The stamps go backwards, as after the clock was set back: the order is the deletions'.
        const Result<qint64> deletion
            = delete_task(id, QStringLiteral("1405/01/0%1 10:00:00").arg(4 - expected.size()));
        VERIFY_STORE_OK(deletion);
        expected.insert(expected.begin(), *deletion);
    }
    const Result<std::vector<qint64>> listed = list_deletions();
    VERIFY_STORE_OK(listed);
    QCOMPARE(*listed, expected);
    const Result<std::vector<DeletedTaskRow>> rows = load_deleted_rows({ expected[0], 999 });
    VERIFY_STORE_OK(rows);
    QCOMPARE(rows->size(), size_t(1));
    QCOMPARE(rows->front().title, QStringLiteral("c"));
    QCOMPARE(rows->front().task_type, QStringLiteral("تماس"));
    QCOMPARE(rows->front().sender, QStringLiteral("مریم"));
    QCOMPARE(rows->front().deleted_at, QStringLiteral("1405/01/02 10:00:00"));
    std::atomic<bool> cancelled { true };
    QVERIFY(list_deletions(&cancelled).cancelled());
}

// One removed for good takes its follow-ups with it; emptying takes every deletion up to the last one
// listed, and none made after the list was read.
void TestDeletedTasks::purge_one_and_all()
{
    std::vector<qint64> deletions;
    for (int i = 0; i < 4; ++i) {
        const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t%1").arg(i) } });
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id) VALUES (?)"), { id }));
        const Result<qint64> deletion = delete_task(id);
        VERIFY_STORE_OK(deletion);
        deletions.push_back(*deletion);
    }
    VERIFY_STORE_OK(purge_deleted_task(deletions[1]));
    QCOMPARE(count(QStringLiteral("deleted_tasks")), 3);
    QCOMPARE(count(QStringLiteral("deleted_followups")), 3);
    const Result<qint64> purged = purge_deleted_tasks(deletions[2]);
    VERIFY_STORE_OK(purged);
    QCOMPARE(*purged, qint64(2));
    QCOMPARE(
        sql_rows(QStringLiteral("SELECT deletion FROM deleted_tasks")), (QList<QVariantList> { { deletions[3] } }));
    QCOMPARE(count(QStringLiteral("deleted_followups")), 1);
    QCOMPARE(count(QStringLiteral("tasks")), 0);
    QCOMPARE(count(QStringLiteral("followups")), 0);
}

// A statement refused half-way leaves the task whole where it was, and nothing among the deleted.
void TestDeletedTasks::failed_delete_keeps_the_task_whole()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("guarded") } });
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id) VALUES (?)"), { id }));
    QVERIFY(sql_exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QStringList before = whole_state();
    const Result<qint64> deletion = delete_task(id);
    QVERIFY(deletion.failed());
    QCOMPARE(deletion.error(), QStringLiteral("refused"));
    QCOMPARE(whole_state(), before);
    QVERIFY(sql_exec(QStringLiteral("DROP TRIGGER refuse")));
    const Result<qint64> kept = delete_task(id);
    VERIFY_STORE_OK(kept);
    QVERIFY(sql_exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON followups BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QStringList deleted = whole_state();
    QVERIFY(restore_deleted_task(*kept).failed());
    QCOMPARE(whole_state(), deleted);
}

void TestDeletedTasks::undo_done_puts_back_what_was_stored_data()
{
    // status, done_date, next_follow_date as SQL literals
    QTest::addColumn<QString>("before");
    QTest::newRow("an open task") << "'باز', NULL, '1405/01/10'";
    QTest::newRow("NULL everywhere") << "NULL, NULL, NULL";
    QTest::newRow("empty texts") << "'', '', ''";
    QTest::newRow("bytes that are not UTF-8") << "CAST(x'c328' AS TEXT), CAST(x'ff00fe' AS TEXT), CAST(x'80' AS TEXT)";
    QTest::newRow("BLOBs") << "x'0001', x'', x'ff'";
    QTest::newRow("numbers") << "7, 2.5, -1";
    QTest::newRow("already done on another day") << "'انجام شد', '1404/12/29', ''";
}

void TestDeletedTasks::undo_done_puts_back_what_was_stored()
{
    QFETCH(QString, before);
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    QVERIFY(sql_exec(
        QStringLiteral("UPDATE tasks SET (status, done_date, next_follow_date) = (%1) WHERE id = ?").arg(before),
        { id }));
    const QStringList stored = task_rows();
    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/01/05"));
    VERIFY_STORE_OK(mark);
    QCOMPARE(mark->task_id, id);
    QCOMPARE(mark->created_task_id, qint64(0));
    QCOMPARE(sql_rows(QStringLiteral("SELECT status, done_date, next_follow_date FROM tasks")),
        (QList<QVariantList> { { STATUS_DONE, QStringLiteral("1405/01/05"), QStringLiteral("") } }));
    VERIFY_STORE_OK(undo_done(*mark));
    QCOMPARE(task_rows(), stored);
}

void TestDeletedTasks::undo_done_of_a_changed_or_gone_task()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/01/05"));
    VERIFY_STORE_OK(mark);
    // A follow-up since the mark: the undo would wipe it out, so it is refused with nothing written.
    VERIFY_STORE_OK(add_followup(id,
        FollowUpRecord {
            QStringLiteral("1405/01/06"), QStringLiteral("علی"), QStringLiteral("r"), QStringLiteral("1405/01/20") }));
    const QStringList changed = task_rows();
    const Result<void> refused = undo_done(*mark);
    QVERIFY(refused.refused());
    QVERIFY(refused.error().contains(QStringLiteral("تغییر کرده است")));
    QCOMPARE(task_rows(), changed);
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks")));
    QVERIFY(undo_done(*mark).missing());
}

// A mark that made a task (the next one of a repeating task) is undone with that task removed for good,
// while it is as the mark made it: it is then nothing of the user's, and is not kept among the deleted.
void TestDeletedTasks::undo_done_removes_the_task_the_mark_made()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/05") } });
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO task_repeats (task_id, rule) VALUES (?, 'daily')"), { id }));
    const QStringList stored = task_rows();
    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/01/05"));
    VERIFY_STORE_OK(mark);
    QVERIFY(mark->created_task_id != 0);
    QCOMPARE(count(QStringLiteral("tasks")), 2);
    VERIFY_STORE_OK(undo_done(*mark));
    QCOMPARE(task_rows(), stored);
    QCOMPARE(count(QStringLiteral("followups")), 0);
    QCOMPARE(count(QStringLiteral("deleted_tasks")), 0);
}

// The export and the reminder read tasks alone: a deleted task is in neither.
void TestDeletedTasks::deleted_tasks_stay_out_of_the_export_and_the_reminder()
{
    const QString day = QStringLiteral("1405/01/10");
    insert_task(
        { { QStringLiteral("title"), QStringLiteral("kept task") }, { QStringLiteral("next_follow_date"), day } });
    const qint64 gone = insert_task({ { QStringLiteral("title"), QStringLiteral("deleted task") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") } });
    VERIFY_STORE_OK(delete_task(gone));

    const QString path = data->root() + QStringLiteral("/out.csv");
    VERIFY_STORE_OK(export_tasks_csv(QString(), FILTER_ALL, path));
    const QByteArray csv = read_all(path);
    QVERIFY(csv.contains("kept task"));
    QVERIFY(!csv.contains("deleted task"));

    const Result<DueCounts> counts = count_due(day, LockWait::Usual, nullptr, DbSession::Mode::Untouched);
    VERIFY_STORE_OK(counts);
    QCOMPARE(counts->today, qint64(1));
    QCOMPARE(counts->overdue, qint64(0));
}

// A backup holds the deleted tasks of its moment, and restoring it brings them back as they were, while
// the tasks deleted since are gone with the rest of the later data.
void TestDeletedTasks::restored_backup_keeps_its_deleted_tasks()
{
    const qint64 first = insert_task({ { QStringLiteral("title"), QStringLiteral("first") } });
    const qint64 second = insert_task({ { QStringLiteral("title"), QStringLiteral("second") } });
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id, result) VALUES (?, x'ff')"), { first }));
    VERIFY_STORE_OK(delete_task(first, QStringLiteral("1405/01/05 10:20:30")));
    const QStringList in_backup = whole_state();
    const Result<QString> copy = take_backup_copy();
    VERIFY_STORE_OK(copy);

    const Result<std::vector<qint64>> deletions = list_deletions();
    VERIFY_STORE_OK(deletions);
    VERIFY_STORE_OK(restore_deleted_task(deletions->front()));
    VERIFY_STORE_OK(delete_task(second));
    QVERIFY(whole_state() != in_backup);

    const RestoreResult restored = restore_backup(*copy);
    VERIFY_STORE_OK(restored.outcome);
    QCOMPARE(whole_state(), in_backup);
}

void TestDeletedTasks::killed_operation_loses_nothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("delete") << "delete";
    QTest::newRow("restore") << "restore";
    QTest::newRow("empty") << "empty";
}

// SIGKILL at moments spread over one operation on a slow disk: every time the file passes its integrity
// check and holds either everything as before or everything as after, never a task half moved.
void TestDeletedTasks::killed_operation_loses_nothing()
{
#if !defined(Q_OS_UNIX)
    QSKIP("kills the helper with SIGKILL");
#else
    QFETCH(QString, operation);
    const QString slow_io_us = QStringLiteral("3000");
    // Three tasks of twenty follow-ups each; the second is the one the operation moves, and for a restore
    // or an emptying it and the third are among the deleted first.
    for (int t = 0; t < 3; ++t) {
        const qint64 id = insert_raw_task(
            { QStringLiteral("task %1").arg(t), QByteArray("\xff\x00", 2), 7, NULL_TEXT, NULL_TEXT, NULL_TEXT,
                QString(3000, QChar(u'ب')), NULL_TEXT, QStringLiteral("باز"), 2.5, NULL_TEXT },
            { QStringLiteral("1405/01/02"), QStringLiteral("رضا"), QString(500, QChar(u'پ')), NULL_TEXT, NULL_TEXT });
        for (int f = 0; f < 18; ++f)
            QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id, person) VALUES (?, ?)"), { id, f }));
    }
    qint64 number = 2;
    if (operation != QLatin1String("delete")) {
        const Result<qint64> second = delete_task(2, QStringLiteral("1405/01/04 09:00:00"));
        VERIFY_STORE_OK(second);
        VERIFY_STORE_OK(delete_task(3, QStringLiteral("1405/01/04 09:00:01")));
        number = operation == QLatin1String("restore") ? *second : 0;
    }
    const QStringList before = whole_state();
    const QByteArray before_bytes = read_all(DB_FILE);

    auto reset = [&] {
        QFile::remove(DB_FILE + QStringLiteral("-journal"));
        QVERIFY(write_all(DB_FILE, before_bytes));
    };
    auto start_helper = [&](QProcess* helper) {
        helper->start(QStringLiteral(DELETED_HELPER), { operation, QString::number(number), slow_io_us });
        QVERIFY(helper->waitForStarted());
        QVERIFY2(helper->waitForReadyRead(30000), "the helper never became ready");
    };

    QStringList after;
    qint64 whole_ns = 0;
    {
        QProcess helper;
        start_helper(&helper);
        QElapsedTimer took;
        took.start();
        QVERIFY(helper.waitForFinished(60000));
        whole_ns = took.nsecsElapsed();
        QCOMPARE(helper.exitCode(), 0);
        after = whole_state();
        QVERIFY(after != before);
    }

    constexpr int KILLS = 24;
    int before_seen = 0;
    int after_seen = 0;
    for (int i = 0; i < KILLS; ++i) {
        reset();
        QProcess helper;
        start_helper(&helper);
        std::this_thread::sleep_for(std::chrono::nanoseconds(whole_ns * i / (KILLS - 4)));
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
        // A journal left behind is rolled back by this first read.
        QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const QStringList seen = whole_state();
        QVERIFY2(seen == before || seen == after, qPrintable(QStringLiteral("kill %1: neither whole").arg(i)));
        ++(seen == before ? before_seen : after_seen);
    }
    qInfo("%s killed %d times over %.0f ms: before %d, after %d", qPrintable(operation), KILLS, double(whole_ns) / 1e6,
        before_seen, after_seen);
#endif
}

QTEST_GUILESS_MAIN(TestDeletedTasks)
#include "tst_deleted_tasks.moc"
