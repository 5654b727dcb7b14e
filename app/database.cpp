/*
 * Keeps tasks and their follow-ups in one SQLite file. Each store function opens a DbSession for
 * itself, runs its statements inside that session's transaction and returns a StoreResult. A
 * writer must reach commit(): when it returns early, the session's destructor rolls its work back.
 * Errors collect in the session, so a chain of calls joined by && can stop at the first failure
 * and report session.error() once. Sessions share nothing but the file, and a second writer waits
 * for the first one's lock.
 */
#include "app/database.h"

#include "app/paths.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#include <sqlite3.h>

namespace {

// Qt finds connections by name in a process-wide registry, so two live sessions must not share
// one. The first name is "vantorel-0", the next "vantorel-1".
QString next_connection_name()
{
    // Relaxed ordering is enough: the increment is atomic, and only the uniqueness of the number
    // matters.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("vantorel-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Prefers SQLite's own message to Qt's combined text, and falls back to a fixed phrase so that a
// failure does not reach the caller with an empty message.
QString message_of(const QSqlError& error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// IF NOT EXISTS leaves an existing table as it is, so a column added here reaches only new
// databases. An existing one needs its own ALTER TABLE step in create_database, as done_date has.
const QString SCHEMA_TASKS = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS tasks ("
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

// SQLite checks the foreign key only on connections where enforcement is switched on, so
// delete_task removes a task's follow-ups itself instead of relying on it.
const QString SCHEMA_FOLLOWUPS = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS followups ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "task_id INTEGER, "
    "follow_date TEXT, "
    "person TEXT, "
    "result TEXT, "
    "next_follow_date TEXT, "
    "status TEXT DEFAULT 'باز', "
    "FOREIGN KEY(task_id) REFERENCES tasks(id))");

// Reads by position: a SELECT passed here must start with id, title, task_type, sender,
// next_follow_date, status, done_date. Further columns are ignored, such as the priority that
// load_agenda selects.
TaskRow task_row_from(const QSqlQuery& q)
{
    TaskRow row;
    row.id = q.value(0).toLongLong();
    row.title = q.value(1).toString();
    row.task_type = q.value(2).toString();
    row.sender = q.value(3).toString();
    row.next_follow_date = q.value(4).toString();
    row.status = q.value(5).toString();
    row.done_date = q.value(6).toString();
    return row;
}

} // namespace

// A constructor cannot return a result, so a failed open or BEGIN leaves open_ false with the
// error kept. Later query(), exec() and commit() calls then return false without touching that
// error, and callers may skip a separate check.
DbSession::DbSession(Mode mode)
    : name_(next_connection_name())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(DB_FILE);
    // The timeout is in milliseconds: a statement that meets another connection's lock retries for
    // up to five seconds before it fails as busy.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    if (mode == Mode::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open()) {
        fail(message_of(db.lastError()), db.lastError().nativeErrorCode());
        return;
    }
    // Must be set before the BEGIN below, because exec() refuses to run on a session that is not
    // open.
    open_ = true;
    // A plain BEGIN takes no lock until the first read, and from then on the session's queries see
    // one state of the database. BEGIN IMMEDIATE takes the write lock at once, so a wait for
    // another writer happens here and not halfway through the changes.
    if (mode == Mode::Read)
        in_transaction_ = exec(QStringLiteral("BEGIN"));
    else if (mode == Mode::Write)
        in_transaction_ = exec(QStringLiteral("BEGIN IMMEDIATE"));
    // Without its transaction a Write session would commit each statement separately, so a failed
    // BEGIN makes the session unusable. ReadOnly sessions run without an explicit transaction.
    if (mode != Mode::ReadOnly && !in_transaction_)
        open_ = false;
}

DbSession::~DbSession()
{
    {
        // The inner scope destroys this handle and the rollback query before removeDatabase(),
        // which requires that nothing still uses the connection. The false argument keeps the
        // lookup from opening a connection that failed to open.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen()) {
            // Still set when commit() was not called or failed, so an early return in a store
            // function undoes its changes. Read sessions normally end here too.
            if (in_transaction_) {
                QSqlQuery rollback(db);
                rollback.exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name_);
}

// For example, extended code 517 (SQLITE_BUSY_SNAPSHOT) is 2 * 256 + 5 and is stored as 5,
// SQLITE_BUSY. A code that is not a number becomes 0.
void DbSession::fail(const QString& message, const QString& native_code)
{
    error_ = message;
    // The driver may report an extended result code; the primary code is its low byte.
    error_code_ = native_code.toInt() & 0xff;
}

// Calls row once for each result row, with the query positioned on it; the callback may be empty.
// Rows already handed over are not taken back when a later step fails, which is why callers clear
// their output on false.
bool DbSession::query(const QString& sql, const QVariantList& binds,
                      const std::function<void(const QSqlQuery&)>& row)
{
    if (!open_)
        return false;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    // Rows are visited once and in order, so the driver need not cache them for moving backwards.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        fail(message_of(q.lastError()), q.lastError().nativeErrorCode());
        return false;
    }
    for (const QVariant& value : binds)
        q.addBindValue(value);
    if (!q.exec()) {
        fail(message_of(q.lastError()), q.lastError().nativeErrorCode());
        return false;
    }
    while (q.next()) {
        if (row)
            row(q);
    }
    // A step that fails after some rows (I/O error, corruption) ends the loop like the last row.
    if (q.lastError().isValid()) {
        fail(message_of(q.lastError()), q.lastError().nativeErrorCode());
        return false;
    }
    return true;
}

// Writes *rows_affected only on success, so callers start their counter at 0. Values bind to the
// "?" marks in list order.
bool DbSession::exec(const QString& sql, const QVariantList& binds, int* rows_affected)
{
    if (!open_)
        return false;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.prepare(sql)) {
        fail(message_of(q.lastError()), q.lastError().nativeErrorCode());
        return false;
    }
    for (const QVariant& value : binds)
        q.addBindValue(value);
    if (!q.exec()) {
        fail(message_of(q.lastError()), q.lastError().nativeErrorCode());
        return false;
    }
    if (rows_affected)
        *rows_affected = q.numRowsAffected();
    return true;
}

// The variant holds the driver's sqlite3 pointer, which belongs to the connection and is valid
// only while this session lives.
QVariant DbSession::native_handle() const
{
    return QSqlDatabase::database(name_, false).driver()->handle();
}

// Succeeds with nothing to do when no transaction is running. If COMMIT fails, in_transaction_
// stays true and the destructor rolls back.
bool DbSession::commit()
{
    if (!open_)
        return false;
    if (!in_transaction_)
        return true;
    if (!exec(QStringLiteral("COMMIT")))
        return false;
    in_transaction_ = false;
    return true;
}

QVariant text_value(const QString& text)
{
    // A null QString would reach SQLite as NULL; the store keeps empty fields as the empty text.
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

// Keeps "no value" apart from "empty": nullopt is stored as SQL NULL, while a null or empty string
// is stored as ''.
QVariant optional_text_value(const std::optional<QString>& text)
{
    if (!text)
        return QVariant(QMetaType::fromType<QString>());
    return text_value(*text);
}

// Can run on every save, since each step does nothing when its part of the schema exists. SQLite's
// schema changes are transactional, so the tables and the added column appear together or not at
// all.
bool create_database(QString* error)
{
    DbSession session(DbSession::Mode::Write);
    bool has_done_date = false;
    // The order matters: the table must exist before its columns are listed, and has_done_date is
    // set by that listing before the next operand reads it. Column 1 of table_info is the column's
    // name.
    const bool ok = session.exec(SCHEMA_TASKS) && session.exec(SCHEMA_FOLLOWUPS)
        && session.query(QStringLiteral("PRAGMA table_info(tasks)"), {},
                         [&has_done_date](const QSqlQuery& q) {
                             if (q.value(1).toString() == QLatin1String("done_date"))
                                 has_done_date = true;
                         })
        && (has_done_date || session.exec(QStringLiteral("ALTER TABLE tasks ADD COLUMN done_date TEXT")))
        && session.commit();
    if (!ok && error)
        *error = session.error();
    return ok;
}

StoreResult save_task(const QString& title, const QString& task_type, const QString& sender,
                      const QString& create_date, const QString& deadline, const QString& next_follow_date,
                      const QString& description, const std::optional<QString>& file_path)
{
    // create_database's session has ended when it returns. Were it still open, its write lock
    // would block the session opened below.
    QString error;
    if (!create_database(&error))
        return StoreResult::failure(error);
    DbSession session(DbSession::Mode::Write);
    // status, priority and done_date are not listed, so a new task gets the table's defaults: the
    // open status, priority 0 and no completion date.
    const bool ok = session.exec(
                        QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                                       "next_follow_date, description, file_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {text_value(title), text_value(task_type), text_value(sender), text_value(create_date),
                         text_value(deadline), text_value(next_follow_date), text_value(description),
                         optional_text_value(file_path)})
        && session.commit();
    return ok ? StoreResult{} : StoreResult::failure(session.error());
}

StoreResult load_agenda(const QString& day, std::vector<TaskRow>* rows)
{
    rows->clear();
    DbSession session(DbSession::Mode::Read);
    // Dates are compared as text, which matches calendar order only for zero-padded values of one
    // format: "1403/02/09" sorts before "1403/02/10", but "1403/2/9" sorts after it. An empty date
    // sorts before any non-empty day and so matches for an unfinished task; a NULL one does not.
    // Finished tasks come last, and within each group the priorities from save_order decide.
    const bool ok = session.query(
        QStringLiteral("SELECT id, title, task_type, sender, next_follow_date, status, done_date, priority "
                       "FROM tasks WHERE ((next_follow_date = ? OR next_follow_date < ?) AND status != 'انجام شد') "
                       "OR done_date = ? ORDER BY CASE WHEN status = 'انجام شد' THEN 1 ELSE 0 END, priority DESC"),
        {day, day, day}, [rows](const QSqlQuery& q) { rows->push_back(task_row_from(q)); });
    if (!ok) {
        rows->clear();
        return StoreResult::failure(session.error());
    }
    return {};
}

StoreResult count_agenda(const QString& day, AgendaCounts* counts)
{
    // One Read session serves the three counts, so a write by another connection cannot fall
    // between them.
    DbSession session(DbSession::Mode::Read);
    AgendaCounts result;
    // The condition is pasted into the SQL, so it must be a fixed text with exactly one "?", which
    // receives the day.
    auto count = [&session, &day](const QString& condition, qint64* out) {
        return session.query(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE ") + condition, {day},
                             [out](const QSqlQuery& q) { *out = q.value(0).toLongLong(); });
    };
    const bool ok = count(QStringLiteral("next_follow_date < ? AND status != 'انجام شد'"), &result.overdue)
        && count(QStringLiteral("next_follow_date = ? AND status != 'انجام شد'"), &result.today)
        && count(QStringLiteral("done_date = ? AND status = 'انجام شد'"), &result.done);
    if (!ok)
        return StoreResult::failure(session.error());
    *counts = result;
    return {};
}

// Stores a list order as falling priorities, which load_agenda sorts by: three ids get 1000, 999
// and 998. A task not in the list keeps its old priority. An id without a task changes nothing,
// and a repeated id keeps its last position. A failure midway rolls back the whole order.
StoreResult save_order(const std::vector<qint64>& ids)
{
    DbSession session(DbSession::Mode::Write);
    qint64 priority = 1000;
    for (qint64 id : ids) {
        if (!session.exec(QStringLiteral("UPDATE tasks SET priority = ? WHERE id = ?"), {priority, id}))
            return StoreResult::failure(session.error());
        --priority;
    }
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}

namespace {

// The browser's WHERE and ORDER BY, shared by the row and the id statements.
QString browser_condition(const QString& text, const QString& status_filter, QVariantList* binds)
{
    // The always-true condition lets each filter be appended with AND, whichever of them are
    // present.
    QString sql = QStringLiteral(" WHERE 1=1");
    if (!text.isEmpty()) {
        // "%" and "_" typed by the user keep their LIKE meaning; the text is still only ever a bound value.
        sql += QStringLiteral(" AND (title LIKE ? OR sender LIKE ? OR description LIKE ?)");
        // Values must be added in the order of their "?" marks. Text "ab" with a status filter
        // gives %ab%, %ab%, %ab% and then the status.
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        *binds << pattern << pattern << pattern;
    }
    if (status_filter != FILTER_ALL) {
        sql += QStringLiteral(" AND status = ?");
        *binds << status_filter;
    }
    // export_tasks_csv tests whether the ids it receives are descending before it chooses a single
    // scan over their range, so a different order here would cost it that path.
    return sql + QStringLiteral(" ORDER BY id DESC");
}

// SQLite calls this while a statement runs; a nonzero return interrupts it, and the pending step
// fails with SQLITE_INTERRUPT.
int stop_when_cancelled(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

StoreResult search_tasks(const QString& text, const QString& status_filter, std::vector<TaskRow>* rows)
{
    rows->clear();
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT id, title, task_type, sender, next_follow_date, status, done_date "
                                       "FROM tasks")
        + browser_condition(text, status_filter, &binds);
    DbSession session(DbSession::Mode::Read);
    const bool ok = session.query(sql, binds, [rows](const QSqlQuery& q) { rows->push_back(task_row_from(q)); });
    if (!ok) {
        rows->clear();
        return StoreResult::failure(session.error());
    }
    return {};
}

StoreResult search_task_ids(const QString& text, const QString& status_filter, std::vector<qint64>* ids,
                            const std::atomic<bool>* cancelled)
{
    ids->clear();
    QVariantList binds;
    const QByteArray sql = (QStringLiteral("SELECT id FROM tasks") + browser_condition(text, status_filter, &binds)).toUtf8();
    DbSession session(DbSession::Mode::Read);
    // query() would refuse a session that failed to open, but the raw handle used below bypasses
    // that check.
    if (!session.is_open())
        return StoreResult::failure(session.error());
    // Through the driver's own sqlite3 handle: a QVariant per id would cost more than the scan.
    sqlite3* db = *static_cast<sqlite3* const*>(session.native_handle().constData());
    // Asks SQLite to look at the flag about every 1000 virtual machine instructions, so even a
    // scan that finds no rows can be stopped. The const_cast only fits the C signature; the
    // handler just reads the flag.
    if (cancelled)
        sqlite3_progress_handler(db, 1000, stop_when_cancelled, const_cast<void*>(static_cast<const void*>(cancelled)));
    sqlite3_stmt* statement = nullptr;
    // step carries the outcome of both preparing and stepping. A failed prepare skips the loop,
    // leaves statement null, which finalize accepts, and ends in the failure branch below.
    int step = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    if (step == SQLITE_OK) {
        for (int i = 0; i < binds.size(); ++i) {
            // This buffer dies at the end of each pass, so SQLITE_TRANSIENT makes SQLite take its
            // own copy. Parameters are numbered from 1.
            const QByteArray value = binds[i].toString().toUtf8();
            sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            ids->push_back(sqlite3_column_int64(statement, 0));
    }
    // Copied now because later calls on the same connection may replace the message.
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (cancelled) {
        // Removed before the session ends, so that its closing ROLLBACK does not run under a
        // handler whose flag is already set.
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        // Checked before step, so an interrupted scan counts as cancelled and not as a database
        // error. A cancel that arrives just after the last row also discards the ids.
        if (cancelled->load()) {
            ids->clear();
            return StoreResult::cancellation();
        }
    }
    if (step != SQLITE_DONE) {
        ids->clear();
        return StoreResult::failure(error);
    }
    return {};
}

// Rows come back in no promised order, once per task, and ids without a task are left out, so
// match them by id and not by position.
StoreResult load_task_rows(const std::vector<qint64>& ids, std::vector<TaskRow>* rows)
{
    rows->clear();
    // An empty list is answered without opening the database.
    if (ids.empty())
        return {};
    QString placeholders;
    QVariantList binds;
    // Builds one "?" per id: three ids give "?,?,?". SQLite limits the parameters of one
    // statement, and a list beyond that limit makes the query fail.
    for (qint64 id : ids) {
        placeholders += placeholders.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        binds << id;
    }
    DbSession session(DbSession::Mode::Read);
    const bool ok = session.query(QStringLiteral("SELECT id, title, task_type, sender, next_follow_date, status, "
                                                 "done_date FROM tasks WHERE id IN (")
                                      + placeholders + QLatin1Char(')'),
                                  binds, [rows](const QSqlQuery& q) { rows->push_back(task_row_from(q)); });
    if (!ok) {
        rows->clear();
        return StoreResult::failure(session.error());
    }
    return {};
}

StoreResult delete_task(qint64 id)
{
    // Follow-ups go first, so no row refers to a deleted task at any point, and the shared
    // transaction keeps a failure from removing only one half. An id that does not exist still
    // counts as success.
    DbSession session(DbSession::Mode::Write);
    const bool ok = session.exec(QStringLiteral("DELETE FROM followups WHERE task_id = ?"), {id})
        && session.exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), {id}) && session.commit();
    return ok ? StoreResult{} : StoreResult::failure(session.error());
}

StoreResult mark_task_done(qint64 id, const QString& today)
{
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    // SQLite counts the rows matched, even when the values stay the same, so marking a finished
    // task again is not taken for a missing one.
    if (!session.exec(QStringLiteral("UPDATE tasks SET status = ?, done_date = ?, next_follow_date = '' WHERE id = ?"),
                      {STATUS_DONE, text_value(today), id}, &changed))
        return StoreResult::failure(session.error());
    if (changed == 0)
        return StoreResult::task_missing();
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}

// followups may be null when only the task is wanted. Both outputs are assigned after the last
// read has succeeded, so on any failure they keep their earlier contents.
StoreResult load_task(qint64 id, TaskRecord* task, std::vector<FollowUpRecord>* followups)
{
    DbSession session(DbSession::Mode::Read);
    bool found = false;
    TaskRecord record;
    bool ok = session.query(
        QStringLiteral("SELECT title, task_type, sender, create_date, deadline, next_follow_date, description, "
                       "status, file_path FROM tasks WHERE id = ?"),
        {id}, [&](const QSqlQuery& q) {
            found = true;
            record.title = q.value(0).toString();
            record.task_type = q.value(1).toString();
            record.sender = q.value(2).toString();
            record.create_date = q.value(3).toString();
            record.deadline = q.value(4).toString();
            record.next_follow_date = q.value(5).toString();
            record.description = q.value(6).toString();
            record.status = q.value(7).toString();
            // Kept as a QVariant so that NULL and the empty text stay distinct; update_task writes
            // each back as it was.
            record.file_path = q.value(8);
        });
    if (!ok)
        return StoreResult::failure(session.error());
    if (!found)
        return StoreResult::task_missing();
    std::vector<FollowUpRecord> history;
    if (followups) {
        ok = session.query(QStringLiteral("SELECT follow_date, person, result, next_follow_date FROM followups "
                                          "WHERE task_id = ? ORDER BY id ASC"),
                           {id}, [&history](const QSqlQuery& q) {
                               history.push_back({q.value(0).toString(), q.value(1).toString(),
                                                  q.value(2).toString(), q.value(3).toString()});
                           });
        if (!ok)
            return StoreResult::failure(session.error());
        *followups = std::move(history);
    }
    *task = std::move(record);
    return {};
}

// Leaves status unwritten although the record carries one: status changes through mark_task_done
// and add_followup.
StoreResult update_task(qint64 id, const TaskRecord& task)
{
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    const QVariant file_path = task.file_path.isNull() ? QVariant(QMetaType::fromType<QString>())
                                                       : text_value(task.file_path.toString());
    if (!session.exec(QStringLiteral("UPDATE tasks SET title = ?, task_type = ?, sender = ?, create_date = ?, "
                                     "deadline = ?, next_follow_date = ?, description = ?, file_path = ? WHERE id = ?"),
                      {text_value(task.title), text_value(task.task_type), text_value(task.sender),
                       text_value(task.create_date), text_value(task.deadline), text_value(task.next_follow_date),
                       text_value(task.description), file_path, id},
                      &changed))
        return StoreResult::failure(session.error());
    if (changed == 0)
        return StoreResult::task_missing();
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}

// Records the follow-up and moves the task along in one transaction: the task takes over the new
// next_follow_date, even an empty one, and the awaiting status, whatever its status was before.
StoreResult add_followup(qint64 task_id, const QString& follow_date, const QString& person, const QString& result,
                         const QString& next_follow_date)
{
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    const bool ok = session.exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, "
                                                "next_follow_date) VALUES (?, ?, ?, ?, ?)"),
                                 {task_id, text_value(follow_date), text_value(person), text_value(result),
                                  text_value(next_follow_date)})
        && session.exec(QStringLiteral("UPDATE tasks SET next_follow_date = ?, status = ? WHERE id = ?"),
                        {text_value(next_follow_date), STATUS_AWAITING, task_id}, &changed);
    if (!ok)
        return StoreResult::failure(session.error());
    // The session rolls the inserted row back on return: a follow-up never stands without its task.
    if (changed == 0)
        return StoreResult::task_missing();
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}
