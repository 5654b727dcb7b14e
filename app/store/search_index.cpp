#include "app/store/search_index.h"

#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/text_fold.h"
#include "platform/runtime/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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
};

bool passing(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_INTERRUPT;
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
    bool log_present = false;
    if (!search_change_log_present(session, &log_present)) {
        found.failed = passing(session.error_code());
        return found;
    }
    if (!log_present) {
        found.kind = Inspection::Kind::Stale;
        return found;
    }
    qint64 token = 0;
    bool has_token = false;
    if (!session.query(QStringLiteral("SELECT token FROM main.search_index_state"), {},
            [&](const DbRow& r) {
                has_token = !r.is_null(0);
                token = r.integer(0);
            })
        || !session.query(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM main.search_changes LIMIT ?1)"),
            { SEARCH_CATCH_UP_LIMIT + 1 }, [&](const DbRow& r) { found.pending = r.integer(0); })) {
        found.failed = passing(session.error_code());
        found.kind = Inspection::Kind::Stale;
        return found;
    }
    if (fold_version != SEARCH_FOLD_VERSION || !has_token || !index_has_token || token != index_token)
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
    session.exec(QStringLiteral("ROLLBACK"));
    return found;
}

// Every transaction that takes logged changes in, and every new start, gives both files a new token: a
// copy of the database made before it (a backup restored later) no longer matches the index. A build's
// batches need none: they run only while nothing is logged, so they index the tasks as they were at
// the last renewal.
bool renew_token(DbSession& session)
{
    const qint64 token = qint64(QRandomGenerator::system()->generate64() >> 1);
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
        session.exec(QStringLiteral("ROLLBACK"));
    return ok;
}

// The phrase of an FTS5 query that holds exactly these characters.
QString phrase_of(const QByteArray& needle)
{
    QString phrase = QString::fromUtf8(needle);
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

void remove_index_files()
{
    const QString path = index_file();
    for (const QString& suffix :
        { QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(path + suffix);
}

// A new, empty index file, not yet any database's (no token), made on a connection of its own.
bool make_index_file(QString* error)
{
    remove_index_files();
    sqlite3* db = nullptr;
    const QByteArray path = index_file().toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const QByteArray sql = QStringLiteral("BEGIN IMMEDIATE;"
                                              "CREATE TABLE meta (fold_version INTEGER NOT NULL, token INTEGER, "
                                              "built INTEGER NOT NULL, built_through INTEGER);"
                                              "INSERT INTO meta (fold_version, token, built, built_through) "
                                              "VALUES (%1, NULL, 0, NULL);"
                                              "CREATE VIRTUAL TABLE task_text USING fts5(body, "
                                              "tokenize = 'trigram case_sensitive 1');"
                                              "CREATE TABLE task_status (id INTEGER PRIMARY KEY, status TEXT);"
                                              "CREATE INDEX task_status_by_status ON task_status (status, id);"
                                              "COMMIT;")
                                   .arg(SEARCH_FOLD_VERSION)
                                   .toUtf8();
        rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK)
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// Makes the index anew and ties it to the database: the change log made where a tool took it away, a
// new token, and the log emptied, since the build reads every task as it is from now on.
bool start_anew(std::unique_ptr<DbSession>* session, const std::atomic<bool>* cancelled, QString* error)
{
    session->reset();
    if (!make_index_file(error))
        return false;
    bool attached = false;
    *session = open_attached(cancelled, &attached);
    DbSession& s = **session;
    const bool ok = attached && s.exec(QStringLiteral("BEGIN IMMEDIATE")) && make_search_change_log(s)
        && s.exec(QStringLiteral("DELETE FROM main.search_changes")) && renew_token(s)
        && s.exec(QStringLiteral("COMMIT"));
    if (!ok) {
        *error = s.error();
        s.exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}

// Indexes the next BUILD_BATCH tasks after the last one built, or marks the build done when there are
// none; one transaction. Ids already indexed (taken in from the log) are left as they are. Only while
// nothing is logged: the tasks then read as they did at the token's last renewal, so the batch writes
// the index alone and leaves the database, whose readers a commit of it would hold up, untouched. With
// something logged it does nothing, for the log to be taken in first.
bool build_batch(DbSession& session, qint64* indexed, bool* done)
{
    *indexed = 0;
    *done = false;
    // Immediate, so that no program writes a task while the batch reads them.
    if (!session.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const Inspection found = inspect(session);
    if (!found.failed && found.kind == Inspection::Kind::Building && found.pending > 0) {
        session.exec(QStringLiteral("ROLLBACK"));
        return true;
    }
    bool ok = !found.failed && found.kind == Inspection::Kind::Building;
    const QString after = found.built_through ? QStringLiteral("id > ?1") : QStringLiteral("?1 IS NULL");
    const QVariant from = found.built_through ? QVariant(*found.built_through) : QVariant();
    std::optional<qint64> last;
    ok = ok
        && session.query(QStringLiteral("SELECT max(id), count(*) FROM (SELECT id FROM main.tasks WHERE %1 "
                                        "ORDER BY id LIMIT ?2)")
                             .arg(after),
            { from, BUILD_BATCH }, [&](const DbRow& r) {
                if (!r.is_null(0))
                    last = r.integer(0);
                *indexed = r.integer(1);
            });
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
        session.exec(QStringLiteral("ROLLBACK"));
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
            session->exec(QStringLiteral("ROLLBACK"));
            return unusable();
        }
        if (found.pending > 0) {
            session->exec(QStringLiteral("ROLLBACK"));
            if (!catch_up(*session, SEARCH_CATCH_UP_LIMIT))
                return unusable();
            continue;
        }
        const bool ok
            = status ? read_filtered(*session, needle, *status, ids) : read_matches(*session, needle, ids, first_rows);
        session->exec(QStringLiteral("ROLLBACK"));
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
    bool attached = false;
    std::unique_ptr<DbSession> session = open_attached(cancelled, &attached);
    if (!session->is_open())
        return session->cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session->error());
    Progress where;
    bool counted = false;
    int retries = 0;
    bool damaged = false;
    QString error;
    for (;;) {
        if (cancelled && cancelled->load())
            return StoreFailure::cancelled();
        Inspection found;
        if (attached)
            found = inspect_now(*session);
        bool ok = true;
        if (found.failed) {
            ok = false;
            error = session->error();
        } else if (damaged || found.kind == Inspection::Kind::Absent || found.kind == Inspection::Kind::Stale) {
            damaged = false;
            qCInfo(lcStore, "building the search index anew in %s", qUtf8Printable(index_file()));
            ok = start_anew(&session, cancelled, &error);
            attached = ok;
            counted = false;
        } else if (found.pending > 0) {
            ok = catch_up(*session, SEARCH_CATCH_UP_LIMIT);
            error = session->error();
        } else if (found.kind == Inspection::Kind::Ready) {
            return {};
        } else {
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
            ok = ok && build_batch(*session, &indexed, &done);
            error = session->error();
            if (ok) {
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
            continue;
        }
        // Anything but a lock or a cancellation is taken for a damaged index, which is made again.
        damaged = attached && !passing(session->error_code());
        // A lock held too long by another instance, or a full disk: tried again a few times, then left
        // for the next time; the searches read every task meanwhile.
        if (++retries > BUILD_RETRIES) {
            qCWarning(lcStore, "the search index could not be brought up to date: %s", qUtf8Printable(error));
            return StoreFailure::failed(error);
        }
        session.reset();
        session = open_attached(cancelled, &attached);
        if (!session->is_open())
            return session->cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session->error());
    }
}

} // namespace search_index
