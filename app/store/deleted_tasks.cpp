/*
 * Deleting a task here means moving it: its row, follow-ups and repeat rule are copied into
 * deleted_tasks, deleted_followups and deleted_repeats, then removed from the live tables. The
 * number of the new deleted_tasks row, called the deletion, ties the three copies together and is
 * what restoring and purging take. Every change runs in one write session whose statements are
 * chained so that the first failure skips the commit, and the session's destructor then rolls
 * everything back. Changes are announced only after the commit. The reading side lists the
 * deletion numbers first and loads the rows to show for a chosen set of them separately.
 */
#include "app/store/deleted_tasks.h"

#include "app/store/changes.h"
#include "app/store/repeats.h"
#include "platform/calendar/jalali_date.h"

#include <QDateTime>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

namespace
{

// The columns a deletion keeps, as tasks and followups have them in every version; a column another
// program dropped from its table is kept as NULL and not written back.
const QStringList TASK_COLUMNS = { QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("task_type"),
    QStringLiteral("sender"), QStringLiteral("create_date"), QStringLiteral("deadline"),
    QStringLiteral("next_follow_date"), QStringLiteral("description"), QStringLiteral("file_path"),
    QStringLiteral("status"), QStringLiteral("priority"), QStringLiteral("done_date") };
// Names in both lists are lower case because present_columns compares them with lower-cased names.
// The same names are used on the live and the deleted_ side of each copy, so a column added here
// must exist in the deleted_ table too.
const QStringList FOLLOWUP_COLUMNS = { QStringLiteral("id"), QStringLiteral("task_id"), QStringLiteral("follow_date"),
    QStringLiteral("person"), QStringLiteral("result"), QStringLiteral("next_follow_date"), QStringLiteral("status") };

// Those of `known` that the table has, in the order of `known`.
bool present_columns(DbSession& session, const QString& table, const QStringList& known, QStringList* present)
{
    QStringList names;
    if (!session.query(QStringLiteral("PRAGMA table_info(%1)").arg(table), {},
            [&names](const DbRow& r) { names << r.text(1).toLower(); }))
        return false;
    present->clear();
    for (const QString& column : known) {
        if (names.contains(column))
            *present << column;
    }
    return true;
}

// Joins column names for an SQL column list: id and title give "id, title", and with the prefix
// "d." they give "d.id, d.title".
QString listed(const QStringList& columns, const QString& prefix = QString())
{
    QStringList parts;
    for (const QString& column : columns)
        parts << prefix + column;
    return parts.join(QStringLiteral(", "));
}

// A cancelled statement also fails with an error, so the cancelled state is asked first; otherwise
// a cancellation would be reported as a database failure.
StoreFailure failure_of(const DbSession& session)
{
    return session.cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session.error());
}

} // namespace

QString deletion_stamp()
{
    // The clock is read once for both parts: two readings around midnight could join one day's
    // date to the next day's time.
    const QDateTime now = QDateTime::currentDateTime();
    return JalaliDate::from_gregorian(now.date()).to_text() + QLatin1Char(' ')
        + now.time().toString(QStringLiteral("HH:mm:ss"));
}

Result<qint64> delete_task(qint64 id)
{
    // The stamp is taken before the session opens, so a wait for the write lock does not shift the
    // recorded time.
    return delete_task(id, deletion_stamp());
}

Result<qint64> delete_task(qint64 id, const QString& deleted_at)
{
    DbSession session(DbSession::Mode::Write);
    QStringList task_columns;
    QStringList followup_columns;
    if (!present_columns(session, QStringLiteral("tasks"), TASK_COLUMNS, &task_columns)
        || !present_columns(session, QStringLiteral("followups"), FOLLOWUP_COLUMNS, &followup_columns))
        return StoreFailure::failed(session.error());
    // Copied inside SQLite, value by value: nothing passes through a type of ours on the way.
    int kept = 0;
    // Both %1 are replaced by the same list, which keeps the target and source columns in step.
    // The stamp is the first selected value, matching deleted_at at the head of the column list.
    if (!session.exec(QStringLiteral("INSERT INTO deleted_tasks (deleted_at, %1) SELECT ?, %1 FROM tasks WHERE id = ?")
                          .arg(listed(task_columns)),
            { text_value(deleted_at), id }, &kept))
        return StoreFailure::failed(session.error());
    // No row was copied, so there is no such task. This has to come before the row id is read,
    // because without an insert that id would not belong to this deletion.
    if (kept == 0)
        return StoreFailure::missing();
    // Read at once: the follow-up and repeat inserts below would replace the connection's last row
    // id with their own.
    const qint64 deletion = sqlite3_last_insert_rowid(session.handle());
    // Follow-ups and the rule are copied before their live rows are deleted. ORDER BY id stores
    // the follow-ups in id order, which the restore repeats by reading them by rowid.
    const bool ok = session.exec(QStringLiteral("INSERT INTO deleted_followups (deletion, %1) SELECT ?, %1 "
                                                "FROM followups WHERE task_id = ? ORDER BY id")
                                     .arg(listed(followup_columns)),
                        { deletion, id })
        && session.exec(
            QStringLiteral("INSERT INTO deleted_repeats (deletion, rule, first_follow_date, first_deadline) "
                           "SELECT ?, rule, first_follow_date, first_deadline FROM task_repeats "
                           "WHERE task_id = ?"),
            { deletion, id })
        && session.exec(QStringLiteral("DELETE FROM task_repeats WHERE task_id = ?"), { id })
        && session.exec(QStringLiteral("DELETE FROM followups WHERE task_id = ?"), { id })
        && session.exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { id }) && session.commit();
    if (!ok)
        return StoreFailure::failed(session.error());
    StoreChanges::announce(StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::DELETED, {}, { id });
    return deletion;
}

Result<RestoredTask> restore_deleted_task(qint64 deletion)
{
    DbSession session(DbSession::Mode::Write);
    QStringList task_columns;
    QStringList followup_columns;
    if (!present_columns(session, QStringLiteral("tasks"), TASK_COLUMNS, &task_columns)
        || !present_columns(session, QStringLiteral("followups"), FOLLOWUP_COLUMNS, &followup_columns))
        return StoreFailure::failed(session.error());
    bool found = false;
    bool taken = false;
    qint64 task_id = 0;
    // The write transaction already holds the lock, so no other connection can take the id between
    // this check and the insert below.
    if (!session.query(QStringLiteral("SELECT id, EXISTS (SELECT 1 FROM tasks WHERE tasks.id = deleted_tasks.id) "
                                      "FROM deleted_tasks WHERE deletion = ?"),
            { deletion }, [&](const DbRow& r) {
                found = true;
                task_id = r.integer(0);
                taken = r.integer(1) != 0;
            }))
        return StoreFailure::failed(session.error());
    if (!found)
        return StoreFailure::missing();

    // Another program inserted a task under the id while ours was deleted. Both are kept: ours comes
    // back under a new id, and its follow-ups with it.
    QStringList inserted = task_columns;
    // With id left out of the insert, SQLite assigns the number. If task 12 was deleted and
    // another 12 exists now, the restored one gets a fresh id and the other is untouched.
    if (taken)
        inserted.removeAll(QStringLiteral("id"));
    if (!session.exec(QStringLiteral("INSERT INTO tasks (%1) SELECT %1 FROM deleted_tasks WHERE deletion = ?")
                          .arg(listed(inserted)),
            { deletion }))
        return StoreFailure::failed(session.error());
    RestoredTask restored;
    restored.new_id = taken;
    // The new id must be fetched here, before the follow-up inserts change the last row id.
    restored.task_id = taken ? sqlite3_last_insert_rowid(session.handle()) : task_id;

    // A follow-up keeps its id unless another row took it; its task id is its task's, as stored when
    // the task kept its own.
    QStringList values;
    // Builds one expression per entry of followup_columns, in the same order, so the SELECT list
    // lines up with the INSERT list. The two placeholders of the task_id expression stand before
    // the one in WHERE, hence the bind order taken, task id, deletion.
    for (const QString& column : followup_columns) {
        if (column == QLatin1String("id"))
            values << QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM followups f WHERE f.id = d.id) "
                                     "THEN NULL ELSE d.id END");
        else if (column == QLatin1String("task_id"))
            values << QStringLiteral("CASE WHEN ? THEN ? ELSE d.task_id END");
        else
            values << QStringLiteral("d.") + column;
    }
    // A rule kept under the id belongs to a task another program removed, not to the one coming back.
    const bool ok = drop_unowned_repeat(session, restored.task_id)
        && session.exec(QStringLiteral("INSERT INTO followups (%1) SELECT %2 FROM deleted_followups d "
                                       "WHERE d.deletion = ? ORDER BY d.rowid")
                            .arg(listed(followup_columns), values.join(QStringLiteral(", "))),
            { taken, restored.task_id, deletion })
        && session.exec(QStringLiteral("INSERT OR REPLACE INTO task_repeats (task_id, rule, first_follow_date, "
                                       "first_deadline) SELECT ?, rule, first_follow_date, first_deadline "
                                       "FROM deleted_repeats WHERE deletion = ?"),
            { restored.task_id, deletion })
        && session.exec(QStringLiteral("DELETE FROM deleted_repeats WHERE deletion = ?"), { deletion })
        && session.exec(QStringLiteral("DELETE FROM deleted_followups WHERE deletion = ?"), { deletion })
        && session.exec(QStringLiteral("DELETE FROM deleted_tasks WHERE deletion = ?"), { deletion })
        && session.commit();
    // On success the kept copies are gone as well, so restoring the same deletion a second time
    // finds nothing and reports it missing.
    if (!ok)
        return StoreFailure::failed(session.error());
    StoreChanges::announce(StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::DELETED, { restored.task_id });
    return restored;
}

// Meant for a restore whose new_id is true; the number shown is the new id, not the one the task
// had before.
QString restored_under_new_id_text(qint64 task_id)
{
    return QStringLiteral("شناسهٔ پیشین این کار را در این میان کار دیگری گرفته بود؛ کار با شناسهٔ تازهٔ %1 "
                          "بازگردانده شد.")
        .arg(task_id);
}

Result<RestoredTask> undo_delete(qint64 deletion)
{
    // Takes the number that delete_task returned.
    return restore_deleted_task(deletion);
}

Result<void> purge_deleted_task(qint64 deletion)
{
    DbSession session(DbSession::Mode::Write);
    int removed = 0;
    const bool ok = session.exec(QStringLiteral("DELETE FROM deleted_followups WHERE deletion = ?"), { deletion })
        && session.exec(QStringLiteral("DELETE FROM deleted_repeats WHERE deletion = ?"), { deletion })
        && session.exec(QStringLiteral("DELETE FROM deleted_tasks WHERE deletion = ?"), { deletion }, &removed);
    if (!ok)
        return StoreFailure::failed(session.error());
    // Returning before the commit rolls back the two deletes above, so a missing deletion leaves
    // the database unchanged.
    if (removed == 0)
        return StoreFailure::missing();
    if (!session.commit())
        return StoreFailure::failed(session.error());
    StoreChanges::announce(StoreChange::DELETED);
    return {};
}

// Purges every deletion numbered up to and including `last`; higher numbers stay. With deletions
// 3, 7 and 9 and `last` 7, it removes 3 and 7 and returns 2, since only deleted_tasks rows are
// counted. Finding none is a success with 0, unlike purge_deleted_task.
Result<qint64> purge_deleted_tasks(qint64 last, const std::atomic<bool>* cancelled)
{
    // Checked before the session exists: opening it may wait for another instance's lock, and the
    // flag is attached only afterwards.
    if (cancelled && cancelled->load())
        return StoreFailure::cancelled();
    DbSession session(DbSession::Mode::Write);
    session.set_cancellation(cancelled);
    int removed = 0;
    const bool ok = session.exec(QStringLiteral("DELETE FROM deleted_followups WHERE deletion <= ?"), { last })
        && session.exec(QStringLiteral("DELETE FROM deleted_repeats WHERE deletion <= ?"), { last })
        && session.exec(QStringLiteral("DELETE FROM deleted_tasks WHERE deletion <= ?"), { last }, &removed)
        && session.commit();
    if (!ok)
        return failure_of(session);
    // Announced from the runner: the windows hear it on their own thread.
    StoreChanges::announce(StoreChange::DELETED);
    return qint64(removed);
}

Result<std::vector<qint64>> list_deletions(const std::atomic<bool>* cancelled)
{
    if (cancelled && cancelled->load())
        return StoreFailure::cancelled();
    DbSession session(DbSession::Mode::Read);
    session.set_cancellation(cancelled);
    std::vector<qint64> deletions;
    // The deletion's number, not its stamp, tells which came last: the clock may have been set back.
    if (!session.query(QStringLiteral("SELECT deletion FROM deleted_tasks ORDER BY deletion DESC"), {},
            [&deletions](const DbRow& r) { deletions.push_back(r.integer(0)); }))
        return failure_of(session);
    return deletions;
}

// Rows come back in no promised order, and a deletion that no longer exists simply has no row, so
// a caller must match rows by their deletion number and not by position.
Result<std::vector<DeletedTaskRow>> load_deleted_rows(const std::vector<qint64>& deletions, DbSession::LockWait wait)
{
    std::vector<DeletedTaskRow> rows;
    if (deletions.empty())
        return rows;
    // Well under SQLite's limit on bound values per statement.
    constexpr std::size_t CHUNK = 500;
    // A row shows a line of each text: a title of megabytes is read no further than that.
    constexpr int SHOWN_CHARS = 500;
    DbSession session(DbSession::Mode::Read, wait);
    // A Read session begins its transaction while being constructed, so a lock can already show
    // here. Busy is kept apart from failure so that a caller using NoWait can try again later.
    if (!session.is_open() && session.error_code() == SQLITE_BUSY)
        return StoreFailure::busy();
    // For 1200 deletions the rounds take 500, 500 and 200, all inside the one read transaction, so
    // the chunks show the same state of the database.
    for (std::size_t first = 0; first < deletions.size(); first += CHUNK) {
        const std::size_t count = std::min(CHUNK, deletions.size() - first);
        QString marks;
        QVariantList binds;
        // The three length limits come first because their placeholders, in the substr calls,
        // precede the IN list; a full chunk therefore binds 503 values.
        binds << SHOWN_CHARS << SHOWN_CHARS << SHOWN_CHARS;
        for (std::size_t i = 0; i < count; ++i) {
            marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
            binds << deletions[first + i];
        }
        const bool ok = session.query(
            QStringLiteral("SELECT deletion, id, substr(title, 1, ?), substr(task_type, 1, ?), substr(sender, 1, ?), "
                           "deleted_at FROM deleted_tasks WHERE deletion IN (")
                + marks + QLatin1Char(')'),
            binds, [&rows](const DbRow& r) {
                rows.push_back({ r.integer(0), r.integer(1), r.text(2), r.text(3), r.text(4), r.text(5) });
            });
        if (!ok) {
            if (session.error_code() == SQLITE_BUSY)
                return StoreFailure::busy();
            return StoreFailure::failed(session.error());
        }
    }
    return rows;
}
