#pragma once

// A VFS that fails chosen writes: registered as the default, every connection the store opens goes
// through it. Call number `at` (counted from arming) of the chosen kind fails, and with `for_good` every
// later one too. Besides writing pages, a commit syncs files and deletes its journal: both can fail.

#include <QtGlobal>

#include <sqlite3.h>

#include <climits>

namespace test_support
{

enum class FaultPoint { Write, Sync, Delete };

struct FaultPlan {
    bool armed = false;
    FaultPoint point = FaultPoint::Write;
    int error = SQLITE_FULL;
    bool for_good = false;
    int at = INT_MAX;
    int calls = 0;
    int hits = 0;
};

// The plan the VFS follows, set by Armed.
extern FaultPlan g_plan;

// A slow disk: every write, sync and delete waits this long first, so that a process killed at a
// chosen moment is stopped inside a commit rather than before or after it.
extern int g_slow_io_us;

// Registers the VFS as the process's default, once; true when it is in place.
bool register_fault_vfs();

// Arms the plan for its lifetime.
class Armed final
{
public:
    Armed(FaultPoint point, int error, bool for_good, int at)
    {
        g_plan = FaultPlan { true, point, error, for_good, at, 0, 0 };
    }
    ~Armed() { g_plan.armed = false; }
    Q_DISABLE_COPY_MOVE(Armed)
};

} // namespace test_support
