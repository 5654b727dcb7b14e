#include "app/store/changes.h"

StoreChanges* StoreChanges::instance()
{
    // Never destroyed: a write finishing on the runner while the program ends must still find it.
    static auto* const changes = new StoreChanges;
    return changes;
}

void StoreChanges::announce(const StoreChange& change)
{
    Q_EMIT instance()->changed(change);
}
