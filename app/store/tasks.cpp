/*
 * Reads and writes tasks, their follow-ups and the agenda lists over SQLite. Each public write
 * opens its own write session, runs its statements, commits, and only then announces the ids it
 * touched, so a return before the commit leaves the database as it was. Reads take a read session,
 * and the helpers that are handed a session work inside their caller's transaction. Marking a task
 * done returns a DoneMark with the old column values and a hash of the task it created, and
 * undo_done() compares the database with that mark before it puts anything back. Row readers take
 * columns by position, so they depend on the order of the column lists in the header.
 */
#include "app/store/tasks.h"

#include "app/store/changes.h"
#include "app/store/connection.h"
#include "app/store/repeats.h"

#include <QCryptographicHash>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

Result<void> save_task(const TaskRecord& task)
{
    DbSession session(DbSession::Mode::Write);
    if (!session.exec(QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                                     "next_follow_date, description, file_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            { text_value(task.title), text_value(task.task_type), text_value(task.sender), text_value(task.create_date),
                text_value(task.deadline), text_value(task.next_follow_date), text_value(task.description),
                optional_text_value(task.file_path) }))
        return StoreFailure::failed(session.error());
    // Read straight after the INSERT: a later insert into another table on this connection would
    // replace the value.
    const qint64 id = sqlite3_last_insert_rowid(session.handle());
    // The chain stops at the first failure and skips set_repeat() for a task without a rule. As
    // the commit comes last, a task whose rule could not be stored is not stored either.
    if (!drop_unowned_repeat(session, id)
        || (task.repeat != JalaliDate::Repeat::None && !set_repeat(session, id, task.repeat)) || !session.commit())
        return StoreFailure::failed(session.error());
    StoreChanges::announce(StoreChange::TASKS, { id });
    return {};
}

// The positions follow TASK_ROW_COLUMNS, so a column added or moved there must be matched here. A
// query may select more after them, as read_agenda_rows() does with priority at position 8, which
// is not read here.
TaskRow read_task_row(const DbRow& r)
{
    TaskRow row;
    row.id = r.integer(0);
    row.title = r.text(1);
    row.task_type = r.text(2);
    row.sender = r.text(3);
    row.next_follow_date = r.text(4);
    row.status = r.text(5);
    row.done_date = r.text(6);
    row.repeats = r.integer(7) != 0;
    return row;
}

namespace
{

// Beyond this the rows grow their buffer as they come: a reservation is never larger than what a
// day of tasks plausibly holds.
constexpr qint64 MAX_RESERVED_ROWS = 1 << 20;

// Lists the unfinished tasks due on or before `day` together with every task whose done_date is
// `day`. Dates are compared as text, so `day` must be written in the same form as the stored
// dates. Finished tasks sort last, and within each group the highest priority comes first, which
// is the order save_order() writes.
bool read_agenda_rows(DbSession& session, const QString& day, std::vector<TaskRow>* rows)
{
    return session.query(QStringLiteral("SELECT ") + QLatin1String(TASK_ROW_COLUMNS)
            + QStringLiteral(
                ", priority FROM tasks WHERE ((next_follow_date = ?1 OR next_follow_date < ?1) AND status != ?2) "
                "OR done_date = ?1 ORDER BY CASE WHEN status = ?2 THEN 1 ELSE 0 END, priority DESC"),
        { day, STATUS_DONE }, [rows](const DbRow& r) { rows->push_back(read_task_row(r)); });
}

// Fills the three counts with one query each. No task is counted twice: the first two conditions
// need a status other than done and differ on the date, and the third needs the done status. Each
// counted task also meets the condition of read_agenda_rows(), so the sum is never more than the
// rows listed from the same snapshot.
bool read_agenda_counts(DbSession& session, const QString& day, AgendaCounts* counts)
{
    // Every condition passed in uses both ?1 (the day) and ?2 (the done status), matching the two
    // values bound here.
    auto count = [&session, &day](const QString& condition, qint64* out) {
        return session.query(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE ") + condition, { day, STATUS_DONE },
            [out](const DbRow& r) { *out = r.integer(0); });
    };
    return count(QStringLiteral("next_follow_date < ?1 AND status != ?2"), &counts->overdue)
        && count(QStringLiteral("next_follow_date = ?1 AND status != ?2"), &counts->today)
        && count(QStringLiteral("done_date = ?1 AND status = ?2"), &counts->done);
}

} // namespace

Result<std::vector<TaskRow>> load_agenda(const QString& day)
{
    std::vector<TaskRow> rows;
    DbSession session(DbSession::Mode::Read);
    if (!read_agenda_rows(session, day, &rows))
        return StoreFailure::failed(session.error());
    return rows;
}

Result<AgendaCounts> count_agenda(const QString& day)
{
    DbSession session(DbSession::Mode::Read);
    AgendaCounts result;
    if (!read_agenda_counts(session, day, &result))
        return StoreFailure::failed(session.error());
    return result;
}

Result<AgendaDay> load_agenda_day(const QString& day)
{
    DbSession session(DbSession::Mode::Read);
    AgendaDay result;
    if (!read_agenda_counts(session, day, &result.counts))
        return StoreFailure::failed(session.error());
    // The counts, read in the same transaction, say how many rows follow (a task done on the day
    // but no longer marked done is listed and not counted): ten thousand rows are then not moved
    // from buffer to growing buffer as they come.
    const qint64 counted = result.counts.overdue + result.counts.today + result.counts.done;
    // A count of 10,000 reserves 10,000 places; a count of 5,000,000 reserves 1,048,576 and the
    // vector grows for the rest. The reservation affects only speed, so rows that were not counted
    // still fit.
    result.rows.reserve(size_t(std::clamp<qint64>(counted, 0, MAX_RESERVED_ROWS)));
    if (!read_agenda_rows(session, day, &result.rows))
        return StoreFailure::failed(session.error());
    return result;
}

// Tasks not in `ids` keep the priority they have, and an id that matches no task updates nothing
// without being an error. If an id appears twice, the later and lower priority stays.
Result<void> save_order(const std::vector<qint64>& ids)
{
    DbSession session(DbSession::Mode::Write);
    qint64 priority = 1000;
    // Priorities may run below 1: the 1001st id gets 0 and the 1002nd gets -1. The order still
    // holds, since the agenda sorts by priority descending and only the relative values matter.
    for (qint64 id : ids) {
        if (!session.exec(QStringLiteral("UPDATE tasks SET priority = ? WHERE id = ?"), { priority, id }))
            return StoreFailure::failed(session.error());
        --priority;
    }
    if (!session.commit())
        return StoreFailure::failed(session.error());
    StoreChanges::announce(StoreChange::ORDER, QList<qint64>(ids.begin(), ids.end()));
    return {};
}

namespace
{

// A column's value for StoredValue: `column` read as its type and, when text, as its bytes.
QString stored_value_columns(const QString& column)
{
    // Yields two result columns for each stored column, first the "is text" flag and then the
    // value. Three of these in a row therefore start at positions 0, 2 and 4, as mark_task_done()
    // reads them.
    return QStringLiteral("typeof(%1) = 'text', CASE WHEN typeof(%1) = 'text' THEN CAST(%1 AS BLOB) ELSE %1 END")
        .arg(column);
}

StoredValue read_stored_value(const DbRow& row, int first)
{
    return { row.value(first + 1), row.integer(first) != 0 };
}

// The assignment that writes a StoredValue back, and its binds.
QString stored_value_assignment(const QString& column)
{
    // Has three placeholders: the flag, the value for the text branch and the value for the other.
    // bind_stored_value() must supply them in that order. The cast turns the saved bytes back into
    // text, which would otherwise be stored as a BLOB.
    return column + QStringLiteral(" = CASE WHEN ? THEN CAST(? AS TEXT) ELSE ? END");
}

// The value is bound twice because each branch of the CASE has a placeholder of its own, though
// only one branch is used.
void bind_stored_value(const StoredValue& stored, QVariantList* binds)
{
    *binds << stored.text << stored.value << stored.value;
}

// Adds every column of the rows of `table` whose `key` is `id`, each as its type and its bytes, so that
// two texts of different bytes (not UTF-8 among them) or a number and its text never hash alike. The
// columns are the table's own, whatever another program gave it.
bool hash_rows(DbSession& session, const QString& table, const QString& key, qint64 id, QCryptographicHash* hash)
{
    QStringList columns;
    if (!session.query(QStringLiteral("SELECT name FROM pragma_table_info(?1)"), { table }, [&columns](const DbRow& r) {
            QString name = r.text(0);
            // A quote inside a quoted SQL identifier is written twice, so a column named a"b
            // becomes "a""b" and cannot end the identifier early.
            name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            columns << QStringLiteral("typeof(\"%1\"), CAST(\"%1\" AS BLOB)").arg(name);
        }))
        return false;
    if (columns.isEmpty())
        return true;
    // The three-argument arg() replaces all the markers in one pass, so a column name that itself
    // contains "%2" is left alone. Ordering by rowid keeps the hash the same for the same rows,
    // whatever order SQLite would otherwise visit them in.
    return session.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1 ORDER BY rowid")
                             .arg(columns.join(QStringLiteral(", ")), table, key),
        { id }, [hash](const DbRow& r) {
            // Marks where a row begins, so the same values split differently over rows give a
            // different hash.
            hash->addData(QByteArrayView("row"));
            for (int i = 0; i + 1 < r.column_count(); i += 2) {
                const QByteArray type = r.text(i).toLatin1();
                const QByteArray bytes = r.value(i + 1).toByteArray();
                // The type and length go in before the bytes: the integer 12 is hashed as
                // "integer:2:12" and the text 12 as "text:2:12". The length also fixes where a
                // value ends, so bytes that move from one column to the next change the hash.
                const QByteArray head = type + ':' + QByteArray::number(bytes.size()) + ':';
                hash->addData(head);
                hash->addData(bytes);
            }
        });
}

// The task as stored, for telling later whether anyone touched it: its row, its rule and its follow-ups.
// Empty rows hash too, so a task that went (deleted, restored elsewhere) reads as changed.
bool stored_state(DbSession& session, qint64 id, QByteArray* state)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const std::pair<const char*, const char*> parts[]
        = { { "tasks", "id" }, { "task_repeats", "task_id" }, { "followups", "task_id" } };
    for (const auto& [table, key] : parts) {
        // The table name is hashed even when the table has no matching rows, which keeps the three
        // parts apart.
        hash.addData(QByteArrayView(table));
        if (!hash_rows(session, QString::fromLatin1(table), QString::fromLatin1(key), id, &hash))
            return false;
    }
    *state = hash.result();
    return true;
}

} // namespace

// Saves the old columns, makes the next occurrence if there is one, updates the task and hashes
// the new task, all in one write transaction. The returned mark is what undo_done() needs to
// reverse it.
Result<DoneMark> mark_task_done(qint64 id, const QString& today)
{
    DbSession session(DbSession::Mode::Write);
    DoneMark mark;
    mark.task_id = id;
    mark.today = today;
    bool found = false;
    if (!session.query(QStringLiteral("SELECT ") + stored_value_columns(QStringLiteral("status")) + QStringLiteral(", ")
                + stored_value_columns(QStringLiteral("done_date")) + QStringLiteral(", ")
                + stored_value_columns(QStringLiteral("next_follow_date")) + QStringLiteral(" FROM tasks WHERE id = ?"),
            { id }, [&](const DbRow& r) {
                found = true;
                mark.status = read_stored_value(r, 0);
                mark.done_date = read_stored_value(r, 2);
                mark.next_follow_date = read_stored_value(r, 4);
            }))
        return StoreFailure::failed(session.error());
    // Checked before anything is written, so no next occurrence is made for a task that does not
    // exist.
    if (!found)
        return StoreFailure::missing();
    int changed = 0;
    qint64 next = 0;
    // The next occurrence is counted from the follow-up date that the update clears.
    if (!make_next_occurrence(session, id, JalaliDate::from_text(today), &next)
        || !session.exec(
            QStringLiteral("UPDATE tasks SET status = ?, done_date = ?, next_follow_date = '' WHERE id = ?"),
            { STATUS_DONE, text_value(today), id }, &changed))
        return StoreFailure::failed(session.error());
    if (changed == 0)
        return StoreFailure::missing();
    // Hashed after the last write and before the commit, so the hash describes exactly what this
    // transaction stores. Hashing after the commit could take in another program's change as if
    // the mark had made it.
    if (next != 0 && !stored_state(session, next, &mark.created_as_stored))
        return StoreFailure::failed(session.error());
    if (!session.commit())
        return StoreFailure::failed(session.error());
    mark.created_task_id = next;
    StoreChanges::announce(StoreChange::TASKS, next != 0 ? QList<qint64> { id, next } : QList<qint64> { id });
    return mark;
}

// Works in two steps within one transaction: first the created task is checked and deleted, then
// the marked task gets its old columns back. A refusal or failure in the second step returns
// before the commit, so the deletion in the first is rolled back too.
Result<void> undo_done(const DoneMark& mark)
{
    DbSession session(DbSession::Mode::Write);
    // The occurrence the mark made goes only as the mark made it: whatever was done to it since (an edit,
    // a follow-up, a done that made the next one, a deletion) is the user's, and an undo never takes that.
    if (mark.created_task_id != 0) {
        QByteArray now;
        if (!stored_state(session, mark.created_task_id, &now))
            return StoreFailure::failed(session.error());
        // The hash covers every column, so a different priority written by save_order() also
        // counts as a change, just as an edited title does. For a deleted task no row is hashed,
        // which differs from the saved state as well.
        if (now != mark.created_as_stored)
            return StoreFailure::refused(
                QStringLiteral("کار بعدیِ این کار تکراری پس از علامت «انجام شد» تغییر کرده، پیگیری شده، انجام شده "
                               "یا حذف شده است؛ واگرد آن را از میان می\u200Cبرد و انجام نشد. اگر این کار را دوباره "
                               "باز می\u200Cخواهید، آن را ویرایش کنید."));
        // The rule is dealt with before the DELETE, while the created task's row is still there.
        if (!(give_back_repeat(session, mark.created_task_id, mark.task_id)
                && session.exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { mark.created_task_id })))
            return StoreFailure::failed(session.error());
    }
    QVariantList binds;
    bind_stored_value(mark.status, &binds);
    bind_stored_value(mark.done_date, &binds);
    bind_stored_value(mark.next_follow_date, &binds);
    // These follow the nine binds of the three assignments and fill the WHERE clause in order: id,
    // status, done_date. The expected status and date are the ones mark_task_done() wrote.
    binds << mark.task_id << STATUS_DONE << text_value(mark.today);
    int changed = 0;
    // Only what the mark wrote is put back: a task changed since then keeps its change.
    if (!session.exec(QStringLiteral("UPDATE tasks SET ") + stored_value_assignment(QStringLiteral("status"))
                + QStringLiteral(", ") + stored_value_assignment(QStringLiteral("done_date")) + QStringLiteral(", ")
                + stored_value_assignment(QStringLiteral("next_follow_date"))
                + QStringLiteral(" WHERE id = ? AND status = ? AND done_date = ? AND next_follow_date = ''"),
            binds, &changed))
        return StoreFailure::failed(session.error());
    // No updated row can mean that the task is gone or that it no longer looks as the mark left
    // it. The second query tells the two apart, so the caller gets Missing for the first and
    // Refused for the second.
    if (changed == 0) {
        bool exists = false;
        if (!session.query(QStringLiteral("SELECT 1 FROM tasks WHERE id = ?"), { mark.task_id },
                [&exists](const DbRow&) { exists = true; }))
            return StoreFailure::failed(session.error());
        if (!exists)
            return StoreFailure::missing();
        return StoreFailure::refused(QStringLiteral("این کار پس از علامت «انجام شد» تغییر کرده است؛ "
                                                    "واگرد آن تغییر را پاک می\u200Cکرد و انجام نشد."));
    }
    if (!session.commit())
        return StoreFailure::failed(session.error());
    // The restored task goes in the list of changed ids, and the deleted occurrence in a separate
    // list.
    StoreChanges::announce(StoreChange::TASKS, { mark.task_id },
        mark.created_task_id != 0 ? QList<qint64> { mark.created_task_id } : QList<qint64> {});
    return {};
}

void read_task_columns(const DbRow& row, TaskRecord* record)
{
    record->title = row.text(0);
    record->task_type = row.text(1);
    record->sender = row.text(2);
    record->create_date = row.text(3);
    record->deadline = row.text(4);
    record->next_follow_date = row.text(5);
    record->status = row.text(6);
    // NULL and an empty path stay distinct: NULL becomes an absent value, while an empty text
    // becomes an empty string.
    record->file_path = row.is_null(7) ? std::nullopt : std::optional<QString>(row.text(7));
}

Result<TaskRecord> load_task(qint64 id)
{
    DbSession session(DbSession::Mode::Read);
    bool found = false;
    TaskRecord record;
    // The description follows the eight columns of TASK_READ_COLUMNS, hence position 8. The repeat
    // rule is read from the same session, so it belongs to the same state as the row. It is
    // queried even when no task was found, and `found` then decides the result.
    const bool ok = session.query(QStringLiteral("SELECT ") + QLatin1String(TASK_READ_COLUMNS)
                            + QStringLiteral(", description FROM tasks WHERE id = ?"),
                        { id },
                        [&](const DbRow& r) {
                            found = true;
                            read_task_columns(r, &record);
                            record.description = r.text(8);
                        })
        && read_repeat(session, id, &record.repeat);
    if (!ok)
        return StoreFailure::failed(session.error());
    if (!found)
        return StoreFailure::missing();
    return record;
}

// Builds the UPDATE from the bits set in `columns`. The repeat rule is not a column of the table
// and is handled afterwards: a given rule is set anew, while a changed follow-up date or deadline
// without COLUMN_REPEAT restarts the existing one.
Result<void> update_task(qint64 id, const TaskRecord& task, unsigned columns)
{
    const std::pair<TaskColumn, std::pair<const char*, QVariant>> editable[] = {
        { COLUMN_TITLE, { "title", text_value(task.title) } },
        { COLUMN_TASK_TYPE, { "task_type", text_value(task.task_type) } },
        { COLUMN_SENDER, { "sender", text_value(task.sender) } },
        { COLUMN_CREATE_DATE, { "create_date", text_value(task.create_date) } },
        { COLUMN_DEADLINE, { "deadline", text_value(task.deadline) } },
        { COLUMN_NEXT_FOLLOW_DATE, { "next_follow_date", text_value(task.next_follow_date) } },
        { COLUMN_DESCRIPTION, { "description", text_value(task.description) } },
        { COLUMN_FILE_PATH, { "file_path", optional_text_value(task.file_path) } },
    };
    QString assignments;
    QVariantList binds;
    // Names and binds are added together, so they stay in step. For COLUMN_TITLE | COLUMN_DEADLINE
    // the text becomes "title = ?, deadline = ?" with the title and the deadline bound in that
    // order.
    for (const auto& [column, name_and_value] : editable) {
        if (!(columns & column))
            continue;
        assignments += (assignments.isEmpty() ? QString() : QStringLiteral(", "))
            + QString::fromLatin1(name_and_value.first) + QStringLiteral(" = ?");
        binds << name_and_value.second;
    }
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    // Added last because the placeholder for the id is the last one in both statements below.
    binds << id;
    // Nothing to write: the task is only looked for, so that a save of a task deleted elsewhere still
    // says so.
    const QString sql = assignments.isEmpty()
        ? QStringLiteral("SELECT 1 FROM tasks WHERE id = ?")
        : QStringLiteral("UPDATE tasks SET ") + assignments + QStringLiteral(" WHERE id = ?");
    if (!session.query(sql, binds, [&changed](const DbRow&) { ++changed; }))
        return StoreFailure::failed(session.error());
    // An UPDATE gives no rows to the callback, so its count comes from SQLite, which counts
    // matched rows even when the new values equal the old. It must be read before the repeat
    // functions run, as another write would replace it.
    if (!assignments.isEmpty())
        changed = sqlite3_changes(session.handle());
    // With only COLUMN_REPEAT set, the SELECT has counted the task instead, so no rule is stored
    // for an id without a task.
    if (changed == 0)
        return StoreFailure::missing();
    // After the dates are written, which a rule starts from.
    const bool repeat_ok = (columns & COLUMN_REPEAT)              ? set_repeat(session, id, task.repeat)
        : (columns & (COLUMN_NEXT_FOLLOW_DATE | COLUMN_DEADLINE)) ? restart_repeat(session, id)
                                                                  : true;
    if (!repeat_ok)
        return StoreFailure::failed(session.error());
    if (!session.commit())
        return StoreFailure::failed(session.error());
    StoreChanges::announce(StoreChange::TASKS, { id });
    return {};
}

Result<void> add_followup(qint64 task_id, const FollowUpRecord& followup)
{
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    // `changed` is filled by the UPDATE alone, so it tells whether the task exists and not whether
    // the follow-up was inserted.
    const bool ok = session.exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, "
                                                "next_follow_date) VALUES (?, ?, ?, ?, ?)"),
                        { task_id, text_value(followup.follow_date), text_value(followup.person),
                            text_value(followup.result), text_value(followup.next_follow_date) })
        && session.exec(QStringLiteral("UPDATE tasks SET next_follow_date = ?, status = ? WHERE id = ?"),
            { text_value(followup.next_follow_date), STATUS_AWAITING, task_id }, &changed);
    if (!ok)
        return StoreFailure::failed(session.error());
    // The session rolls the inserted row back on return: a follow-up never stands without its task.
    if (changed == 0)
        return StoreFailure::missing();
    if (!session.commit())
        return StoreFailure::failed(session.error());
    // Both kinds are announced, since the call adds a follow-up and also changes the task's date
    // and status.
    StoreChanges::announce(StoreChange::TASKS | StoreChange::FOLLOWUPS, { task_id });
    return {};
}
