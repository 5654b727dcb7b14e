#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>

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

Q_SIGNALS:
    void changed(const StoreChange& change);

private:
    StoreChanges() = default;
};
