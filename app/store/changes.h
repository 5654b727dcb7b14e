#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>

#include <chrono>

// What one committed write changed. Windows that show tasks listen, and refresh what they show of it.
struct StoreChange {
    enum Kind : unsigned {
        TASKS = 1U << 0, // tasks added or changed
        FOLLOWUPS = 1U << 1,
        ORDER = 1U << 2,
        DELETED = 1U << 3, // the deleted tasks
        WHOLE_FILE = 1U << 4, // another file took the database's place: everything is stale
    };
    unsigned kinds = 0;
    // Tasks added or changed.
    QList<qint64> changed_ids;
    // Tasks no longer in the tasks table: a window showing one of them says so.
    QList<qint64> removed_ids;
    // Another program wrote the database: which tasks is not known, and every window reads again what it
    // shows (a task it shows that is gone then says so).
    bool other_program = false;

    // Whether a window showing the task must read it again.
    bool touches(qint64 id) const
    {
        return other_program || (kinds & WHOLE_FILE) || changed_ids.contains(id) || removed_ids.contains(id);
    }
};
Q_DECLARE_METATYPE(StoreChange)

// Announces each change once, after its commit. One object for the process; a change announced on
// another thread reaches the windows queued, on theirs.
class StoreChanges final : public QObject
{
    Q_OBJECT

public:
    static StoreChanges* instance();
    static void announce(const StoreChange& change);
    // The same, of a write of this program: its kinds, the tasks it added or changed and those it removed.
    static void announce(unsigned kinds, QList<qint64> changed_ids = {}, QList<qint64> removed_ids = {});
    // Looks at the database file every WATCH_INTERVAL on the runner, for as long as `owner` lives, and
    // announces what other programs (a second instance, the sqlite3 shell, a sync) committed. Reads the
    // file's header, never a table. One watch at a time: a second call replaces the first.
    static void watch_other_programs(QObject* owner);
    static constexpr std::chrono::milliseconds WATCH_INTERVAL { 400 };

Q_SIGNALS:
    void changed(const StoreChange& change);

private:
    StoreChanges() = default;
};
