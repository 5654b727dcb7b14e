#include "app/store/schema.h"

#include "app/store/connection.h"
#include "app/store/paths.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <iterator>
#include <memory>

namespace
{

// Version 1's tables as that version made them, spelled out whole: the defaults are STATUS_OPEN and the
// last of TASK_TYPES, but a later change to those must not change the tables of an earlier step.
const QString TASKS_TABLE = QStringLiteral("CREATE TABLE IF NOT EXISTS tasks ("
                                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                           "title TEXT NOT NULL, "
                                           "task_type TEXT DEFAULT 'سایر', "
                                           "sender TEXT, "
                                           "create_date TEXT, "
                                           "deadline TEXT, "
                                           "next_follow_date TEXT, "
                                           "description TEXT, "
                                           "file_path TEXT, "
                                           "status TEXT DEFAULT 'باز', "
                                           "priority INTEGER DEFAULT 0, "
                                           "done_date TEXT)");

const QString FOLLOWUPS_TABLE = QStringLiteral("CREATE TABLE IF NOT EXISTS followups ("
                                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                               "task_id INTEGER, "
                                               "follow_date TEXT, "
                                               "person TEXT, "
                                               "result TEXT, "
                                               "next_follow_date TEXT, "
                                               "status TEXT DEFAULT 'باز', "
                                               "FOREIGN KEY(task_id) REFERENCES tasks(id))");

const QString DELETED_TASKS_TABLE = QStringLiteral("CREATE TABLE IF NOT EXISTS deleted_tasks ("
                                                   "deletion INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                   "deleted_at TEXT NOT NULL, "
                                                   "id, title, task_type, sender, create_date, deadline, "
                                                   "next_follow_date, description, file_path, status, priority, "
                                                   "done_date)");

// A deleted task's repeat rule, as task_repeats held it, to come back with the task.
const QString DELETED_REPEATS_TABLE = QStringLiteral("CREATE TABLE IF NOT EXISTS deleted_repeats ("
                                                     "deletion INTEGER PRIMARY KEY REFERENCES deleted_tasks(deletion), "
                                                     "rule TEXT NOT NULL, "
                                                     "first_follow_date TEXT, "
                                                     "first_deadline TEXT)");

const QString DELETED_FOLLOWUPS_TABLE
    = QStringLiteral("CREATE TABLE IF NOT EXISTS deleted_followups ("
                     "deletion INTEGER NOT NULL REFERENCES deleted_tasks(deletion), "
                     "id, task_id, follow_date, person, result, next_follow_date, status)");

// 0 → 1. A file without a version is recognised by its columns: the tables it lacks are made whole,
// and a tasks table from before done_date gets it appended, NULL in every row. Today's tables, which
// only lack the number, are left as they are.
bool to_version_1(DbSession& session)
{
    bool has_done_date = false;
    return session.exec(TASKS_TABLE) && session.exec(FOLLOWUPS_TABLE)
        && session.query(QStringLiteral("PRAGMA table_info(tasks)"), {},
            [&has_done_date](const DbRow& r) {
                if (r.text(1).compare(QLatin1String("done_date"), Qt::CaseInsensitive) == 0)
                    has_done_date = true;
            })
        && (has_done_date || session.exec(QStringLiteral("ALTER TABLE tasks ADD COLUMN done_date TEXT")));
}

// 1 → 2. Repeating tasks: the rule of each task that has one, in a table of its own.
bool to_version_2(DbSession& session)
{
    return session.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS task_repeats ("
                                       "task_id INTEGER PRIMARY KEY, "
                                       "rule TEXT NOT NULL, "
                                       "first_follow_date TEXT, "
                                       "first_deadline TEXT)"));
}

// 2 → 3. Deleted tasks are kept apart, to be restored or removed for good: a copy of the task's row
// and of its follow-ups' rows, ids included. Their copied columns are declared without a type, so that
// a value goes in and comes back as it was stored: NULL, an integer in a text column, a BLOB, bytes
// that are not UTF-8. A deletion has a number of its own, for the same task id may be deleted twice:
// once by us, and again after another program inserted a task under that id.
bool to_version_3(DbSession& session)
{
    return session.exec(DELETED_TASKS_TABLE) && session.exec(DELETED_FOLLOWUPS_TABLE)
        && session.exec(DELETED_REPEATS_TABLE)
        && session.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS deleted_followups_of_deletion "
                                       "ON deleted_followups (deletion)"));
}

// The change log's triggers: a task's id goes in whenever the task comes, goes, or its searched text,
// its status (the browser's filter) or its id changes. Writes of other columns (dates, the agenda's
// order) log nothing, and nothing is logged while no index was ever tied to the file (no token): a
// database whose user never searched keeps no log.
const QString SEARCH_CHANGE_LOG[] = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS search_changes (task_id INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS search_index_state (token INTEGER)"),
    QStringLiteral("INSERT INTO search_index_state (token) SELECT NULL "
                   "WHERE NOT EXISTS (SELECT 1 FROM search_index_state)"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS search_changes_insert AFTER INSERT ON tasks "
                   "WHEN (SELECT token FROM search_index_state) IS NOT NULL "
                   "BEGIN INSERT INTO search_changes (task_id) VALUES (new.id); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS search_changes_update "
                   "AFTER UPDATE OF id, title, sender, description, status ON tasks "
                   "WHEN (SELECT token FROM search_index_state) IS NOT NULL AND (old.id IS NOT new.id "
                   "OR old.title IS NOT new.title OR old.sender IS NOT new.sender "
                   "OR old.description IS NOT new.description OR old.status IS NOT new.status) "
                   "BEGIN INSERT INTO search_changes (task_id) VALUES (old.id); "
                   "INSERT INTO search_changes (task_id) SELECT new.id WHERE new.id IS NOT old.id; END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS search_changes_delete AFTER DELETE ON tasks "
                   "WHEN (SELECT token FROM search_index_state) IS NOT NULL "
                   "BEGIN INSERT INTO search_changes (task_id) VALUES (old.id); END"),
};

// 3 → 4. The change log of the search index. The index starts missing: the program builds it beside
// its windows, and searches by reading every task until then.
bool to_version_4(DbSession& session)
{
    return make_search_change_log(session);
}

// 4 → 5. Without it, opening a task among millions of follow-ups read the whole table on the GUI
// thread. Another program's index of the same name is taken as it is.
bool to_version_5(DbSession& session)
{
    return session.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS followups_of_task ON followups (task_id)"));
}

// The steps in order: STEPS[n] takes a file from version n to n + 1.
using Step = bool (*)(DbSession&);
constexpr Step STEPS[] = { &to_version_1, &to_version_2, &to_version_3, &to_version_4, &to_version_5 };
static_assert(std::size(STEPS) == SCHEMA_VERSION, "one step for each version");
static_assert(STEPS[SEARCH_CHANGE_LOG_VERSION - 1] == &to_version_4, "the change log's version names its step");

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

} // namespace

bool make_search_change_log(DbSession& session)
{
    bool present = false;
    if (!search_change_log_present(session, &present))
        return false;
    for (const QString& statement : SEARCH_CHANGE_LOG) {
        if (!session.exec(statement))
            return false;
    }
    // A part made again missed what was written while it was gone: the index tied to the file no longer
    // knows those tasks. Untied, it is not used again, and the next build makes it anew.
    return present
        || (session.exec(QStringLiteral("UPDATE search_index_state SET token = NULL"))
            && session.exec(QStringLiteral("DELETE FROM search_changes")));
}

QStringList search_change_log_sql()
{
    return QStringList(std::begin(SEARCH_CHANGE_LOG), std::end(SEARCH_CHANGE_LOG));
}

bool search_change_log_present(DbSession& session, bool* present)
{
    int found = 0;
    const bool read
        = session.query(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE (type = 'table' AND name IN "
                                       "('search_changes', 'search_index_state')) OR (type = 'trigger' AND "
                                       "tbl_name = 'tasks' AND name IN ('search_changes_insert', "
                                       "'search_changes_update', 'search_changes_delete'))"),
            {}, [&found](const DbRow& r) { found = int(r.integer(0)); });
    *present = read && found == 5;
    return read;
}

QString newer_database_text(int version)
{
    return QStringLiteral("این پایگاه داده را نسخهٔ تازه\u200Cتری از برنامه نوشته است و این نسخه نمی\u200Cتواند "
                          "آن را بخواند یا در آن بنویسد. برنامه را به\u200Cروز کنید؛ پرونده دست\u200Cنخورده "
                          "مانده است.\nschema version %1, newer than %2, the newest this program knows")
        .arg(version)
        .arg(SCHEMA_VERSION);
}

QString unknown_version_text(int version)
{
    if (version >= 0)
        return newer_database_text(version);
    return QStringLiteral("شمارهٔ نسخهٔ این پایگاه داده را هیچ نسخه\u200Cای از این برنامه نمی\u200Cنویسد؛ شاید برنامهٔ "
                          "دیگری آن را تغییر داده است. برنامه نمی\u200Cتواند آن را بخواند یا در آن بنویسد؛ "
                          "پرونده دست\u200Cنخورده مانده است.\nschema version %1 is none of this program's, "
                          "which knows 0 to %2")
        .arg(version)
        .arg(SCHEMA_VERSION);
}

Result<void> create_database()
{
    // Looked at untouched first: a connection that may write would make a -wal and a -shm beside a newer
    // release's file in WAL mode, even to roll back at once.
    if (const FileSchema schema = read_file_schema(DB_FILE); schema.unknown_version())
        return StoreFailure::refused(unknown_version_text(schema.version));
    // One step per transaction, each read of the version under the write lock: a second instance
    // upgrading the same file at the same moment finds the step already taken and goes on from there.
    for (;;) {
        DbSession session(DbSession::Mode::Create);
        int version = 0;
        if (!session.query(
                QStringLiteral("PRAGMA user_version"), {}, [&version](const DbRow& r) { version = int(r.integer(0)); }))
            return StoreFailure::failed(session.error());
        // Rolled back with nothing written: the transaction took a lock and changed no page. A number
        // below 0 no release of ours writes: some other program set it.
        if (version > SCHEMA_VERSION || version < 0)
            return StoreFailure::refused(unknown_version_text(version));
        if (version == SCHEMA_VERSION)
            return {};
        const bool ok = STEPS[version](session)
            && session.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1)) && session.commit();
        if (!ok)
            return StoreFailure::failed(session.error());
    }
}

FileSchema read_file_schema(const QString& path)
{
    FileSchema schema;
    std::unique_ptr<QTemporaryDir> private_folder;
    const UntouchedOpen open = untouched_open(path, false, &private_folder);
    if (open.uri.isEmpty()) {
        schema.error = open.error;
        return schema;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(open.uri.constData(), &raw, open.flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // Closed before the private folder goes.
    const std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
    if (rc != SQLITE_OK) {
        schema.error = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory");
        return schema;
    }
    sqlite3_busy_timeout(raw, 5000);
    auto integer = [raw](const char* sql, int* out) {
        sqlite3_stmt* statement = nullptr;
        int step = sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
        if (step == SQLITE_OK && (step = sqlite3_step(statement)) == SQLITE_ROW)
            *out = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return step == SQLITE_ROW;
    };
    int tasks = 0;
    if (!integer("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tasks'", &tasks)
        || !integer("PRAGMA user_version", &schema.version)) {
        schema.error = QString::fromUtf8(sqlite3_errmsg(raw));
        return schema;
    }
    schema.has_tasks = tasks > 0;
    schema.read = true;
    return schema;
}
