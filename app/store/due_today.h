#pragma once

#include "app/store/connection.h"
#include "app/store/result.h"

#include <QString>

#include <atomic>

// Today's open work as the agenda counts it for a day: due on the day, and due before it. Read by the home
// window's line and by the reminder at login, both of which must never write or create anything.
struct DueCounts {
    qint64 today = 0;
    qint64 overdue = 0;

    bool any() const { return today > 0 || overdue > 0; }
};

enum class LockWait {
    None, // fails at once on a lock: a window must not wait on another program
    Usual, // the store's usual wait for another connection's lock
};

// One statement on a read-only connection, opened without SQLITE_OPEN_CREATE: a missing file stays
// missing, and a file that is not a database with a `tasks` table is a failure. When *cancelled becomes
// true the count stops soon and the result is Cancelled. DbSession::Mode::Untouched reads a database in
// WAL mode without making a -wal or a -shm, for the reminder, which must leave the data folder as it
// found it; the running program, whose own writes may checkpoint into the file meanwhile, reads it with
// the usual read-only connection and its locks.
Result<DueCounts> count_due(const QString& day, LockWait wait, const std::atomic<bool>* cancelled = nullptr,
    DbSession::Mode mode = DbSession::Mode::ReadOnly);

// "📌 امروز: 4   🟠 عقب‌افتاده: 1"
QString due_line(const DueCounts& counts);
