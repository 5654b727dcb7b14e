#pragma once

#include "app/store/result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

// A copy in BACKUP_FOLDER, as the backups window lists it.
struct BackupCopy {
    QString path;
    QString name;
    // When the copy was taken: the Jalali date and time its name carries, else its modification time.
    QDateTime taken;
    bool taken_from_name = false;
    // The second, third ... backup taken within the same second is numbered 2, 3 ...
    int sequence = 1;
    qint64 size = 0;
};

// Every entry the rotation counts as a backup, newest first, from the folder's listing alone: no
// copy is opened, so a folder of large copies lists at once.
std::vector<BackupCopy> list_backups();

// "YYYY/MM/DD HH:MM:SS" in the Jalali calendar, as the window shows a copy's time.
QString jalali_date_time_text(const QDateTime& local);

// What a look inside a copy found.
struct CopyCheck {
    enum class Verdict {
        Sound, // SQLite's quick check passes and a tasks table is there
        Damaged, // truncated or with broken pages
        Foreign, // not an SQLite database, or one without a tasks table (an empty file, say)
        Unusable, // sound, but its tables lack columns the program reads: missing_columns
        Newer, // sound, but written by a newer release: its schema_version is beyond this program's
        Unreadable, // could not be opened or read: permissions, I/O, gone meanwhile
        Cancelled,
    };
    Verdict verdict = Verdict::Unreadable;
    qint64 tasks = 0;
    int schema_version = 0;
    // "tasks.next_follow_date" and the like, in the program's order.
    QStringList missing_columns;
    // SQLite's own words for a copy that is not sound.
    QString detail;

    bool sound() const { return verdict == Verdict::Sound; }
};

// Opens the copy read-only as a file nobody changes, so nothing is created beside it (no -wal or
// -shm, not even for a copy in WAL mode) and no lock is taken, and checks it: SQLite's quick check,
// a tasks table, a schema version this program knows, and every column the program reads. A -wal beside the copy is
// read with it, through a private copy of both. Stops soon after *cancelled becomes true.
CopyCheck check_copy(const QString& path, const std::atomic<bool>* cancelled = nullptr);

struct [[nodiscard]] RestoreResult {
    // Ok when the copy's data is in place and up to date. Refused: the copy is not sound (`check` says
    // why). Cancelled: stopped before the copy's pages were written. DiskFull: the backup of the
    // database before the restore found the disk full. Failed: the database could not be backed up or
    // written. Nothing changed unless data_replaced.
    Result<void> outcome;
    // The copy's data is in the database: restored, or put in place before a later step failed.
    bool data_replaced = false;
    CopyCheck check;

    bool ok() const { return outcome.ok(); }
};

// Puts the copy's data in place of the database's; a copy that is not sound, one of a newer release
// among them, is refused with nothing changed. The copy is taken aside, where no rotation reaches it, and checked
// again; the database is backed up as at exit; the copy's pages replace the database's in one transaction, so that
// whatever stops the process leaves either the old data or the copy's, never a mix; the schema is brought up to date.
// A lock that another instance holds past the usual wait fails it before anything changed. Until the
// pages are written, it stops soon after *cancelled becomes true, with nothing changed.
RestoreResult restore_backup(const QString& path, const std::atomic<bool>* cancelled = nullptr);
