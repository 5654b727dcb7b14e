#pragma once

#include "app/store/connection.h"
#include "app/store/tasks.h"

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
Result<void> load_followup_page(qint64 task_id, qint64 after_id, int limit, FollowUpPage* page,
    DbSession::LockWait wait = DbSession::LockWait::Wait);

// The task as load_task() reads it, but for its description: of that only the start, at most
// `description_bytes` bytes of the stored text read without the rest, so that the read takes no longer
// for a description of megabytes. `description_whole` says whether that start is all of it.
Result<void> load_task_head(qint64 id, TaskRecord* task, int description_bytes, bool* description_whole);
// The task's whole description, as load_task() reads it; stops soon after `cancelled` becomes true.
Result<void> load_task_description(qint64 id, QString* description, const std::atomic<bool>* cancelled = nullptr);
