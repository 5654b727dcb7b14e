#pragma once

#include "app/store/result.h"

#include <QString>

class QFileInfo;

inline constexpr int MAX_BACKUPS = 30;

// Copies DB_FILE into BACKUP_FOLDER as database_<Jalali local date and time>.db, keeping the
// database's modification time, then rotates. A name already taken is never replaced: the copy is then
// named database_<date and time>_2.db, _3 and so on. Stops at the first failure, DiskFull when its
// cause was a full disk.
Result<void> create_backup();

// An entry of BACKUP_FOLDER is a backup when it is a regular file whose name ends in ".db".
bool counts_as_backup(const QFileInfo& entry);

// The copy that create_backup takes, without the rotation that follows it: its path, or an empty one
// when there is no database to copy.
Result<QString> take_backup_copy();

// Deletes the backups with the oldest modification times beyond MAX_BACKUPS.
Result<void> clean_old_backups();

// The slot the application's aboutToQuit runs: a failed backup is logged, and the quit goes on.
void backup_on_quit();
