/*
 * A SQLite VFS that passes its calls on to the "unix" VFS and can delay or fail some of them.
 * register_fault_vfs fills in g_fault_vfs and makes it the default; from then on fault_open wraps
 * each opened file in a FaultFile whose method table, FAULT_IO, leads back here. Writes, syncs and
 * deletes ask strikes, which follows g_plan and g_slow_io_us, and writes are also held against
 * g_small_disk. These globals are read without a lock, so change them while no other thread is
 * using SQLite.
 */
#include "tests/support/fault_vfs.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace test_support
{

FaultPlan g_plan;
int g_slow_io_us = 0;
SmallDisk g_small_disk;

namespace
{

// Null until registration, which also uses it as the mark that the work is done.
sqlite3_vfs* g_real_vfs = nullptr;

// base must stay the first member: SQLite hands back a sqlite3_file pointer and the functions here
// cast it to FaultFile. real points into the same block of memory, right behind this struct.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    // SQLite keeps the name it opened a file by until it closes it; null for its own temporary files.
    const char* name;
};

// A null part matches all files, even nameless ones; a nameless file matches nothing else. The
// match is on any piece of the path, so "tasks.db" also covers "tasks.db-journal" and
// "tasks.db-wal".
bool names(const char* name, const char* part)
{
    return part == nullptr || (name != nullptr && std::strstr(name, part) != nullptr);
}

sqlite3_file* real_of(sqlite3_file* f)
{
    return reinterpret_cast<FaultFile*>(f)->real;
}

// Nothing is freed here, because the wrapper and the real file both live in memory that SQLite
// allocated.
int fault_close(sqlite3_file* f)
{
    return real_of(f)->pMethods->xClose(real_of(f));
}
int fault_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
{
    return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
}
// Decides whether this call fails, and counts it. With at = 3, calls 1 and 2 pass and call 3
// fails; call 4 passes again unless for_good is set, and then it fails too. Calls at another point
// or on another file are not counted.
bool strikes(FaultPoint point, const char* name)
{
    // The wait comes before the plan is looked at, so a slow disk works without an armed plan.
    if (g_slow_io_us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(g_slow_io_us));
    if (!g_plan.armed || g_plan.point != point || !names(name, g_plan.file_part))
        return false;
    ++g_plan.calls;
    if (g_plan.calls == g_plan.at || (g_plan.for_good && g_plan.calls > g_plan.at)) {
        ++g_plan.hits;
        return true;
    }
    return false;
}

int fault_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset)
{
    const char* name = reinterpret_cast<FaultFile*>(f)->name;
    // The real file is not touched when the plan strikes, so a failed write leaves no partial
    // data.
    if (strikes(FaultPoint::Write, name))
        return g_plan.error;
    // Judged by where the write would end. With bytes = 8192, 4096 bytes at offset 4096 still fit
    // and the same write at offset 8192 fails; rewriting pages inside the limit goes on working.
    if (g_small_disk.file_part != nullptr && names(name, g_small_disk.file_part)
        && offset + amount > g_small_disk.bytes)
        return SQLITE_FULL;
    return real_of(f)->pMethods->xWrite(real_of(f), buf, amount, offset);
}
// Passed on without asking strikes, so shrinking a file is neither delayed, counted nor failed.
int fault_truncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int fault_sync(sqlite3_file* f, int flags)
{
    // When struck, the real sync is skipped and the data already written stays in the file.
    return strikes(FaultPoint::Sync, reinterpret_cast<FaultFile*>(f)->name)
        ? g_plan.error
        : real_of(f)->pMethods->xSync(real_of(f), flags);
}
int fault_file_size(sqlite3_file* f, sqlite3_int64* size)
{
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int fault_lock(sqlite3_file* f, int level)
{
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int fault_unlock(sqlite3_file* f, int level)
{
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int fault_check_reserved(sqlite3_file* f, int* out)
{
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int fault_file_control(sqlite3_file* f, int op, void* arg)
{
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int fault_sector_size(sqlite3_file* f)
{
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int fault_device(sqlite3_file* f)
{
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int fault_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int fault_shm_lock(sqlite3_file* f, int offset, int n, int flags)
{
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void fault_shm_barrier(sqlite3_file* f)
{
    real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int fault_shm_unmap(sqlite3_file* f, int del)
{
    return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
}
int fault_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
int fault_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return real_of(f)->pMethods->xUnfetch(real_of(f), offset, p);
}

// Version 3 tells SQLite that the shared-memory calls, which WAL needs, and the fetch calls are
// present. They are passed on unchecked, so the real file's table must have them too. The entries
// must keep the order of the struct.
const sqlite3_io_methods FAULT_IO = { 3, fault_close, fault_read, fault_write, fault_truncate, fault_sync,
    fault_file_size, fault_lock, fault_unlock, fault_check_reserved, fault_file_control, fault_sector_size,
    fault_device, fault_shm_map, fault_shm_lock, fault_shm_barrier, fault_shm_unmap, fault_fetch, fault_unfetch };

int fault_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags)
{
    auto* file = reinterpret_cast<FaultFile*>(f);
    // The real file's memory starts right after the wrapper; szOsFile, set at registration,
    // reserves room for both.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->real->pMethods = nullptr;
    file->name = name;
    // The real VFS gets its own pointer, not ours, because its functions look up their own data
    // through it.
    const int rc = g_real_vfs->xOpen(g_real_vfs, name, file->real, flags, out_flags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. Copying the real
    // file's condition gets a half-opened file closed and keeps xClose away from one with no
    // methods.
    file->base.pMethods = file->real->pMethods ? &FAULT_IO : nullptr;
    return rc;
}
int fault_delete(sqlite3_vfs*, const char* name, int sync_dir)
{
    // A struck delete leaves the file in place and returns the plan's error.
    return strikes(FaultPoint::Delete, name) ? g_plan.error : g_real_vfs->xDelete(g_real_vfs, name, sync_dir);
}
int fault_access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real_vfs->xAccess(g_real_vfs, name, flags, out);
}
int fault_full_pathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_real_vfs->xFullPathname(g_real_vfs, name, size, out);
}
void* fault_dl_open(sqlite3_vfs*, const char* name)
{
    return g_real_vfs->xDlOpen(g_real_vfs, name);
}
void fault_dl_error(sqlite3_vfs*, int size, char* out)
{
    g_real_vfs->xDlError(g_real_vfs, size, out);
}
// A function that returns a pointer to a function, the shape xDlSym must have.
void (*fault_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real_vfs->xDlSym(g_real_vfs, handle, symbol);
}
void fault_dl_close(sqlite3_vfs*, void* handle)
{
    g_real_vfs->xDlClose(g_real_vfs, handle);
}
int fault_randomness(sqlite3_vfs*, int size, char* out)
{
    return g_real_vfs->xRandomness(g_real_vfs, size, out);
}
int fault_sleep(sqlite3_vfs*, int micros)
{
    return g_real_vfs->xSleep(g_real_vfs, micros);
}
int fault_current_time(sqlite3_vfs*, double* out)
{
    return g_real_vfs->xCurrentTime(g_real_vfs, out);
}
int fault_last_error(sqlite3_vfs*, int size, char* out)
{
    return g_real_vfs->xGetLastError(g_real_vfs, size, out);
}
int fault_current_time64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real_vfs->xCurrentTimeInt64(g_real_vfs, out);
}

// SQLite keeps the pointer it is given at registration, so this object has to live as long as the
// process uses it.
sqlite3_vfs g_fault_vfs;

} // namespace

bool register_fault_vfs()
{
    if (g_real_vfs)
        return true;
    g_real_vfs = sqlite3_vfs_find("unix");
    if (!g_real_vfs)
        return false;
    g_fault_vfs = sqlite3_vfs {};
    // Version 2 includes xCurrentTimeInt64 but not the system-call members of version 3, which
    // stay null.
    g_fault_vfs.iVersion = 2;
    g_fault_vfs.szOsFile = int(sizeof(FaultFile)) + g_real_vfs->szOsFile;
    g_fault_vfs.mxPathname = g_real_vfs->mxPathname;
    g_fault_vfs.zName = "vantorel-fault";
    g_fault_vfs.xOpen = fault_open;
    g_fault_vfs.xDelete = fault_delete;
    g_fault_vfs.xAccess = fault_access;
    g_fault_vfs.xFullPathname = fault_full_pathname;
    g_fault_vfs.xDlOpen = fault_dl_open;
    g_fault_vfs.xDlError = fault_dl_error;
    g_fault_vfs.xDlSym = fault_dl_sym;
    g_fault_vfs.xDlClose = fault_dl_close;
    g_fault_vfs.xRandomness = fault_randomness;
    g_fault_vfs.xSleep = fault_sleep;
    g_fault_vfs.xCurrentTime = fault_current_time;
    g_fault_vfs.xGetLastError = fault_last_error;
    g_fault_vfs.xCurrentTimeInt64 = fault_current_time64;
    // The 1 makes it the default, so connections that name no VFS go through it.
    return sqlite3_vfs_register(&g_fault_vfs, 1) == SQLITE_OK;
}

} // namespace test_support
