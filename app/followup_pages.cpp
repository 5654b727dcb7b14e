#include "app/followup_pages.h"

#include <sqlite3.h>

StoreResult load_followup_page(qint64 task_id, qint64 after_id, int limit, FollowUpPage* page, DbSession::LockWait wait)
{
    FollowUpPage read;
    read.last_id = after_id;
    DbSession session(DbSession::Mode::Read, wait);
    if (!session.is_open())
        return session.error_code() == SQLITE_BUSY ? StoreResult::lock_held() : StoreResult::failure(session.error());
    // One more than asked for tells whether the page is the last. The ids go up in the order recorded, so
    // a page starts where the one before it ended, whatever was added in between.
    int rows = 0;
    const bool ok
        = session.query(QStringLiteral("SELECT id, follow_date, person, result, next_follow_date FROM followups "
                                       "WHERE task_id = ? AND id > ? ORDER BY id ASC LIMIT ?"),
            { task_id, after_id, limit + 1 }, [&](const DbRow& r) {
                if (++rows > limit) {
                    read.more = true;
                    return;
                }
                read.last_id = r.integer(0);
                read.followups.push_back({ r.text(1), r.text(2), r.text(3), r.text(4) });
            });
    if (!ok)
        return session.error_code() == SQLITE_BUSY ? StoreResult::lock_held() : StoreResult::failure(session.error());
    *page = std::move(read);
    return {};
}
