#pragma once

#include <QString>

class QFileInfo;

inline constexpr int MAX_BACKUPS = 30;

// Copies DB_FILE into BACKUP_FOLDER as database_<Jalali local date and time>.db, keeping the
// database's modification time, then rotates. A name already taken is never replaced: the copy is then
// named database_<date and time>_2.db, _3 and so on. Returns false with the cause on the first failure;
// *disk_full, when given, says whether that cause was a full disk.
[[nodiscard]] bool create_backup(QString* error = nullptr, bool* disk_full = nullptr);

// An entry of BACKUP_FOLDER is a backup when it is a regular file whose name ends in ".db".
bool counts_as_backup(const QFileInfo& entry);

// The copy that create_backup takes, without the rotation that follows it; `taken` receives its path,
// or stays empty when there is no database to copy.
[[nodiscard]] bool take_backup_copy(QString* taken, QString* error = nullptr, bool* disk_full = nullptr);

// Deletes the backups with the oldest modification times beyond MAX_BACKUPS.
[[nodiscard]] bool clean_old_backups(QString* error = nullptr);

// The slot the application's aboutToQuit runs: a failed backup is logged, and the quit goes on.
void backup_on_quit();
