/*
 * Builds the database files and plain files that a restore is tried on. make_backup_copy picks a
 * recipe by kind, passes the database kinds to make_database_file and stamps the modification time
 * last. make_database_file chooses a schema, alters it for the kind and fills it with numbered
 * tasks; for WalBeside the later tasks go through commit_into_wal. The SQL helpers are given the
 * file's path, while DB_FILE is redirected just for the run of create_database. A step that fails
 * ends the build with false, or with an empty path.
 */
#include "tests/support/backup_fixtures.h"

#include "app/store/paths.h"
#include "app/store/schema.h"
#include "tests/support/store_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace test_support
{

namespace
{

// Binds are the first number, the last number and the title prefix: 1, 3, "copy" gives "copy 1" to
// "copy 3". The first number is selected before the limit is tested.
const QString INSERT_TASKS
    = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                     "INSERT INTO tasks (title, description) SELECT ? || ' ' || i, 'شرح ' || i FROM n");

} // namespace

bool commit_into_wal(const QString& path, const QString& sql, const QVariantList& binds)
{
    sqlite3* db = nullptr;
    // Opened without the create flag, so a missing file is an error. Both settings are needed:
    // automatic checkpoints would move the commit into the main file, and the last connection to
    // close would otherwise checkpoint and delete the -wal.
    bool ok = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    ok = ok && sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < binds.size(); ++i) {
        // Numbers must be bound as numbers. SQLite sorts each integer before any text, so with a
        // limit bound as text the test i < ? in INSERT_TASKS would stay true and the recursion
        // would not end.
        if (binds[i].typeId() == QMetaType::Int) {
            ok = sqlite3_bind_int(statement, i + 1, binds[i].toInt()) == SQLITE_OK;
        } else {
            const QByteArray value = binds[i].toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, since value is gone before the
            // statement runs.
            ok = sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT)
                == SQLITE_OK;
        }
    }
    // With no open transaction this single step also commits. A statement that returns a row gives
    // SQLITE_ROW and counts as failed.
    ok = ok && sqlite3_step(statement) == SQLITE_DONE;
    // Finalized before the close, because sqlite3_close refuses while a statement is still open.
    // Both calls accept null, so the failed paths end here too.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // A database that is not in WAL mode has no -wal, which reads as size 0 and gives false.
    return ok && QFileInfo(path + QStringLiteral("-wal")).size() > 0;
}

bool make_database_file(const QString& path, const QString& prefix, int tasks, CopyKind kind)
{
    // An old -wal or -shm must go with the old file, or SQLite could take it for part of the new
    // database.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (kind == CopyKind::OlderSchema || kind == CopyKind::UpgradeBlocked) {
        if (!sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                     "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                     "next_follow_date TEXT, description TEXT, file_path TEXT, status TEXT DEFAULT "
                                     "'باز', priority INTEGER DEFAULT 0)"),
                {}, path))
            return false;
        // Tables and indexes share one set of names in SQLite, so this index makes a later CREATE
        // TABLE followups fail.
        if (kind == CopyKind::UpgradeBlocked
            && !sql_exec(QStringLiteral("CREATE INDEX followups ON tasks (title)"), {}, path))
            return false;
    } else if (kind == CopyKind::TitleOnly) {
        // Filled here with its own insert, because INSERT_TASKS also writes description, a column
        // this table lacks.
        return sql_exec(
                   QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL)"), {},
                   path)
            && sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                       "INSERT INTO tasks (title) SELECT ? || ' ' || i FROM n"),
                { tasks, prefix }, path);
    } else {
        // The program's own schema, made by the program's own code on that file.
        const QString live = DB_FILE;
        DB_FILE = path;
        const bool made = create_database().ok();
        // Put back before the result is looked at, so a failed creation does not leave the
        // program's path on the fixture.
        DB_FILE = live;
        if (!made)
            return false;
    }
    if (kind == CopyKind::FollowupsLacking
        && !(sql_exec(QStringLiteral("DROP TABLE followups"), {}, path)
            && sql_exec(QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER, "
                                       "follow_date TEXT, next_follow_date TEXT, status TEXT DEFAULT 'باز')"),
                {}, path)))
        return false;
    if (kind == CopyKind::Newer && !sql_exec(QStringLiteral("PRAGMA user_version = 9999"), {}, path))
        return false;
    if ((kind == CopyKind::Wal || kind == CopyKind::WalBeside)
        && sql_value(QStringLiteral("PRAGMA journal_mode=WAL"), {}, path).toString() != QLatin1String("wal"))
        return false;
    // With 5 tasks, WalBeside writes 1 and 2 here and leaves 3 to 5 for commit_into_wal; the other
    // kinds write all 5 here.
    const int in_file = kind == CopyKind::WalBeside ? std::min(tasks, 2) : tasks;
    if (!sql_exec(INSERT_TASKS, { 1, in_file, prefix }, path))
        return false;
    if (kind != CopyKind::WalBeside)
        return true;
    // Copied by hand without its -shm.
    const bool committed = commit_into_wal(path, INSERT_TASKS, { in_file + 1, tasks, prefix });
    // The removal stands first so that it also happens after a failed commit. SQLite can rebuild
    // the -shm from the -wal.
    return QFile::remove(path + QStringLiteral("-shm")) && committed;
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
    case CopyKind::WalBeside:
    case CopyKind::TitleOnly:
    case CopyKind::FollowupsLacking:
    case CopyKind::UpgradeBlocked:
    case CopyKind::Newer:
        made = make_database_file(path, prefix, tasks, kind);
        break;
    case CopyKind::Truncated: {
        // At least 400 tasks, even when 3 are asked for, so that the cut takes away many rows and
        // not just the end of a tiny file.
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
    // Set after the last write, since writing would move the time again. On failure the path is
    // empty, though a partly built file may remain.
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
    // Hidden and system entries are listed as well, so leftovers with such attributes show up, and
    // sorting by name keeps the result comparable.
    return QDir(BACKUP_FOLDER)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace test_support
