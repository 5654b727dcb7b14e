#include "app/store/due_today.h"

#include "app/store/tasks.h"

#include <sqlite3.h>

Result<DueCounts> count_due(const QString& day, LockWait wait, const std::atomic<bool>* cancelled, DbSession::Mode mode)
{
    DbSession session(mode);
    if (!session.is_open())
        return StoreFailure::failed(session.error());
    if (cancelled)
        session.set_cancellation(cancelled);
    // After the cancellation, which brings a busy wait of its own.
    if (wait == LockWait::None)
        sqlite3_busy_timeout(session.handle(), 0);
    // The agenda's two counts of open tasks in one pass. A comparison with a NULL date or status is
    // NULL, which SUM skips and the WHERE clause drops, exactly as the agenda's COUNT(*) conditions do.
    DueCounts result;
    const bool ok = session.query(QStringLiteral("SELECT COALESCE(SUM(next_follow_date = ?), 0), "
                                                 "COALESCE(SUM(next_follow_date < ?), 0) "
                                                 "FROM tasks WHERE status != ?"),
        { day, day, STATUS_DONE }, [&result](const DbRow& r) {
            result.today = r.integer(0);
            result.overdue = r.integer(1);
        });
    if (!ok)
        return session.cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session.error());
    return result;
}

QString due_line(const DueCounts& counts)
{
    return QStringLiteral("📌 امروز: %1   🟠 عقب\u200cافتاده: %2")
        .arg(counts.today)
        .arg(counts.overdue);
}
