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
    // Only files whose path holds this text are struck, and only their calls counted; all when null.
    const char* file_part = nullptr;
};

// The plan the VFS follows, set by Armed.
extern FaultPlan g_plan;

// A slow disk: every write, sync and delete waits this long first, so that a process killed at a
// chosen moment is stopped inside a commit rather than before or after it.
extern int g_slow_io_us;

// A disk with little room for some files: a write that would make a file whose path holds `file_part`
// longer than `bytes` fails with SQLITE_FULL, as it does when the disk fills up. Nothing else is
// struck, so the files of the rest of the program keep their room.
struct SmallDisk {
    const char* file_part = nullptr;
    qint64 bytes = 0;
};
extern SmallDisk g_small_disk;

class DiskRoom final
{
public:
    DiskRoom(const char* file_part, qint64 bytes) { g_small_disk = SmallDisk { file_part, bytes }; }
    ~DiskRoom() { g_small_disk = SmallDisk {}; }
    Q_DISABLE_COPY_MOVE(DiskRoom)
};

// Registers the VFS as the process's default, once; true when it is in place.
bool register_fault_vfs();

// Arms the plan for its lifetime.
class Armed final
{
public:
    Armed(FaultPoint point, int error, bool for_good, int at, const char* file_part = nullptr)
    {
        g_plan = FaultPlan { true, point, error, for_good, at, 0, 0, file_part };
    }
    ~Armed() { g_plan.armed = false; }
    Q_DISABLE_COPY_MOVE(Armed)
};

} // namespace test_support
