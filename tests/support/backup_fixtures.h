#pragma once

// Backup folders to restore from: sound copies and the kinds of file a backup folder may also hold.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace test_support
{

enum class CopyKind {
    Sound, // the program's schema with its tasks
    OlderSchema, // tasks without the done_date column an older version lacked
    Wal, // left in WAL mode by an outside tool
    Truncated, // a sound copy cut in half
    Text, // a text file that only ends in ".db"
    Empty, // nothing in it
};

// A database at `path` in the program's schema, holding `tasks` tasks titled "<prefix> 1", "<prefix> 2" ...
bool make_database_file(const QString& path, const QString& prefix, int tasks, CopyKind kind = CopyKind::Sound);

// A file of that kind named `name` in BACKUP_FOLDER, with this modification time; its path.
QString make_backup_copy(const QString& name, CopyKind kind, const QDateTime& mtime,
    const QString& prefix = QStringLiteral("copy"), int tasks = 3);

// The titles of the file's tasks, oldest first; empty when it cannot be read.
QStringList titles_in(const QString& path);

// The names in BACKUP_FOLDER.
QStringList backup_folder_names();

} // namespace test_support
