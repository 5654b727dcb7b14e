// The store's announcements: each write of the program says once, after its commit, what it changed, and
// a write by another program is found from the file alone and announced too.

#include "app/store/changes.h"
#include "app/store/deleted_tasks.h"
#include "app/store/tasks.h"
#include "platform/runtime/runner.h"
#include "tests/support/store_support.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace test_support;

namespace
{

// Announcements heard, in order.
class Heard final : public QObject
{
public:
    Heard()
    {
        connect(StoreChanges::instance(), &StoreChanges::changed, this,
            [this](const StoreChange& change) { changes << change; });
    }
    int from_other_programs() const
    {
        return int(std::count_if(
            changes.begin(), changes.end(), [](const StoreChange& change) { return change.other_program; }));
    }
    QList<StoreChange> changes;
};

} // namespace

class TestStoreChanges final : public StoreTestCase
{
    Q_OBJECT

public:
    TestStoreChanges()
        : StoreTestCase(Schema::Today)
    {
    }

private Q_SLOTS:
    void each_write_is_announced_once_after_its_commit();
    void a_write_that_fails_is_not_announced();
    void another_programs_write_is_announced_data();
    void another_programs_write_is_announced();
    void own_writes_are_never_taken_for_another_programs();
    void a_write_right_after_the_watch_starts_is_seen();
};

void TestStoreChanges::each_write_is_announced_once_after_its_commit()
{
    Heard heard;
    // Each announcement is heard with its write already in the file.
    QList<qint64> counted_at_announcement;
    connect(StoreChanges::instance(), &StoreChanges::changed, &heard, [&counted_at_announcement] {
        counted_at_announcement << sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toLongLong();
    });
    TaskRecord task;
    task.title = QStringLiteral("نامه");
    task.next_follow_date = QStringLiteral("1405/02/01");
    task.repeat = JalaliDate::Repeat::Daily;
    VERIFY_STORE_OK(save_task(task));
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    task.title = QStringLiteral("نامهٔ دوم");
    VERIFY_STORE_OK(update_task(id, task, COLUMN_TITLE));
    VERIFY_STORE_OK(add_followup(id, FollowUpRecord { QStringLiteral("1405/02/01"), {}, {}, {} }));
    const Result<DoneMark> mark = mark_task_done(id, QStringLiteral("1405/02/02"));
    VERIFY_STORE_OK(mark);
    const qint64 next = mark->created_task_id;
    VERIFY_STORE_OK(undo_done(*mark));
    VERIFY_STORE_OK(save_order({ id }));
    const Result<qint64> deletion = delete_task(id);
    VERIFY_STORE_OK(deletion);
    VERIFY_STORE_OK(restore_deleted_task(*deletion));
    const Result<qint64> again = delete_task(id);
    VERIFY_STORE_OK(again);
    VERIFY_STORE_OK(purge_deleted_task(*again));

    const struct {
        unsigned kinds;
        QList<qint64> changed;
        QList<qint64> removed;
    } expected[] = {
        { StoreChange::TASKS, { id }, {} },
        { StoreChange::TASKS, { id }, {} },
        { StoreChange::TASKS | StoreChange::FOLLOWUPS, { id }, {} },
        { StoreChange::TASKS, { id, next }, {} },
        { StoreChange::TASKS, { id }, { next } },
        { StoreChange::ORDER, { id }, {} },
        { StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::DELETED, {}, { id } },
        { StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::DELETED, { id }, {} },
        { StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::DELETED, {}, { id } },
        { StoreChange::DELETED, {}, {} },
    };
    QCOMPARE(heard.changes.size(), int(std::size(expected)));
    for (int i = 0; i < heard.changes.size(); ++i) {
        QCOMPARE(heard.changes[i].kinds, expected[i].kinds);
        QCOMPARE(heard.changes[i].changed_ids, expected[i].changed);
        QCOMPARE(heard.changes[i].removed_ids, expected[i].removed);
        QVERIFY(!heard.changes[i].other_program);
    }
    QCOMPARE(counted_at_announcement, (QList<qint64> { 1, 1, 1, 2, 1, 1, 0, 1, 0, 0 }));
}

// Nothing stored, nothing said: a window would read again for nothing, or trust a change that is not there.
void TestStoreChanges::a_write_that_fails_is_not_announced()
{
    const qint64 id = insert_task({ { "title", "t" } });
    Heard heard;
    QVERIFY(sql_exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tasks "
                                    "BEGIN SELECT RAISE(ABORT, 'read-only today'); END")));
    TaskRecord task;
    task.title = QStringLiteral("x");
    QVERIFY(update_task(id, task, COLUMN_TITLE).failed());
    QVERIFY(mark_task_done(id, QStringLiteral("1405/01/01")).failed());
    QVERIFY(update_task(id + 1, task, COLUMN_TITLE).missing());
    QVERIFY(delete_task(id + 1).missing());
    QCOMPARE(heard.changes.size(), 0);
}

void TestStoreChanges::another_programs_write_is_announced_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "DELETE";
    QTest::newRow("write-ahead log") << "WAL";
}

// The sqlite3 shell, a second instance or a sync job: a task added, changed or removed there is
// announced within a second or so, its ids unknown, whatever the journal mode.
void TestStoreChanges::another_programs_write_is_announced()
{
    QFETCH(QString, journal);
    QVERIFY(sql_value(QStringLiteral("PRAGMA journal_mode = %1").arg(journal))
                .toString()
                .compare(journal, Qt::CaseInsensitive)
        == 0);
    QObject owner;
    Heard heard;
    StoreChanges::watch_other_programs(&owner);
    for (const QString& sql : { QStringLiteral("INSERT INTO tasks (title) VALUES ('از برنامهٔ دیگر')"),
             QStringLiteral("UPDATE tasks SET title = 'دیگر'"), QStringLiteral("DELETE FROM tasks") }) {
        const int before = heard.from_other_programs();
        QVERIFY(sql_exec(sql));
        QTRY_VERIFY_WITH_TIMEOUT(heard.from_other_programs() > before, 10000);
        const StoreChange& change = heard.changes.last();
        QVERIFY(change.touches(12345));
        QVERIFY(change.kinds & StoreChange::TASKS);
    }
}

// Commits of this program are announced by the write itself, and the watch on the file never announces
// them again as another program's: only the one foreign write among them is.
void TestStoreChanges::own_writes_are_never_taken_for_another_programs()
{
    QObject owner;
    Heard heard;
    StoreChanges::watch_other_programs(&owner);
    TaskRecord task;
    task.title = QStringLiteral("ما");
    for (int i = 0; i < 4; ++i) {
        VERIFY_STORE_OK(save_task(task));
        // Long enough for the watch to look at the file between two writes.
        QTest::qWait(int(StoreChanges::WATCH_INTERVAL.count()) * 2);
    }
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('دیگری')")));
    QTRY_VERIFY_WITH_TIMEOUT(heard.from_other_programs() == 1, 10000);
    QTest::qWait(int(StoreChanges::WATCH_INTERVAL.count()) * 2);
    QCOMPARE(heard.from_other_programs(), 1);
    QCOMPARE(heard.changes.size(), 5);
}

// The runner may take the watch up late, with its threads busy: a write made after the watch was asked for
// is still one it announces.
void TestStoreChanges::a_write_right_after_the_watch_starts_is_seen()
{
    QObject owner;
    Heard heard;
    // More jobs than the runner has threads, each holding its thread until cancelled.
    std::vector<runner::Job> busy;
    for (int i = 0; i < 16; ++i)
        busy.push_back(runner::start_job(&owner, [](const runner::Context& context) {
            while (context.pause(std::chrono::minutes(1))) { }
        }));
    StoreChanges::watch_other_programs(&owner);
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('زود')")));
    for (const runner::Job& job : busy)
        job.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(heard.from_other_programs() == 1, 10000);
}

QTEST_GUILESS_MAIN(TestStoreChanges)
#include "tst_store_changes.moc"
