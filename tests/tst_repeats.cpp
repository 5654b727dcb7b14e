// Repeating tasks in the store: the rule kept beside the task, and marking an occurrence done making
// the next one on the Jalali calendar.

#include "app/store/deleted_tasks.h"
#include "app/store/paths.h"
#include "app/store/repeats.h"
#include "app/store/schema.h"
#include "app/store/search.h"
#include "app/store/tasks.h"
#include "tests/support/store_support.h"

#include <QTest>

#include <memory>

using namespace test_support;
using Repeat = JalaliDate::Repeat;

Q_DECLARE_METATYPE(JalaliDate::Repeat)

namespace
{

const QString OPEN = QStringLiteral("باز");
const QString DONE = QStringLiteral("انجام شد");

// The stored rule of a task: its word and first dates; empty when it has none.
QVariantList rule_row(qint64 id)
{
    const QList<QVariantList> rows = sql_rows(
        QStringLiteral("SELECT rule, first_follow_date, first_deadline FROM task_repeats WHERE task_id = ?"), { id });
    return rows.isEmpty() ? QVariantList() : rows.first();
}

qint64 task_count()
{
    return sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toLongLong();
}

// A whole task row as stored, with each value's type, for comparing bytes and NULLs.
QList<QVariantList> stored(qint64 id, const QString& columns)
{
    return sql_rows(QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(columns), { id });
}

// Every table a done, an undo or a deletion writes, row by row, each value with its type.
QList<QVariantList> everything()
{
    QList<QVariantList> rows;
    for (const char* table :
        { "tasks", "followups", "task_repeats", "deleted_tasks", "deleted_followups", "deleted_repeats" }) {
        rows << QVariantList { QString::fromLatin1(table) };
        rows << sql_rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
    }
    return rows;
}

TaskRow list_row(qint64 id)
{
    const Result<std::vector<TaskRow>> rows = load_task_rows({ id });
    return rows.ok() && rows->size() == 1 ? rows->front() : TaskRow();
}

} // namespace

class TestRepeats final : public StoreTestCase
{
    Q_OBJECT

public:
    TestRepeats()
        : StoreTestCase(Schema::Today)
    {
    }

private Q_SLOTS:
    void done_makes_the_next_occurrence_data();
    void done_makes_the_next_occurrence();
    void occurrence_copies_the_task_as_stored();
    void one_occurrence_never_touches_another();
    void undo_takes_the_occurrence_back();
    void deleted_task_keeps_its_rule();
    void rule_is_saved_changed_and_removed();
    void undo_keeps_an_occurrence_touched_since_data();
    void undo_keeps_an_occurrence_touched_since();
    void a_chain_of_dones_is_undone_one_step_at_a_time();
    void rule_left_by_a_removed_task_belongs_to_no_one_data();
    void rule_left_by_a_removed_task_belongs_to_no_one();
    void rule_of_another_release_is_left_alone_data();
    void rule_of_another_release_is_left_alone();
};

// Each occurrence is marked done on the day in `done_on`; the occurrence that follows has the next
// follow-up date and deadline of the lists, in order.
void TestRepeats::done_makes_the_next_occurrence_data()
{
    QTest::addColumn<Repeat>("rule");
    QTest::addColumn<QString>("follow");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<QStringList>("done_on");
    QTest::addColumn<QStringList>("follows");
    QTest::addColumn<QStringList>("deadlines");

    const QStringList month_ends
        = { "1406/07/30", "1406/08/30", "1406/09/30", "1406/10/30", "1406/11/30", "1406/12/29", "1407/01/31" };
    QStringList done_on_its_day = month_ends.mid(0, 6);
    done_on_its_day.prepend("1406/06/31");
    QTest::newRow("monthly of the 31st, seven times on its day")
        << Repeat::Monthly << "1406/06/31"
        << "" << done_on_its_day << month_ends << QStringList(7, QString());
    QTest::newRow("monthly, done before its day: one step")
        << Repeat::Monthly << "1406/06/31"
        << "" << QStringList { "1406/06/01" } << QStringList { "1406/07/30" } << QStringList { "" };
    QTest::newRow("daily, done long after: the first day after the done day")
        << Repeat::Daily << "1405/01/01"
        << "" << QStringList { "1405/03/10" } << QStringList { "1405/03/11" } << QStringList { "" };
    QTest::newRow("weekly, done late: the deadline moves as many weeks")
        << Repeat::Weekly << "1405/01/01"
        << "1405/01/03" << QStringList { "1405/01/20" } << QStringList { "1405/01/22" } << QStringList { "1405/01/24" };
    QTest::newRow("monthly, a deadline of the 31st keeps its day")
        << Repeat::Monthly << "1405/01/10"
        << "1405/01/31" << QStringList { "1405/03/15", "1405/06/20" } << QStringList { "1405/04/10", "1405/07/10" }
        << QStringList { "1405/04/31", "1405/07/30" };
    QTest::newRow("yearly of a leap year's 30 Esfand")
        << Repeat::Yearly << "1403/12/30"
        << "" << QStringList { "1403/12/30", "1404/12/29", "1407/01/01", "1407/12/29" }
        << QStringList { "1404/12/29", "1405/12/29", "1407/12/29", "1408/12/30" } << QStringList(4, QString());
    QTest::newRow("no follow-up date: counted from the done day, whose day it keeps")
        << Repeat::Monthly << ""
        << "" << QStringList { "1405/06/31", "1405/12/29" } << QStringList { "1405/07/30", "1406/01/31" }
        << QStringList(2, QString());
}

void TestRepeats::done_makes_the_next_occurrence()
{
    QFETCH(Repeat, rule);
    QFETCH(QString, follow);
    QFETCH(QString, deadline);
    QFETCH(QStringList, done_on);
    QFETCH(QStringList, follows);
    QFETCH(QStringList, deadlines);

    TaskRecord task;
    task.title = QStringLiteral("گزارش ماهانه");
    task.task_type = QStringLiteral("نامه");
    task.create_date = QStringLiteral("1405/01/01");
    task.next_follow_date = follow;
    task.deadline = deadline;
    task.repeat = rule;
    VERIFY_STORE_OK(save_task(task));
    qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();

    for (int i = 0; i < done_on.size(); ++i) {
        const Result<DoneMark> mark = mark_task_done(id, done_on[i]);
        VERIFY_STORE_OK(mark);
        const qint64 next = mark->created_task_id;
        QVERIFY(next > id);
        // The occurrence done is done as any task is; the rule has moved on with the new one.
        QCOMPARE(stored(id, QStringLiteral("status, done_date, next_follow_date")),
            (QList<QVariantList> { { DONE, done_on[i], QString() } }));
        QVERIFY(rule_row(id).isEmpty());
        QCOMPARE(stored(next, QStringLiteral("status, create_date, next_follow_date, deadline, typeof(done_date)")),
            (QList<QVariantList> { { OPEN, done_on[i], follows[i], deadlines[i], "null" } }));
        QCOMPARE(rule_row(next).value(0).toString(), repeat_key(rule));
        QVERIFY(list_row(next).repeats);
        QVERIFY(!list_row(id).repeats);
        id = next;
    }
    QCOMPARE(task_count(), done_on.size() + 1);
    QCOMPARE(sql_rows(QStringLiteral("PRAGMA table_info(tasks)")).size(), 12);
}

// Title, type, person, description and attachment come as stored, whatever they hold; what is new is
// the day it was made, its dates and the columns left to their defaults.
void TestRepeats::occurrence_copies_the_task_as_stored()
{
    const QByteArray not_utf8("\xff\xfe bytes", 8);
    const qint64 id = insert_task({ { "title", QStringLiteral("قرارداد <b>سالانه</b>") }, { "task_type", "قدیمی" },
        { "sender", QVariant() }, { "description", not_utf8 }, { "file_path", QStringLiteral("/tmp/نامه.pdf") },
        { "next_follow_date", "1405/03/01" }, { "status", "در انتظار پیگیری" }, { "priority", 900 } });
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO task_repeats (task_id, rule) VALUES (?, 'yearly')"), { id }));
    const QString copied = QStringLiteral("title, task_type, sender, description, typeof(description), file_path");
    const QList<QVariantList> before = stored(id, copied);

    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/03/01"));
    VERIFY_STORE_OK(mark);
    const qint64 next = mark->created_task_id;
    QCOMPARE(stored(next, copied), before);
    QCOMPARE(before.value(0).value(4).toString(), QStringLiteral("blob"));
    QCOMPARE(stored(next, QStringLiteral("status, priority, typeof(done_date), create_date, next_follow_date")),
        (QList<QVariantList> { { OPEN, 0, "null", "1405/03/01", "1406/03/01" } }));
    // The rule now starts from the date it was first counted from.
    QCOMPARE(rule_row(next), (QVariantList { "yearly", "1405/03/01", QString() }));
}

void TestRepeats::one_occurrence_never_touches_another()
{
    TaskRecord task;
    task.title = QStringLiteral("جلسهٔ هفتگی");
    task.next_follow_date = QStringLiteral("1405/02/01");
    task.repeat = Repeat::Weekly;
    VERIFY_STORE_OK(save_task(task));
    const qint64 first = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    const Result<DoneMark> second_mark = mark_task_done(first, QStringLiteral("1405/02/01"));
    VERIFY_STORE_OK(second_mark);
    const qint64 second = second_mark->created_task_id;
    const QString all = QStringLiteral("*");
    const QList<QVariantList> second_before = stored(second, all);

    // Done again, the first no longer carries the rule: nothing new, nothing else changed.
    const Result<DoneMark> again = mark_task_done(first, QStringLiteral("1405/02/03"));
    VERIFY_STORE_OK(again);
    QCOMPARE(again->created_task_id, 0);
    QCOMPARE(task_count(), 2);
    QCOMPARE(stored(second, all), second_before);

    const QList<QVariantList> first_before = stored(first, all);
    const Result<DoneMark> third_mark = mark_task_done(second, QStringLiteral("1405/02/08"));
    VERIFY_STORE_OK(third_mark);
    const qint64 third = third_mark->created_task_id;
    QCOMPARE(stored(first, all), first_before);
    QCOMPARE(stored(third, QStringLiteral("next_follow_date")), (QList<QVariantList> { { "1405/02/15" } }));
}

// Undoing the done puts the task back as it was stored, rule and all, and the occurrence it made goes
// for good; done again, the same occurrence comes back.
void TestRepeats::undo_takes_the_occurrence_back()
{
    TaskRecord task;
    task.title = QStringLiteral("گزارش ماهانه");
    task.next_follow_date = QStringLiteral("1405/06/31");
    task.deadline = QStringLiteral("1405/07/05");
    task.repeat = Repeat::Monthly;
    VERIFY_STORE_OK(save_task(task));
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    const QList<QVariantList> before = stored(id, QStringLiteral("*"));
    const QVariantList rule_before = rule_row(id);

    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/06/31"));
    VERIFY_STORE_OK(mark);
    const qint64 created = mark->created_task_id;
    QVERIFY(created > id);
    VERIFY_STORE_OK(undo_done(*mark));
    QCOMPARE(stored(id, QStringLiteral("*")), before);
    QCOMPARE(rule_row(id), rule_before);
    QVERIFY(rule_row(created).isEmpty());
    QCOMPARE(task_count(), 1);

    const Result<DoneMark> again = mark_task_done(id, QStringLiteral("1405/06/31"));
    VERIFY_STORE_OK(again);
    QCOMPARE(stored(again->created_task_id, QStringLiteral("next_follow_date, deadline")),
        (QList<QVariantList> { { "1405/07/30", "1405/08/05" } }));
}

// A deleted repeating task keeps its rule among the deleted, and brings it back when restored.
void TestRepeats::deleted_task_keeps_its_rule()
{
    TaskRecord task;
    task.title = QStringLiteral("جلسهٔ هفتگی");
    task.next_follow_date = QStringLiteral("1405/02/01");
    task.repeat = Repeat::Weekly;
    VERIFY_STORE_OK(save_task(task));
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    const QVariantList rule = rule_row(id);

    const Result<qint64> deletion = delete_task(id);
    VERIFY_STORE_OK(deletion);
    QVERIFY(rule_row(id).isEmpty());
    const Result<RestoredTask> restored = restore_deleted_task(*deletion);
    VERIFY_STORE_OK(restored);
    QCOMPARE(restored->task_id, id);
    QCOMPARE(rule_row(id), rule);
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_repeats")).toInt(), 0);

    // Removed for good, nothing of the rule is left.
    const Result<qint64> again = delete_task(id);
    VERIFY_STORE_OK(again);
    VERIFY_STORE_OK(purge_deleted_task(*again));
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_repeats")).toInt(), 0);
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM task_repeats")).toInt(), 0);
}

// The forms give a rule with a new task, change it, take it away, and move the dates it starts from.
void TestRepeats::rule_is_saved_changed_and_removed()
{
    TaskRecord task;
    task.title = QStringLiteral("گزارش");
    task.next_follow_date = QStringLiteral("1405/06/31");
    task.repeat = Repeat::Monthly;
    VERIFY_STORE_OK(save_task(task));
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    QCOMPARE(rule_row(id), (QVariantList { "monthly", "1405/06/31", QString() }));
    QCOMPARE(load_task(id)->repeat, Repeat::Monthly);
    QVERIFY(list_row(id).repeats);

    // New dates: the rule starts again from them.
    task.next_follow_date = QStringLiteral("1405/07/15");
    task.deadline = QStringLiteral("1405/07/20");
    VERIFY_STORE_OK(update_task(id, task, COLUMN_NEXT_FOLLOW_DATE | COLUMN_DEADLINE));
    QCOMPARE(rule_row(id), (QVariantList { "monthly", "1405/07/15", "1405/07/20" }));

    // Another rule; then none, which leaves the task as it was.
    task.repeat = Repeat::Yearly;
    VERIFY_STORE_OK(update_task(id, task, COLUMN_REPEAT));
    QCOMPARE(rule_row(id), (QVariantList { "yearly", "1405/07/15", "1405/07/20" }));
    const QList<QVariantList> kept = stored(id, QStringLiteral("*"));
    task.repeat = Repeat::None;
    VERIFY_STORE_OK(update_task(id, task, COLUMN_REPEAT));
    QVERIFY(rule_row(id).isEmpty());
    QCOMPARE(stored(id, QStringLiteral("*")), kept);
    QCOMPARE(load_task(id)->repeat, Repeat::None);
    QVERIFY(!list_row(id).repeats);

    // A rule for a task that is gone: Missing, and no rule left behind.
    VERIFY_STORE_OK(delete_task(id));
    task.repeat = Repeat::Daily;
    QVERIFY(update_task(id, task, COLUMN_REPEAT).missing());
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM task_repeats")).toInt(), 0);
}

// Whatever happened to the occurrence after the mark is the user's: the undo refuses, and every table is
// left as it was, the occurrence and what it gained included.
void TestRepeats::undo_keeps_an_occurrence_touched_since_data()
{
    QTest::addColumn<QString>("touch");
    QTest::newRow("title edited") << "title";
    QTest::newRow("description written by another program") << "description";
    QTest::newRow("follow-up recorded") << "followup";
    QTest::newRow("follow-up written by another program, task untouched") << "foreign followup";
    QTest::newRow("marked done") << "done";
    QTest::newRow("deleted") << "delete";
    QTest::newRow("rule changed") << "rule";
    QTest::newRow("rule removed by another program") << "foreign rule";
    QTest::newRow("moved by dragging") << "order";
}

void TestRepeats::undo_keeps_an_occurrence_touched_since()
{
    QFETCH(QString, touch);
    TaskRecord task;
    task.title = QStringLiteral("گزارش ماهانه");
    task.next_follow_date = QStringLiteral("1405/06/31");
    task.repeat = Repeat::Monthly;
    VERIFY_STORE_OK(save_task(task));
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/06/31"));
    VERIFY_STORE_OK(mark);
    const qint64 next = mark->created_task_id;
    QVERIFY(next != 0);

    if (touch == QLatin1String("title")) {
        task.title = QStringLiteral("گزارش ماهانهٔ مهر");
        VERIFY_STORE_OK(update_task(next, task, COLUMN_TITLE));
    } else if (touch == QLatin1String("description")) {
        QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET description = 'نوشتهٔ تازه' WHERE id = ?"), { next }));
    } else if (touch == QLatin1String("followup")) {
        VERIFY_STORE_OK(add_followup(next,
            FollowUpRecord { QStringLiteral("1405/07/01"), QStringLiteral("علی"), QStringLiteral("تماس گرفته شد"),
                QStringLiteral("1405/07/10") }));
    } else if (touch == QLatin1String("foreign followup")) {
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id, result) VALUES (?, 'x')"), { next }));
    } else if (touch == QLatin1String("done")) {
        VERIFY_STORE_OK(mark_task_done(next, QStringLiteral("1405/07/30")));
    } else if (touch == QLatin1String("delete")) {
        VERIFY_STORE_OK(delete_task(next));
    } else if (touch == QLatin1String("rule")) {
        task.repeat = Repeat::Weekly;
        VERIFY_STORE_OK(update_task(next, task, COLUMN_REPEAT));
    } else if (touch == QLatin1String("foreign rule")) {
        QVERIFY(sql_exec(QStringLiteral("DELETE FROM task_repeats WHERE task_id = ?"), { next }));
    } else if (touch == QLatin1String("order")) {
        VERIFY_STORE_OK(save_order({ next }));
    }
    const QList<QVariantList> before = everything();

    const Result<void> undone = undo_done(*mark);
    QVERIFY(undone.refused());
    QVERIFY2(undone.error().contains(QStringLiteral("کار بعدیِ این کار تکراری")), qPrintable(undone.error()));
    QCOMPARE(everything(), before);
}

// T done made O1, O1 done made O2: T's undo would take O1 and its done away, so it waits for O1's, after
// which each comes back exactly and the series has one open task again.
void TestRepeats::a_chain_of_dones_is_undone_one_step_at_a_time()
{
    TaskRecord task;
    task.title = QStringLiteral("بازدید روزانه");
    task.next_follow_date = QStringLiteral("1405/02/01");
    task.repeat = Repeat::Daily;
    VERIFY_STORE_OK(save_task(task));
    const qint64 first = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    const QList<QVariantList> at_start = everything();
    const Result<DoneMark> first_mark = mark_task_done(first, QStringLiteral("1405/02/01"));
    VERIFY_STORE_OK(first_mark);
    const QList<QVariantList> after_first = everything();
    const Result<DoneMark> second_mark = mark_task_done(first_mark->created_task_id, QStringLiteral("1405/02/02"));
    VERIFY_STORE_OK(second_mark);
    const QList<QVariantList> after_second = everything();

    QVERIFY(undo_done(*first_mark).refused());
    QCOMPARE(everything(), after_second);
    VERIFY_STORE_OK(undo_done(*second_mark));
    QCOMPARE(everything(), after_first);
    VERIFY_STORE_OK(undo_done(*first_mark));
    QCOMPARE(everything(), at_start);
    QCOMPARE(rule_row(first).value(0).toString(), QStringLiteral("daily"));
}

// A rule kept under an id whose task another program removed is nobody's: the task that next takes the
// id, new or the next occurrence, starts with its own rule or none, and marking done still works.
void TestRepeats::rule_left_by_a_removed_task_belongs_to_no_one_data()
{
    QTest::addColumn<bool>("by_done");
    QTest::newRow("a new task without a repeat") << false;
    QTest::newRow("the next occurrence of a weekly task") << true;
}

void TestRepeats::rule_left_by_a_removed_task_belongs_to_no_one()
{
    QFETCH(bool, by_done);
    TaskRecord weekly;
    weekly.title = QStringLiteral("جلسهٔ هفتگی");
    weekly.next_follow_date = QStringLiteral("1405/02/01");
    weekly.repeat = Repeat::Weekly;
    VERIFY_STORE_OK(save_task(weekly));
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    const qint64 next_id
        = sql_value(QStringLiteral("SELECT seq + 1 FROM sqlite_sequence WHERE name = 'tasks'")).toLongLong();
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO task_repeats VALUES (?, 'daily', '1404/01/01', NULL)"), { next_id }));

    qint64 made = 0;
    if (by_done) {
        const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/02/01"));
        VERIFY_STORE_OK(mark);
        made = mark->created_task_id;
        QCOMPARE(made, next_id);
        QCOMPARE(rule_row(made), (QVariantList { "weekly", "1405/02/01", QString() }));
    } else {
        TaskRecord plain;
        plain.title = QStringLiteral("نامهٔ تازه");
        VERIFY_STORE_OK(save_task(plain));
        made = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
        QCOMPARE(made, next_id);
        QVERIFY(rule_row(made).isEmpty());
        QCOMPARE(load_task(made)->repeat, Repeat::None);
        QVERIFY(!list_row(made).repeats);
        // The weekly task's done, which moves its rule on, is not held up by a rule in the way either.
        VERIFY_STORE_OK(mark_task_done(id, QStringLiteral("1405/02/01")));
    }
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM task_repeats WHERE rule = 'daily'")).toInt(), 0);
}

// What a later release or another program wrote where the rule belongs, a word or no word at all: no
// repeat here, in the lists, the detail and a done alike, and kept as it is.
void TestRepeats::rule_of_another_release_is_left_alone_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("stored_type");
    QTest::newRow("a word of a later release") << "'hourly'"
                                               << "text";
    QTest::newRow("a known word as a BLOB") << "CAST('monthly' AS BLOB)"
                                            << "blob";
    QTest::newRow("a number") << "7"
                              << "text";
}

void TestRepeats::rule_of_another_release_is_left_alone()
{
    QFETCH(QString, rule);
    QFETCH(QString, stored_type);
    const qint64 id = insert_task({ { "title", "x" }, { "next_follow_date", "1405/01/01" } });
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO task_repeats VALUES (?, %1, '1405/01/01', NULL)").arg(rule), { id }));
    const QList<QVariantList> stored_rule
        = sql_rows(QStringLiteral("SELECT typeof(rule), hex(rule), first_follow_date FROM task_repeats"));
    QCOMPARE(stored_rule.value(0).value(0).toString(), stored_type);
    QCOMPARE(load_task(id)->repeat, Repeat::None);
    QVERIFY(!list_row(id).repeats);
    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/01/02"));
    VERIFY_STORE_OK(mark);
    const qint64 next = mark->created_task_id;
    QCOMPARE(next, 0);
    QCOMPARE(task_count(), 1);
    QCOMPARE(
        sql_rows(QStringLiteral("SELECT typeof(rule), hex(rule), first_follow_date FROM task_repeats")), stored_rule);
}

QTEST_GUILESS_MAIN(TestRepeats)
#include "tst_repeats.moc"
