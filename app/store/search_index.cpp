#include "app/store/search_index.h"

#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/text_fold.h"
#include "platform/files/file_ops.h"
#include "platform/runtime/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace search_index
{

namespace
{

const QString INDEX_FILE_NAME = QStringLiteral("search-index.db");
// Rows delivered before the rest: more than a screen of the browser's list.
constexpr std::size_t FIRST_ROWS = 128;
// Lock waits and other passing failures a build outlasts before it gives up.
constexpr int BUILD_RETRIES = 5;
// New starts one build makes at most. A start that does not last (an index another instance replaced,
// one damaged again at once) is tried again, but never without end: the next build goes on from there.
constexpr int BUILD_STARTS = 3;
// Room kept free beside what the database itself needs, for the program's other files.
constexpr qint64 RESERVED_BYTES = qint64(32) * 1024 * 1024;

// Index files a build gave up for the rest of the run, with the failure it reported: a cache that
// cannot be made there is not tried again at each search. Keyed by the file, so that another data
// folder is tried afresh. Only builds, on the runner, ever take the mutex.
QMutex given_up_mutex;
QHash<QString, StoreFailure> given_up;

std::optional<StoreFailure> given_up_failure()
{
    const QMutexLocker locker(&given_up_mutex);
    const auto found = given_up.constFind(index_file());
    if (found == given_up.constEnd())
        return std::nullopt;
    return *found;
}

// What the two files say about the index, read in one transaction.
struct Inspection {
    enum class Kind {
        Absent, // no file, not a database, damaged, or not made by this program
        Stale, // another fold version, another database's, or the change log is gone
        Building,
        Ready,
    };
    Kind kind = Kind::Absent;
    qint64 pending = 0; // logged changes, counted up to SEARCH_CATCH_UP_LIMIT + 1
    std::optional<qint64> built_through; // a build's last indexed id
    bool failed = false; // could not be told for a passing reason (a lock, a cancellation)
    // The database's token as this inspection found it (null: none): a new start goes ahead only
    // while it is unchanged, for another instance that renewed it has made or fed the index since.
    bool token_read = false;
    std::optional<qint64> token;
};

bool passing(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_INTERRUPT;
}

// Only where a transaction is still open: SQLite ends one itself on some failures (a full disk at
// commit), and a ROLLBACK then would fail and put its own error in place of the cause.
void roll_back(DbSession& session)
{
    if (session.handle() && !sqlite3_get_autocommit(session.handle()))
        session.exec(QStringLiteral("ROLLBACK"));
}

// A connection to the database with the index attached as "idx", no transaction begun; *attached false
// when there is no index file or it could not be attached (not a database, ...).
std::unique_ptr<DbSession> open_attached(const std::atomic<bool>* cancelled, bool* attached)
{
    auto session = std::make_unique<DbSession>(DbSession::Mode::Open);
    session->set_cancellation(cancelled);
    *attached = session->is_open() && QFileInfo::exists(index_file())
        && session->exec(QStringLiteral("ATTACH DATABASE ?1 AS idx"), { index_file() });
    return session;
}

Inspection inspect(DbSession& session)
{
    Inspection found;
    // The database first, so that an index file missing or not attached still leaves its token known.
    bool log_present = false;
    if (!search_change_log_present(session, &log_present)) {
        found.failed = passing(session.error_code());
        return found;
    }
    if (log_present) {
        if (!session.query(QStringLiteral("SELECT token FROM main.search_index_state"), {}, [&found](const DbRow& r) {
                if (!r.is_null(0))
                    found.token = r.integer(0);
            })) {
            found.failed = passing(session.error_code());
            return found;
        }
        found.token_read = true;
    }
    int fold_version = -1;
    qint64 index_token = 0;
    bool index_has_token = false;
    bool built = false;
    bool meta_read = false;
    if (!session.query(
            QStringLiteral("SELECT fold_version, token, built, built_through FROM idx.meta"), {}, [&](const DbRow& r) {
                meta_read = true;
                fold_version = int(r.integer(0));
                index_has_token = !r.is_null(1);
                index_token = r.integer(1);
                built = r.integer(2) != 0;
                if (!r.is_null(3))
                    found.built_through = r.integer(3);
            })) {
        found.failed = passing(session.error_code());
        return found;
    }
    if (!meta_read)
        return found;
    int tables = 0;
    if (!session.query(QStringLiteral("SELECT count(*) FROM idx.sqlite_master WHERE name IN "
                                      "('task_text', 'task_status', 'task_status_by_status')"),
            {}, [&tables](const DbRow& r) { tables = int(r.integer(0)); })) {
        found.failed = passing(session.error_code());
        return found;
    }
    if (tables != 3)
        return found;
    if (!log_present) {
        found.kind = Inspection::Kind::Stale;
        return found;
    }
    if (!session.query(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM main.search_changes LIMIT ?1)"),
            { SEARCH_CATCH_UP_LIMIT + 1 }, [&](const DbRow& r) { found.pending = r.integer(0); })) {
        found.failed = passing(session.error_code());
        found.kind = Inspection::Kind::Stale;
        return found;
    }
    if (fold_version != SEARCH_FOLD_VERSION || !found.token || !index_has_token || *found.token != index_token)
        found.kind = Inspection::Kind::Stale;
    else
        found.kind = built ? Inspection::Kind::Ready : Inspection::Kind::Building;
    return found;
}

// Inspects in a read transaction of its own.
Inspection inspect_now(DbSession& session)
{
    Inspection found;
    if (!session.exec(QStringLiteral("BEGIN"))) {
        found.failed = true;
        return found;
    }
    found = inspect(session);
    roll_back(session);
    return found;
}

// Every transaction that takes logged changes in, and every new start, gives both files a new token: a
// copy of the database made before it (a backup restored later) no longer matches the index. A build's
// batches need none: they run only while nothing is logged, so they index the tasks as they were at
// the last renewal.
qint64 new_token()
{
    return qint64(QRandomGenerator::system()->generate64() >> 1);
}

bool renew_token(DbSession& session)
{
    const qint64 token = new_token();
    return session.exec(QStringLiteral("UPDATE main.search_index_state SET token = ?1"), { token })
        && session.exec(QStringLiteral("UPDATE idx.meta SET token = ?1"), { token });
}

// Takes in up to `limit` logged changes, in one transaction that first checks that the index is still
// the database's. False when it is not, or on failure.
bool catch_up(DbSession& session, int limit)
{
    if (!session.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const Inspection found = inspect(session);
    const bool ok = !found.failed && (found.kind == Inspection::Kind::Ready || found.kind == Inspection::Kind::Building)
        && session.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS search_batch (task_id INTEGER PRIMARY KEY)"))
        && session.exec(QStringLiteral("DELETE FROM temp.search_batch"))
        && session.exec(QStringLiteral("INSERT OR IGNORE INTO temp.search_batch (task_id) "
                                       "SELECT task_id FROM main.search_changes LIMIT ?1"),
            { limit })
        && session.exec(
            QStringLiteral("DELETE FROM idx.task_text WHERE rowid IN (SELECT task_id FROM temp.search_batch)"))
        && session.exec(
            QStringLiteral("INSERT INTO idx.task_text (rowid, body) SELECT id, %1(title, sender, description) "
                           "FROM main.tasks WHERE id IN (SELECT task_id FROM temp.search_batch)")
                .arg(QLatin1String(SEARCH_INDEX_TEXT_FUNCTION)))
        && session.exec(
            QStringLiteral("DELETE FROM idx.task_status WHERE id IN (SELECT task_id FROM temp.search_batch)"))
        && session.exec(QStringLiteral("INSERT INTO idx.task_status (id, status) SELECT id, status FROM main.tasks "
                                       "WHERE id IN (SELECT task_id FROM temp.search_batch)"))
        && session.exec(
            QStringLiteral("DELETE FROM main.search_changes WHERE task_id IN (SELECT task_id FROM temp.search_batch)"))
        && renew_token(session) && session.exec(QStringLiteral("COMMIT"));
    if (!ok)
        roll_back(session);
    return ok;
}

// The phrase of an FTS5 query that holds exactly these characters.
QString phrase_of(const QByteArray& needle)
{
    QString phrase = QString::fromUtf8(needle);
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

// Beside the index while it is made: put in its place whole, so that no instance ever attaches half of one.
QString new_index_file()
{
    return index_file() + QStringLiteral("-new");
}

void remove_index_files()
{
    for (const QString& path : { index_file(), new_index_file() }) {
        for (const QString& suffix :
            { QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(path + suffix);
    }
}

// A new, empty index file tied to `token`, made beside the index on a connection of its own and renamed
// over it. Only while this instance holds the database's write lock: every write of the index holds it
// too, so a journal left beside the index then is no live writer's and goes with the file it belonged to.
bool make_index_file(qint64 token, QString* error, int* code)
{
    const QString made = new_index_file();
    for (const QString& suffix : { QString(), QStringLiteral("-journal") })
        QFile::remove(made + suffix);
    sqlite3* db = nullptr;
    const QByteArray path = made.toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const QByteArray sql = QStringLiteral("BEGIN IMMEDIATE;"
                                              "CREATE TABLE meta (fold_version INTEGER NOT NULL, token INTEGER, "
                                              "built INTEGER NOT NULL, built_through INTEGER);"
                                              "INSERT INTO meta (fold_version, token, built, built_through) "
                                              "VALUES (%1, %2, 0, NULL);"
                                              "CREATE VIRTUAL TABLE task_text USING fts5(body, "
                                              "tokenize = 'trigram case_sensitive 1');"
                                              "CREATE TABLE task_status (id INTEGER PRIMARY KEY, status TEXT);"
                                              "CREATE INDEX task_status_by_status ON task_status (status, id);"
                                              "COMMIT;")
                                   .arg(SEARCH_FOLD_VERSION)
                                   .arg(token)
                                   .toUtf8();
        rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        *code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
    }
    sqlite3_close(db);
    if (rc == SQLITE_OK) {
        for (const QString& suffix : { QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(index_file() + suffix);
        if (!file_ops::rename_replacing(made, index_file(), error)) {
            *code = SQLITE_CANTOPEN;
            rc = SQLITE_CANTOPEN;
        }
    }
    if (rc != SQLITE_OK) {
        for (const QString& suffix : { QString(), QStringLiteral("-journal") })
            QFile::remove(made + suffix);
    }
    return rc == SQLITE_OK;
}

// Whether every task can have its place in the index: an id that is an integer, and no other task's.
// The matcher reads ids as integers and orders them as SQLite does, and only such ids read and order
// alike in both; a table that another program made otherwise is left to the matcher. The one key column
// `id` of type INTEGER keeps later ids unique and integer where it can; a text or NULL written under it
// anyway fails the change log's insert or its intake.
bool tasks_indexable(DbSession& session, bool* indexable)
{
    int keys = 0;
    bool id_key = false;
    bool other = true;
    *indexable = false;
    if (!session.query(QStringLiteral("SELECT name, type FROM pragma_table_info('tasks', 'main') WHERE pk > 0"), {},
            [&](const DbRow& r) {
                ++keys;
                id_key = r.text(0).compare(QLatin1String("id"), Qt::CaseInsensitive) == 0
                    && r.text(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            }))
        return false;
    if (keys != 1 || !id_key)
        return true;
    if (!session.query(QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.tasks WHERE typeof(id) IS NOT 'integer')"), {},
            [&other](const DbRow& r) { other = r.integer(0) != 0; }))
        return false;
    *indexable = !other;
    return true;
}

enum class Start {
    Made, // a new index, tied to the database
    Overtaken, // another instance renewed the token since the inspection: to be inspected again
    Failed, // for a passing reason, or one that a new start may mend
    NoRoom, // the disk is full
    CannotMake, // no index file can be made where it belongs
    NotIndexable, // the tasks' ids do not suit the index
};

// Makes the index anew and ties it to the database: the change log made where a tool took it away, a
// new token, and the log emptied, since the build reads every task as it is from now on. All under the
// database's write lock, and only while the token is the one the inspection saw, so that two instances
// never replace each other's new index in turn. *session is always a session again after, attached to
// the index when there is one.
Start start_anew(std::unique_ptr<DbSession>* session, bool* attached, const Inspection& seen,
    const std::atomic<bool>* cancelled, QString* error, int* code)
{
    session->reset();
    Start outcome = Start::Failed;
    {
        DbSession s(DbSession::Mode::Open);
        s.set_cancellation(cancelled);
        bool log_present = false;
        std::optional<qint64> token;
        bool indexable = false;
        const qint64 token_made = new_token();
        bool ok = s.is_open() && s.exec(QStringLiteral("BEGIN IMMEDIATE")) && search_change_log_present(s, &log_present)
            && (!log_present
                || s.query(QStringLiteral("SELECT token FROM main.search_index_state"), {}, [&token](const DbRow& r) {
                       if (!r.is_null(0))
                           token = r.integer(0);
                   }));
        *error = s.error();
        *code = s.error_code();
        if (ok && seen.token_read && log_present && token != seen.token) {
            outcome = Start::Overtaken;
            ok = false;
        } else if (ok && !(ok = tasks_indexable(s, &indexable))) {
            *error = s.error();
            *code = s.error_code();
        } else if (ok && !indexable) {
            outcome = Start::NotIndexable;
            ok = false;
        } else if (ok && !make_index_file(token_made, error, code)) {
            outcome = *code == SQLITE_FULL ? Start::NoRoom : passing(*code) ? Start::Failed : Start::CannotMake;
            ok = false;
        } else if (ok) {
            ok = make_search_change_log(s) && s.exec(QStringLiteral("DELETE FROM main.search_changes"))
                && s.exec(QStringLiteral("UPDATE main.search_index_state SET token = ?1"), { token_made })
                && s.exec(QStringLiteral("COMMIT"));
            if (ok) {
                outcome = Start::Made;
            } else {
                *error = s.error();
                *code = s.error_code();
                outcome = *code == SQLITE_FULL ? Start::NoRoom : Start::Failed;
            }
        }
        if (!ok)
            roll_back(s);
    }
    *session = open_attached(cancelled, attached);
    return outcome;
}

// The index's files, and the database's tie to them, taken away: the token gone, the change log's
// triggers log nothing more, and what they logged is dropped. The files go first, so that a full disk
// has room for the rest; under the write lock where it can be had.
void retire(const std::atomic<bool>* cancelled)
{
    DbSession s(DbSession::Mode::Open);
    s.set_cancellation(cancelled);
    const bool locked = s.is_open() && s.exec(QStringLiteral("BEGIN IMMEDIATE"));
    remove_index_files();
    bool log_present = false;
    if (locked && search_change_log_present(s, &log_present) && log_present
        && s.exec(QStringLiteral("UPDATE main.search_index_state SET token = NULL"))
        && s.exec(QStringLiteral("DELETE FROM main.search_changes")) && s.exec(QStringLiteral("COMMIT")))
        return;
    if (locked)
        roll_back(s);
}

// Gives the index up for the rest of the run: its files removed, the cause logged once, and `failure`
// the answer of this build and of every later one.
StoreFailure give_up(std::unique_ptr<DbSession>* session, const std::atomic<bool>* cancelled,
    const StoreFailure& failure, const QString& cause)
{
    session->reset();
    retire(cancelled);
    qCWarning(
        lcStore, "the search index is given up for this run, searches read every task: %s", qUtf8Printable(cause));
    const QMutexLocker locker(&given_up_mutex);
    given_up.insert(index_file(), failure);
    return failure;
}

StoreFailure no_room(std::unique_ptr<DbSession>* session, const std::atomic<bool>* cancelled, const QString& cause)
{
    return give_up(session, cancelled,
        StoreFailure::disk_full(QStringLiteral("جای خالی دیسک کم است؛ نمایهٔ جستجو در این اجرا ساخته نمی\u200Cشود "
                                               "و جستجو همهٔ کارها را می\u200Cخواند.")),
        cause);
}

qint64 file_size(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Whether the index's volume keeps room for the database beside a new index (`starting`) or one growing.
bool room_now(bool starting)
{
    const QStorageInfo volume(QFileInfo(index_file()).absolutePath());
    if (!volume.isValid() || !volume.isReady())
        return true;
    qint64 available = volume.bytesAvailable();
    // A new start replaces the index there is.
    if (starting && available >= 0)
        available += file_size(index_file()) + file_size(index_file() + QStringLiteral("-journal"));
    return leaves_room(available, file_size(DB_FILE) + file_size(DB_FILE + QStringLiteral("-wal")), starting);
}

// Indexes the next BUILD_BATCH tasks after the last one built, or marks the build done when there are
// none; one transaction. Ids already indexed (taken in from the log) are left as they are. Only while
// nothing is logged: the tasks then read as they did at the token's last renewal, so the batch writes
// the index alone and leaves the database, whose readers a commit of it would hold up, untouched. With
// something logged it does nothing, for the log to be taken in first; so too when the index is no longer
// one being built (another instance finished it, or made it anew), for the caller to look again.
// *not_indexable when the batch met an id that is not an integer.
bool build_batch(DbSession& session, qint64* indexed, bool* done, bool* not_indexable)
{
    *indexed = 0;
    *done = false;
    *not_indexable = false;
    // Immediate, so that no program writes a task while the batch reads them.
    if (!session.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const Inspection found = inspect(session);
    if (!found.failed && (found.kind != Inspection::Kind::Building || found.pending > 0)) {
        roll_back(session);
        return true;
    }
    bool ok = !found.failed;
    const QString after = found.built_through ? QStringLiteral("id > ?1") : QStringLiteral("?1 IS NULL");
    const QVariant from = found.built_through ? QVariant(*found.built_through) : QVariant();
    std::optional<qint64> last;
    // Texts order after every integer: one written since the start comes up in the last batches.
    ok = ok
        && session.query(QStringLiteral("SELECT max(id), count(*), count(*) FILTER (WHERE typeof(id) IS NOT "
                                        "'integer') FROM (SELECT id FROM main.tasks WHERE %1 ORDER BY id LIMIT ?2)")
                             .arg(after),
            { from, BUILD_BATCH }, [&](const DbRow& r) {
                if (!r.is_null(0))
                    last = r.integer(0);
                *indexed = r.integer(1);
                *not_indexable = r.integer(2) > 0;
            });
    if (ok && *not_indexable) {
        roll_back(session);
        return false;
    }
    if (ok && last) {
        const QString rowid_after = found.built_through ? QStringLiteral("rowid > ?1") : QStringLiteral("?1 IS NULL");
        ok = session.exec(QStringLiteral("INSERT INTO idx.task_text (rowid, body) SELECT id, "
                                         "%1(title, sender, description) FROM main.tasks WHERE %2 AND id <= ?2 "
                                         "AND id NOT IN (SELECT rowid FROM idx.task_text WHERE %3 AND rowid <= ?2)")
                              .arg(QLatin1String(SEARCH_INDEX_TEXT_FUNCTION), after, rowid_after),
                 { from, *last })
            && session.exec(QStringLiteral("INSERT OR IGNORE INTO idx.task_status (id, status) SELECT id, status "
                                           "FROM main.tasks WHERE %1 AND id <= ?2")
                                .arg(after),
                { from, *last })
            && session.exec(QStringLiteral("UPDATE idx.meta SET built_through = ?1"), { *last });
    } else if (ok) {
        ok = session.exec(QStringLiteral("UPDATE idx.meta SET built = 1"));
        *done = ok;
    }
    ok = ok && session.exec(QStringLiteral("COMMIT"));
    if (!ok)
        roll_back(session);
    return ok;
}

// The ids whose index form holds the needle, newest first.
bool read_matches(DbSession& session, const QByteArray& needle, std::vector<qint64>* ids,
    const std::function<void(const std::vector<qint64>&)>& first_rows)
{
    bool first_sent = !first_rows;
    return session.query(QStringLiteral("SELECT rowid FROM idx.task_text WHERE task_text MATCH ?1 ORDER BY rowid DESC"),
        { phrase_of(needle) }, [&](const DbRow& r) {
            ids->push_back(r.integer(0));
            if (!first_sent && ids->size() == FIRST_ROWS) {
                first_sent = true;
                first_rows(*ids);
            }
        });
}

// The matches whose status is `status`, newest first. The index keeps a copy of every task's status,
// taken in through the change log like the texts.
bool read_filtered(DbSession& session, const QByteArray& needle, const QString& status, std::vector<qint64>* ids)
{
    std::vector<qint64> matches;
    if (!read_matches(session, needle, &matches, {}))
        return false;
    if (matches.size() <= std::size_t(STATUS_LOOKUP_LIMIT)) {
        return session.query(QStringLiteral("SELECT f.rowid FROM idx.task_text AS f CROSS JOIN idx.task_status AS s "
                                            "ON s.id = f.rowid WHERE f.task_text MATCH ?1 AND s.status = ?2 "
                                            "ORDER BY f.rowid DESC"),
            { phrase_of(needle), status }, [ids](const DbRow& r) { ids->push_back(r.integer(0)); });
    }
    // Both lists newest first: one pass keeps the ids they share.
    std::size_t at = 0;
    return session.query(QStringLiteral("SELECT id FROM idx.task_status WHERE status = ?1 ORDER BY id DESC"),
        { status }, [&](const DbRow& r) {
            const qint64 id = r.integer(0);
            while (at < matches.size() && matches[at] > id)
                ++at;
            if (at < matches.size() && matches[at] == id)
                ids->push_back(id);
        });
}

} // namespace

QString index_file()
{
    return QFileInfo(DB_FILE).dir().absoluteFilePath(INDEX_FILE_NAME);
}

bool leaves_room(qint64 available, qint64 database_bytes, bool starting)
{
    if (available < 0)
        return true;
    // The backup made at exit copies the database, and the user's own writes may need as much again.
    const qint64 reserve = 2 * database_bytes + RESERVED_BYTES;
    // A trigram index of the texts takes up to about three times their size.
    const qint64 index = starting ? 3 * database_bytes : 0;
    return available >= reserve + index;
}

Lookup find_ids(const QByteArray& needle, const std::optional<QString>& status, std::vector<qint64>* ids,
    const std::atomic<bool>* cancelled, const std::function<void(const std::vector<qint64>&)>& first_rows)
{
    ids->clear();
    if (needle.isEmpty())
        return Lookup::Unusable;
    bool attached = false;
    const std::unique_ptr<DbSession> session = open_attached(cancelled, &attached);
    auto unusable = [&session] { return session->cancelled() ? Lookup::Cancelled : Lookup::Unusable; };
    if (!attached)
        return unusable();
    // Taking in the log and reading the index are two transactions: a change logged in between is
    // taken in by the next round.
    for (int round = 0; round < 3; ++round) {
        if (!session->exec(QStringLiteral("BEGIN")))
            return unusable();
        const Inspection found = inspect(*session);
        if (found.failed || found.kind != Inspection::Kind::Ready || found.pending > SEARCH_CATCH_UP_LIMIT) {
            roll_back(*session);
            return unusable();
        }
        if (found.pending > 0) {
            roll_back(*session);
            if (!catch_up(*session, SEARCH_CATCH_UP_LIMIT))
                return unusable();
            continue;
        }
        const bool ok
            = status ? read_filtered(*session, needle, *status, ids) : read_matches(*session, needle, ids, first_rows);
        roll_back(*session);
        if (!ok) {
            ids->clear();
            if (!session->cancelled())
                qCWarning(lcStore, "search index lookup failed: %s", qUtf8Printable(session->error()));
            return unusable();
        }
        return Lookup::Found;
    }
    return Lookup::Unusable;
}

bool ready()
{
    bool attached = false;
    const std::unique_ptr<DbSession> session = open_attached(nullptr, &attached);
    if (!attached)
        return false;
    const Inspection found = inspect_now(*session);
    return !found.failed && found.kind == Inspection::Kind::Ready && found.pending <= SEARCH_CATCH_UP_LIMIT;
}

Result<void> bring_up_to_date(const std::atomic<bool>* cancelled, const std::function<void(const Progress&)>& progress)
{
    if (const std::optional<StoreFailure> failure = given_up_failure())
        return *failure;
    bool attached = false;
    std::unique_ptr<DbSession> session = open_attached(cancelled, &attached);
    if (!session->is_open())
        return session->cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session->error());
    // Whether the session was attached since the last thing done: a session attached earlier may hold an
    // index file that another instance has replaced since, and only a fresh one tells what is there now.
    bool fresh = true;
    Progress where;
    bool counted = false;
    int retries = 0;
    int starts = 0;
    bool damaged = false;
    QString error;
    for (;;) {
        if (cancelled && cancelled->load())
            return StoreFailure::cancelled();
        const Inspection found = inspect_now(*session);
        bool ok = true;
        int code = 0;
        if (found.failed) {
            ok = false;
            error = session->error();
            code = session->error_code();
        } else if (damaged || found.kind == Inspection::Kind::Absent || found.kind == Inspection::Kind::Stale) {
            if (!fresh) {
                session.reset();
                session = open_attached(cancelled, &attached);
                if (!session->is_open())
                    return session->cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session->error());
                fresh = true;
                continue;
            }
            if (++starts > BUILD_STARTS) {
                qCWarning(
                    lcStore, "the search index was made anew %d times in one build; left for the next", BUILD_STARTS);
                return StoreFailure::failed(QStringLiteral("the search index was made anew too often"));
            }
            if (!room_now(true))
                return no_room(&session, cancelled, QStringLiteral("too little room beside the database to make it"));
            damaged = false;
            qCInfo(lcStore, "building the search index anew in %s", qUtf8Printable(index_file()));
            switch (start_anew(&session, &attached, found, cancelled, &error, &code)) {
            case Start::Made:
            case Start::Overtaken:
                break;
            case Start::Failed:
                ok = false;
                break;
            case Start::NoRoom:
                return no_room(&session, cancelled, error);
            case Start::CannotMake:
                return give_up(&session, cancelled, StoreFailure::failed(error),
                    QStringLiteral("no index file can be made: ") + error);
            case Start::NotIndexable:
                return give_up(&session, cancelled,
                    StoreFailure::refused(QStringLiteral("شناسهٔ کارها در این پایگاه داده عدد یکتا نیست؛ جستجو "
                                                         "بی\u200Cنمایه همهٔ کارها را می\u200Cخواند.")),
                    QStringLiteral("the tasks' ids are not unique integers"));
            }
            if (!session->is_open())
                return session->cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session->error());
            fresh = true;
            counted = false;
        } else if (found.pending > 0) {
            ok = catch_up(*session, SEARCH_CATCH_UP_LIMIT);
            error = session->error();
            code = session->error_code();
        } else if (found.kind == Inspection::Kind::Ready) {
            return {};
        } else {
            if (!room_now(false))
                return no_room(&session, cancelled, QStringLiteral("too little room left beside the database"));
            if (!counted) {
                ok = session->query(QStringLiteral("SELECT count(*), count(*) FILTER (WHERE id <= ?1) FROM main.tasks"),
                    { found.built_through ? QVariant(*found.built_through) : QVariant() }, [&where](const DbRow& r) {
                        where.total = r.integer(0);
                        where.done = r.integer(1);
                    });
                counted = ok;
                if (ok && progress)
                    progress(where);
            }
            qint64 indexed = 0;
            bool done = false;
            bool not_indexable = false;
            ok = ok && build_batch(*session, &indexed, &done, &not_indexable);
            error = session->error();
            code = session->error_code();
            if (not_indexable) {
                // Made on the next start, which finds the ids that do not suit it and gives it up.
                damaged = true;
                continue;
            }
            if (ok && (indexed > 0 || done)) {
                where.done = std::min(where.total, where.done + indexed);
                if (done)
                    where.done = where.total;
                if (progress)
                    progress(where);
            }
        }
        if (session->cancelled() || (cancelled && cancelled->load()))
            return StoreFailure::cancelled();
        if (ok) {
            retries = 0;
            fresh = false;
            continue;
        }
        // A full disk, however it shows: the cache gives way to the user's data and the backup.
        if (code == SQLITE_FULL)
            return no_room(&session, cancelled, error);
        // Anything but a lock or a cancellation is taken for a damaged index, which is made again.
        damaged = attached && !passing(code);
        // A lock held too long by another instance: tried again a few times, then left for the next
        // time; the searches read every task meanwhile.
        if (++retries > BUILD_RETRIES) {
            qCWarning(lcStore, "the search index could not be brought up to date: %s", qUtf8Printable(error));
            return StoreFailure::failed(error);
        }
        session.reset();
        session = open_attached(cancelled, &attached);
        if (!session->is_open())
            return session->cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session->error());
        fresh = true;
    }
}

} // namespace search_index
