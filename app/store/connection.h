#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;
struct sqlite3;
struct sqlite3_stmt;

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

// The commits of this process's sessions that changed the database, counted as the file's change counter
// counts commits: what the file counted beyond them, other programs wrote.
struct OwnCommits {
    std::atomic<quint64> started { 0 };
    std::atomic<quint64> finished { 0 };
    std::atomic<quint64> failed { 0 };

    // Calls `look` (a read of the file's header) and gives how many of ours are in the file, or nothing
    // when one of ours was under way meanwhile, so that the file may or may not hold it: look again.
    std::optional<quint64> settled(const std::function<void()>& look) const;
};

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
        Open, // read-write with no transaction begun: for what must come before one (ATTACH)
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
    // Commits of this process's sessions that changed the database.
    static const OwnCommits& own_commits();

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
