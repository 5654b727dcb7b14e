#pragma once

// Backup folders to restore from: sound copies and the kinds of file a backup folder may also hold.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace test_support
{

enum class CopyKind {
    Sound, // the program's schema with its tasks
    OlderSchema, // tasks without the done_date column an older version lacked
    Wal, // left in WAL mode by an outside tool
    WalBeside, // a live WAL database copied by hand: two tasks in the file, the rest committed in its -wal
    TitleOnly, // a tasks table of id and title alone, and no followups table
    FollowupsLacking, // the program's tasks table beside a followups table without person and result
    UpgradeBlocked, // older schema, no followups table, and an index that has that name
    Newer, // the program's tables, written by a newer release: schema version 9999
    Truncated, // a sound copy cut in half
    Text, // a text file that only ends in ".db"
    Empty, // nothing in it
};

// A database at `path` in the program's schema, holding `tasks` tasks titled "<prefix> 1", "<prefix> 2" ...
// For WalBeside the -wal beside `path` belongs to the fixture; no -shm is left.
bool make_database_file(const QString& path, const QString& prefix, int tasks, CopyKind kind = CopyKind::Sound);

// A file of that kind named `name` in BACKUP_FOLDER, with this modification time; its path.
QString make_backup_copy(const QString& name, CopyKind kind, const QDateTime& mtime,
    const QString& prefix = QStringLiteral("copy"), int tasks = 3);

// Runs one statement on a database in WAL mode and leaves its commit in the -wal, as a program that is
// still running leaves it: no checkpoint, at commit or at close. The -shm stays too.
bool commit_into_wal(const QString& path, const QString& sql, const QVariantList& binds = {});

// The titles of the file's tasks, oldest first; empty when it cannot be read.
QStringList titles_in(const QString& path);

// The names in BACKUP_FOLDER.
QStringList backup_folder_names();

} // namespace test_support
