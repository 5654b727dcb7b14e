#pragma once

#include "app/store/connection.h"
#include "app/store/tasks.h"

#include <QString>

#include <atomic>
#include <vector>

// One page of a task's follow-ups in the order they were recorded.
struct FollowUpPage {
    std::vector<FollowUpRecord> followups;
    // Where the next page starts: after this follow-up's id.
    qint64 last_id = 0;
    // Whether any follow-up of the task may come after this page.
    bool more = false;
};

// The task's follow-ups recorded after `after_id` (0: from the first), at most `limit` of them. A window
// reads a long history a page at a time, as it shows it, instead of all of it before it opens. Busy when
// another instance holds a lock and `wait` says not to wait for it.
Result<FollowUpPage> load_followup_page(
    qint64 task_id, qint64 after_id, int limit, DbSession::LockWait wait = DbSession::LockWait::Wait);

// A task as load_task() reads it, but for its description: of that only the start.
struct TaskHead {
    TaskRecord task;
    // Whether the description's start is all of it.
    bool description_whole = true;
};

// The task with at most `description_bytes` bytes of its stored description, read without the rest, so
// that the read takes no longer for a description of megabytes.
Result<TaskHead> load_task_head(qint64 id, int description_bytes);
// The task's whole description, as load_task() reads it; stops soon after `cancelled` becomes true.
Result<QString> load_task_description(qint64 id, const std::atomic<bool>* cancelled = nullptr);
