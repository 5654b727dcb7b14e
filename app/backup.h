#pragma once

#include <QString>

inline constexpr int MAX_BACKUPS = 30;

// Copies DB_FILE into BACKUP_FOLDER as database_<Jalali local date and time>.db, keeping the
// database's modification time, then rotates. Returns false with the cause on the first failure.
bool create_backup(QString* error = nullptr);

// Deletes the backups (entries ending in ".db") with the oldest modification times beyond MAX_BACKUPS.
bool clean_old_backups(QString* error = nullptr);

// The slot the application's aboutToQuit runs: a failed backup is logged, and the quit goes on.
void backup_on_quit();
