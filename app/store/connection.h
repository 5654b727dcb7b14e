#pragma once

// The schema step (create_database) is part of every store user's view of the file.
#include "app/store/schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryDir;
struct sqlite3;
struct sqlite3_stmt;

// The three stored task statuses.
inline const QString STATUS_OPEN = QStringLiteral("باز");
inline const QString STATUS_AWAITING = QStringLiteral("در انتظار پیگیری");
inline const QString STATUS_DONE = QStringLiteral("انجام شد");
// The task types the forms offer, in their order; "سایر" is the column default.
inline const QStringList TASK_TYPES = { QStringLiteral("نامه"), QStringLiteral("تماس"), QStringLiteral("جلسه"),
    QStringLiteral("یادداشت"), QStringLiteral("سایر") };

// Every column some statement of the program reads, by table: a database that lacks one of them cannot
// be used. tasks.done_date is not among them, for create_database adds it to an older tasks table; a
// missing followups table it creates whole.
inline const QStringList TASK_COLUMNS_READ = { QStringLiteral("id"), QStringLiteral("title"),
    QStringLiteral("task_type"), QStringLiteral("sender"), QStringLiteral("create_date"), QStringLiteral("deadline"),
    QStringLiteral("next_follow_date"), QStringLiteral("description"), QStringLiteral("file_path"),
    QStringLiteral("status"), QStringLiteral("priority") };
inline const QStringList FOLLOWUP_COLUMNS_READ
    = { QStringLiteral("id"), QStringLiteral("task_id"), QStringLiteral("follow_date"), QStringLiteral("person"),
          QStringLiteral("result"), QStringLiteral("next_follow_date") };

// How to open a database file for reading so that nothing is created or changed beside it. SQLite makes
// a -wal and a -shm for a file in WAL mode, and a connection that cannot write leaves them there.
//  - A file with no -wal beside it holds all of its commits itself: it is read as a file nobody changes
//    when it is in WAL mode, or when `unchanging` says that nobody writes it (a backup copy).
//  - A -wal beside it with no -shm (a database copied by hand, or a -shm deleted) would need a -shm made:
//    the file and its -wal are copied into a private temporary folder, made in `private_folder`, and read
//    there, commits of the -wal included; the folder must outlive the connection.
//    So is a -wal beside an unchanging copy.
//  - Otherwise the file is read as it is, read-only: a -wal and a -shm already there are used, as the
//    connections that are writing it use them, and nothing new is made.
struct UntouchedOpen {
    QByteArray uri; // for sqlite3_open_v2 with `flags`, which include SQLITE_OPEN_URI
    int flags = 0;
    QString error; // why it cannot be read; then `uri` is empty
};
UntouchedOpen untouched_open(const QString& path, bool unchanging, std::unique_ptr<QTemporaryDir>* private_folder);

// One result row of DbSession::query, valid only inside the row callback.
class DbRow final
{
public:
    explicit DbRow(sqlite3_stmt* statement)
        : statement_(statement)
    {
    }
    Q_DISABLE_COPY_MOVE(DbRow)

    int column_count() const;
    bool is_null(int column) const;
    qint64 integer(int column) const;
    // The column as text, UTF-16 exactly as stored; NULL reads as a null QString.
    QString text(int column) const;
    // The column as the value SQLite holds: qint64, double, QString, QByteArray, or a null QString for NULL.
    QVariant value(int column) const;

private:
    sqlite3_stmt* statement_;
};

// One storage operation: its own connection to DB_FILE with the 5-second busy wait, its statements in
// one transaction, and on destruction without commit() a rollback, so that nothing of a failed
// operation remains. No connection outlives the object. Queries live only inside query()/exec(),
// so none of them outlives the connection either.
class DbSession final
{
public:
    // No mode but Create makes a missing file: a missing database fails to open with a message
    // saying that the file is gone.
    enum class Mode {
        ReadOnly, // read-only, no transaction
        Read, // a read transaction: one consistent view, and writers kept out until it ends
        Write, // BEGIN IMMEDIATE: waits for the write lock up front instead of failing mid-way
        Create, // Write, making the file when it is missing: start-up's schema step alone
        Untouched, // ReadOnly, creating and changing nothing beside the file (see untouched_open)
    };
    enum class LockWait {
        Wait, // another instance's lock is waited for, up to five seconds
        NoWait, // fails at once with SQLITE_BUSY: for the GUI thread, which retries later instead
    };

    explicit DbSession(Mode mode, LockWait wait = LockWait::Wait);
    ~DbSession();
    Q_DISABLE_COPY_MOVE(DbSession)

    bool is_open() const { return open_; }

    // Runs one statement with positional parameters; `row` is called for every result row. A null
    // QVariant or a null QString binds NULL; text is bound as UTF-16, exactly.
    bool query(const QString& sql, const QVariantList& binds, const std::function<void(const DbRow&)>& row = {});
    // Runs one statement; `rows_affected` receives the number of changed rows.
    bool exec(const QString& sql, const QVariantList& binds = {}, int* rows_affected = nullptr);
    bool commit();

    // The database's own message for the last failure, and SQLite's primary result code.
    QString error() const { return error_; }
    int error_code() const { return error_code_; }

    // While set, every statement checks the flag as it runs, and while it waits for another
    // instance's lock, and stops soon after it becomes true; the failing call leaves cancelled() true.
    void set_cancellation(const std::atomic<bool>* cancelled);
    bool cancelled() const { return cancelled_; }

    // The connection itself, for what the statements above cannot do (the backup's page copy).
    sqlite3* handle() const { return db_; }

    // Connections of every session alive in the process: none may outlive its operation.
    static int open_connections();

private:
    bool run(const QString& sql, const QVariantList& binds, const std::function<void(const DbRow&)>* row,
        int* rows_affected);
    static int wait_unless_cancelled(void* session, int attempt);
    void fail();
    void fail(const QString& message, int code);

    // Where an Untouched session reads a copy of the file and its -wal; removed after the connection.
    std::unique_ptr<QTemporaryDir> private_folder_;
    sqlite3* db_ = nullptr;
    const std::atomic<bool>* cancel_flag_ = nullptr;
    std::chrono::steady_clock::time_point busy_since_;
    bool cancelled_ = false;
    bool open_ = false;
    bool in_transaction_ = false;
    QString error_;
    int error_code_ = 0;
};

// Whether the file's header asks for WAL mode, read without opening it as a database.
bool header_says_wal(const QString& path);

// A value bound as text: an empty text stays the empty text and is never written as NULL.
QVariant text_value(const QString& text);
// NULL for none.
QVariant optional_text_value(const std::optional<QString>& text);

// The result of a storage operation as the windows need it.
struct [[nodiscard]] StoreResult {
    // Busy: another instance holds a lock and the operation was asked not to wait for it.
    enum class Outcome { Ok, Missing, Failed, Cancelled, Busy };
    Outcome outcome = Outcome::Ok;
    QString error;

    bool ok() const { return outcome == Outcome::Ok; }
    bool missing() const { return outcome == Outcome::Missing; }
    bool failed() const { return outcome == Outcome::Failed; }
    bool cancelled() const { return outcome == Outcome::Cancelled; }
    bool busy() const { return outcome == Outcome::Busy; }
    static StoreResult failure(const QString& message) { return { Outcome::Failed, message }; }
    static StoreResult task_missing() { return { Outcome::Missing, {} }; }
    static StoreResult cancellation() { return { Outcome::Cancelled, {} }; }
    static StoreResult lock_held() { return { Outcome::Busy, {} }; }
};

StoreResult save_task(const QString& title, const QString& task_type, const QString& sender, const QString& create_date,
    const QString& deadline, const QString& next_follow_date, const QString& description,
    const std::optional<QString>& file_path);

// A task as the two list windows show it. NULL columns read as null (empty) strings.
struct TaskRow {
    qint64 id = 0;
    QString title;
    QString task_type;
    QString sender;
    QString next_follow_date;
    QString status;
    QString done_date;
};

struct AgendaCounts {
    qint64 overdue = 0;
    qint64 today = 0;
    qint64 done = 0;
};

StoreResult load_agenda(const QString& day, std::vector<TaskRow>* rows);
StoreResult count_agenda(const QString& day, AgendaCounts* counts);
// Gives the tasks, top row first, the priorities 1000, 999, ... in one transaction.
StoreResult save_order(const std::vector<qint64>& ids);

// Newest first; an empty search adds no condition, the status filter "همه" none either. The text is
// found in title, sender or description whichever way its Persian letters, digits, joiners and vowel
// marks were typed; "%" and "_" keep their LIKE meaning. A text without them, NUL included, is found
// as it is by a test whose time is linear in the texts' lengths; one with them, by a matcher whose time
// is at most their product, with NUL left out of the pattern as LIKE would have ended it there. Either
// stops soon after a cancellation, however long the text it is reading.
inline const QString FILTER_ALL = QStringLiteral("همه");
// The longest search text the browser's field takes: words and phrases, not documents.
inline constexpr int SEARCH_TEXT_MAX_LENGTH = 200;
StoreResult search_tasks(const QString& text, const QString& status_filter, std::vector<TaskRow>* rows);
// Ids of the tasks the browser shows, newest first, under the same search and filter as search_tasks.
// When *cancelled becomes true the statement stops and the result is Cancelled.
StoreResult search_task_ids(const QString& text, const QString& status_filter, std::vector<qint64>* ids,
    const std::atomic<bool>* cancelled = nullptr);
// The list rows of these ids, on one short read connection, in no particular order; an id whose task no
// longer exists is simply absent. With LockWait::NoWait, Busy at once while another instance's lock
// keeps readers out.
StoreResult load_task_rows(
    const std::vector<qint64>& ids, std::vector<TaskRow>* rows, DbSession::LockWait wait = DbSession::LockWait::Wait);
StoreResult delete_task(qint64 id);
// Missing when no task has this id.
StoreResult mark_task_done(qint64 id, const QString& today);

// One task's editable and shown columns. No file_path stands for NULL, so that NULL survives a round trip.
struct TaskRecord {
    QString title;
    QString task_type;
    QString sender;
    QString create_date;
    QString deadline;
    QString next_follow_date;
    QString description;
    QString status;
    std::optional<QString> file_path;
};

// The columns a task is read from, in the order read_task_columns() takes them. The description is
// left to the caller, which reads it whole or only its start.
inline constexpr char TASK_READ_COLUMNS[]
    = "title, task_type, sender, create_date, deadline, next_follow_date, status, file_path";
// Fills all of the record but its description from a row that begins with TASK_READ_COLUMNS.
void read_task_columns(const DbRow& row, TaskRecord* record);

struct FollowUpRecord {
    QString follow_date;
    QString person;
    QString result;
    QString next_follow_date;
};

// Missing when no task has this id; the follow-ups are read on the same connection, oldest first.
StoreResult load_task(qint64 id, TaskRecord* task, std::vector<FollowUpRecord>* followups = nullptr);
// The editable columns, for a save that writes only those the user changed.
enum TaskColumn : unsigned {
    COLUMN_TITLE = 1U << 0,
    COLUMN_TASK_TYPE = 1U << 1,
    COLUMN_SENDER = 1U << 2,
    COLUMN_CREATE_DATE = 1U << 3,
    COLUMN_DEADLINE = 1U << 4,
    COLUMN_NEXT_FOLLOW_DATE = 1U << 5,
    COLUMN_DESCRIPTION = 1U << 6,
    COLUMN_FILE_PATH = 1U << 7,
    ALL_EDITABLE_COLUMNS = (1U << 8) - 1,
};

// Writes the given editable columns of the task and leaves every other one exactly as stored (NULL,
// bytes, a BLOB); Missing when no task has this id, whether or not a column is given.
StoreResult update_task(qint64 id, const TaskRecord& task, unsigned columns = ALL_EDITABLE_COLUMNS);
// Inserts the follow-up and moves the task in one transaction; Missing (nothing stored) when no
// task has this id.
StoreResult add_followup(qint64 task_id, const QString& follow_date, const QString& person, const QString& result,
    const QString& next_follow_date);
