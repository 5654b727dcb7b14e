#pragma once

#include "app/store/connection.h"
#include "app/store/result.h"

#include <QString>

#include <atomic>
#include <vector>

// A deleted task is kept apart, in deleted_tasks and deleted_followups, until it is restored or removed
// for good. Each deletion has a number of its own: the same task id may be deleted more than once, when
// another program inserted a task under an id we had deleted.

// Moves the task and its follow-ups, ids and every stored byte with them, out of tasks and followups
// into the deleted tables, stamped with the Jalali date and time, in one transaction. Gives the
// deletion's number; Missing, with nothing written, when no task has this id.
Result<qint64> delete_task(qint64 id);
// The same, stamped `deleted_at` ("1405/01/05 14:03:09").
Result<qint64> delete_task(qint64 id, const QString& deleted_at);

// The deletion stamp of this moment: the Jalali date and the time of day.
QString deletion_stamp();

// Where a restored task went.
struct RestoredTask {
    qint64 task_id = 0;
    // The task's id had been taken by another task in the meantime: it came back under task_id, a new
    // id, and those of its follow-ups whose ids were taken under new ones too.
    bool new_id = false;
};

// Puts the deleted task back into tasks and its follow-ups into followups, exactly as they were
// stored, and forgets the deletion, in one transaction. Missing when the deletion is no longer kept.
Result<RestoredTask> restore_deleted_task(qint64 deletion);
// Says that the task came back under `task_id`, a new id, and why.
QString restored_under_new_id_text(qint64 task_id);
// Undoing a deletion is restoring it.
Result<RestoredTask> undo_delete(qint64 deletion);
// Removes the kept task and its follow-ups for good. Missing when the deletion is no longer kept.
Result<void> purge_deleted_task(qint64 deletion);
// Removes for good every deletion numbered up to `last`: those a list showed, and none made after it
// was read. Gives how many tasks went. Can take a while: for the runner.
Result<qint64> purge_deleted_tasks(qint64 last, const std::atomic<bool>* cancelled = nullptr);

// The deletions, the most recent first. Takes as long as there are deletions: for the runner.
Result<std::vector<qint64>> list_deletions(const std::atomic<bool>* cancelled = nullptr);

// A deleted task as its window lists it.
struct DeletedTaskRow {
    qint64 deletion = 0;
    qint64 task_id = 0;
    QString title;
    QString task_type;
    QString sender;
    QString deleted_at;
};

// The rows of these deletions, in no particular order; a deletion no longer kept has none.
Result<std::vector<DeletedTaskRow>> load_deleted_rows(
    const std::vector<qint64>& deletions, DbSession::LockWait wait = DbSession::LockWait::Wait);
