#include "tests/support/backup_fixtures.h"

#include "app/database.h"
#include "app/paths.h"
#include "tests/support/store_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace test_support
{

bool make_database_file(const QString& path, const QString& prefix, int tasks, CopyKind kind)
{
    QFile::remove(path);
    if (kind == CopyKind::OlderSchema) {
        if (!sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                     "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                     "next_follow_date TEXT, description TEXT, file_path TEXT, status TEXT DEFAULT "
                                     "'باز', priority INTEGER DEFAULT 0)"),
                {}, path))
            return false;
    } else {
        // The program's own schema, made by the program's own code on that file.
        const QString live = DB_FILE;
        DB_FILE = path;
        const bool made = create_database();
        DB_FILE = live;
        if (!made)
            return false;
    }
    if (kind == CopyKind::Wal
        && sql_value(QStringLiteral("PRAGMA journal_mode=WAL"), {}, path).toString() != QLatin1String("wal"))
        return false;
    return sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "INSERT INTO tasks (title, description) SELECT ? || ' ' || i, 'شرح ' || i FROM n"),
        { tasks, prefix }, path);
}

QString make_backup_copy(const QString& name, CopyKind kind, const QDateTime& mtime, const QString& prefix, int tasks)
{
    QDir().mkpath(BACKUP_FOLDER);
    const QString path = QDir(BACKUP_FOLDER).filePath(name);
    bool made = false;
    switch (kind) {
    case CopyKind::Sound:
    case CopyKind::OlderSchema:
    case CopyKind::Wal:
        made = make_database_file(path, prefix, tasks, kind);
        break;
    case CopyKind::Truncated: {
        made = make_database_file(path, prefix, std::max(tasks, 400), CopyKind::Sound);
        const QByteArray bytes = read_all(path);
        made = made && write_all(path, bytes.left(bytes.size() / 2));
        break;
    }
    case CopyKind::Text:
        made = write_all(path, "Notes, not a database.\n");
        break;
    case CopyKind::Empty:
        made = write_all(path, QByteArray());
        break;
    }
    if (!made || !set_mtime(path, mtime))
        return {};
    return path;
}

QStringList titles_in(const QString& path)
{
    QStringList titles;
    if (!QFileInfo::exists(path))
        return titles;
    for (const QVariantList& row : sql_rows(QStringLiteral("SELECT title FROM tasks ORDER BY id"), {}, path))
        titles << row.value(0).toString();
    return titles;
}

QStringList backup_folder_names()
{
    return QDir(BACKUP_FOLDER)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace test_support
