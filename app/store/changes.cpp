#include "app/store/changes.h"

#include "app/store/connection.h"
#include "app/store/paths.h"
#include "platform/runtime/runner.h"

#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

#include <memory>
#include <utility>

namespace
{

// The database file's header as a watcher reads it: the change counter SQLite raises with every commit
// that changes the file, unless the file is in WAL mode, where it does not.
struct Header {
    bool read = false;
    bool wal = false;
    quint32 change_counter = 0;
};

Header read_header(const QString& path)
{
    Header header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return header;
    const QByteArray bytes = file.read(28);
    if (bytes.size() < 28)
        return header;
    header.read = true;
    header.wal = bytes.at(18) == 2 || bytes.at(19) == 2;
    header.change_counter = qFromBigEndian<quint32>(bytes.constData() + 24);
    return header;
}

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// In WAL mode only a connection's data version tells a commit: any other connection's, ours included.
class DataVersion final
{
public:
    // The version, or -1 when it cannot be read now (a lock, no file).
    qint64 read()
    {
        if (!db_) {
            sqlite3* raw = nullptr;
            const QByteArray path = DB_FILE.toUtf8();
            const int rc = sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            db_.reset(raw);
            if (rc != SQLITE_OK) {
                db_.reset();
                return -1;
            }
        }
        sqlite3_stmt* statement = nullptr;
        qint64 version = -1;
        if (sqlite3_prepare_v2(db_.get(), "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return version;
    }

private:
    std::unique_ptr<sqlite3, ConnectionCloser> db_;
};

// Where the watch starts from: the file as it is when the watch is asked for, so that a commit made
// right after is one it sees, however late the runner takes the job up.
struct Baseline {
    Header header;
    std::optional<quint64> own;
    std::shared_ptr<DataVersion> data_version = std::make_shared<DataVersion>();
    qint64 version = -1;
};

Baseline take_baseline()
{
    Baseline baseline;
    const OwnCommits& commits = DbSession::own_commits();
    // A write of ours under way on the runner finishes in a moment; the baseline waits for no lock.
    for (int tries = 0; tries < 100 && !baseline.own; ++tries)
        baseline.own = commits.settled([&baseline] { baseline.header = read_header(DB_FILE); });
    if (baseline.header.wal)
        baseline.version = baseline.data_version->read();
    return baseline;
}

void watch(const runner::Context& context, const Baseline& baseline)
{
    const OwnCommits& commits = DbSession::own_commits();
    Header last = baseline.header;
    std::optional<quint64> own_at_last = baseline.own;
    while (!own_at_last && !context.cancelled())
        own_at_last = commits.settled([&last] { last = read_header(DB_FILE); });
    DataVersion& data_version = *baseline.data_version;
    qint64 last_version = baseline.version;
    if (last.wal && last_version < 0)
        last_version = data_version.read();
    while (context.pause(StoreChanges::WATCH_INTERVAL)) {
        Header now;
        const std::optional<quint64> own = commits.settled([&now] { now = read_header(DB_FILE); });
        if (!own || !now.read)
            continue;
        bool other = false;
        if (now.wal) {
            // Any other connection's commit changes the version, ours included: in WAL mode a write of ours
            // is announced twice rather than another program's missed.
            const qint64 version = data_version.read();
            other = version >= 0 && last_version >= 0 && version != last_version;
            if (version >= 0)
                last_version = version;
        } else {
            last_version = -1;
            // Commits the file counted beyond ours since the last look; both wrap alike.
            const quint32 counted = now.change_counter - last.change_counter;
            other = last.read && !last.wal && counted > *own - *own_at_last;
        }
        last = now;
        own_at_last = own;
        if (other) {
            context.post([] {
                StoreChange change;
                change.kinds = StoreChange::TASKS | StoreChange::FOLLOWUPS | StoreChange::ORDER | StoreChange::DELETED;
                change.other_program = true;
                StoreChanges::announce(change);
            });
        }
    }
}

runner::Job& watch_job()
{
    static runner::Job job;
    return job;
}

} // namespace

StoreChanges* StoreChanges::instance()
{
    // Never destroyed: a write finishing on the runner while the program ends must still find it.
    static auto* const changes = new StoreChanges;
    return changes;
}

void StoreChanges::announce(const StoreChange& change)
{
    Q_EMIT instance()->changed(change);
}

void StoreChanges::announce(unsigned kinds, QList<qint64> changed_ids, QList<qint64> removed_ids)
{
    StoreChange change;
    change.kinds = kinds;
    change.changed_ids = std::move(changed_ids);
    change.removed_ids = std::move(removed_ids);
    announce(change);
}

void StoreChanges::watch_other_programs(QObject* owner)
{
    watch_job().cancel();
    watch_job() = runner::start_job(
        owner, [baseline = take_baseline()](const runner::Context& context) { watch(context, baseline); });
}
