#include "app/backups/backup.h"

#include "app/store/connection.h"
#include "app/store/paths.h"
#include "platform/calendar/jalali_date.h"
#include "platform/files/errors.h"
#include "platform/files/file_ops.h"
#include "platform/runtime/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// How long the backup waits for other writers to let it read, as long as every other operation waits.
constexpr std::chrono::milliseconds LOCK_WAIT { 5000 };
// How often it looks meanwhile.
constexpr int LOCK_POLL_MS = 1;

// The temporary files write_file_atomically leaves when a backup is killed half way; the six
// letters are those QSaveFile used too, so older leftovers go the same way.
const QRegularExpression TEMP_NAME(QStringLiteral(R"(^database_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db\.[A-Za-z0-9]{6}$)"));

// Why the backup does not simply wait as every other operation does: SQLite's own busy wait sleeps
// longer and longer between attempts, up to 100 ms, and looks at the lock some fifty times in five
// seconds. A writer in another process that commits back to back holds the lock that keeps readers
// out for most of each cycle, and the longer its commits take (a busy disk, a loaded machine), the
// more of those fifty looks fall into a commit: the backup lost to such a writer now and then.
// Here it looks every millisecond for the same five seconds of real time, so any moment between two
// of the writer's commits lets it in, however slow the machine is.
//
// When another writer still holds the lock after those five seconds (a commit that never ends, an
// instance stuck with a transaction open), the backup gives up with the database's message: an exit
// that hangs on would be worse, the earlier backups stay, and the next exit takes a new one.
struct LockWait {
    std::chrono::steady_clock::time_point deadline;
};

int wait_for_lock(void* context, int)
{
    const auto* wait = static_cast<const LockWait*>(context);
    if (std::chrono::steady_clock::now() >= wait->deadline)
        return 0;
    sqlite3_sleep(LOCK_POLL_MS);
    return 1;
}

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Big-endian, as SQLite's file header holds its numbers.
void put_header_number(unsigned char* at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

// A database in the rollback journal's mode is, while the source's read transaction keeps every
// writer from committing, exactly the bytes of its file. They are read through SQLite's own handle
// of it: opening and closing a handle of our own would drop the locks this process holds on the file.
// A buffer at a time, so that the backup of a database of any size takes the same little memory.
bool copy_file_bytes(DbSession* source, QFileDevice* out, QString* error)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(source->handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods) {
        set_error(error, QStringLiteral("cannot read the database for the backup"));
        return false;
    }
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
        set_error(error, QStringLiteral("cannot read the database for the backup: its size is unknown"));
        return false;
    }
    constexpr int BUFFER_SIZE = 1 << 16;
    std::vector<char> buffer(BUFFER_SIZE);
    for (sqlite3_int64 offset = 0; offset < size;) {
        const int length = int(std::min<sqlite3_int64>(BUFFER_SIZE, size - offset));
        if (file->pMethods->xRead(file, buffer.data(), length, offset) != SQLITE_OK) {
            set_error(error, QStringLiteral("cannot read the database for the backup: read error"));
            return false;
        }
        // A nearly full disk takes part of a write; writing the rest is what reports why, and Qt's error
        // says so only then.
        for (qint64 written = 0; written < length;) {
            const qint64 wrote = out->write(buffer.data() + written, length - written);
            if (wrote <= 0) {
                set_error(error, QStringLiteral("cannot write the backup: ") + out->errorString());
                return false;
            }
            written += wrote;
        }
        offset += length;
    }
    return true;
}

// A WAL database's committed pages lie partly in its -wal file: SQLite copies them, page by page,
// into the backup's file, through a cache of a few pages, never the whole database in memory.
bool copy_pages(DbSession* source, const QString& temp, QString* error, bool* disk_full)
{
    qint64 schema_cookie = 0;
    if (!source->query(QStringLiteral("PRAGMA schema_version"), {},
            [&schema_cookie](const DbRow& r) { schema_cookie = r.integer(0); })) {
        set_error(error, QStringLiteral("cannot read the database for the backup: ") + source->error());
        return false;
    }
    {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(temp.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        const std::unique_ptr<sqlite3, DatabaseCloser> copy(raw);
        auto copy_failed = [&](sqlite3* db) {
            if (db && (sqlite3_errcode(db) & 0xff) == SQLITE_FULL)
                *disk_full = true;
            set_error(error,
                QStringLiteral("cannot copy the database for the backup: ")
                    + (db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory")));
            return false;
        };
        if (opened != SQLITE_OK)
            return copy_failed(copy.get());
        // The file is a temporary one until it is complete: no journal beside it, and it reaches the
        // disk when it is synced as a whole.
        if (sqlite3_exec(copy.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            return copy_failed(copy.get());
        sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source->handle(), "main");
        if (!backup)
            return copy_failed(copy.get());
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK)
            return copy_failed(copy.get());
    }
    // The page copy gives the copy a schema cookie of its own; the database's makes it the same
    // database. The header still says WAL; the copy holds every page itself and must open as one
    // file, even in a folder where no -wal file can be made: bytes 18 and 19 go back to the rollback
    // journal's 1, as SQLite writes them when it leaves WAL mode.
    QFile file(temp);
    unsigned char header[100] = {};
    if (!file.open(QIODevice::ReadWrite) || file.read(reinterpret_cast<char*>(header), 100) != 100) {
        set_error(error, QStringLiteral("cannot write the backup: ") + file.errorString());
        return false;
    }
    header[18] = 1;
    header[19] = 1;
    put_header_number(header + 40, quint32(schema_cookie));
    if (!file.seek(0) || file.write(reinterpret_cast<const char*>(header), 100) != 100 || !file.flush()) {
        set_error(error, QStringLiteral("cannot write the backup: ") + file.errorString());
        return false;
    }
    return true;
}

bool in_wal_mode(DbSession* source, bool* wal, QString* error)
{
    QString mode;
    if (!source->query(QStringLiteral("PRAGMA journal_mode"), {}, [&mode](const DbRow& r) { mode = r.text(0); })) {
        set_error(error, QStringLiteral("cannot read the database for the backup: ") + source->error());
        return false;
    }
    *wal = mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    return true;
}

void remove_abandoned_temps()
{
    const QDir folder(BACKUP_FOLDER);
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (TEMP_NAME.match(name).hasMatch())
            file_ops::remove_abandoned_temp(folder.filePath(name));
    }
}

} // namespace

Result<void> create_backup()
{
    Result<QString> taken = take_backup_copy();
    if (!taken)
        return taken.failure();
    // No database, no copy, and no rotation either.
    if (taken->isEmpty())
        return {};
    return clean_old_backups();
}

Result<QString> take_backup_copy()
{
    if (!QFileInfo::exists(DB_FILE))
        return QString();
    if (const Result<void> folder = ensure_backup_folder(); !folder)
        return folder.failure();
    QString error;
    remove_abandoned_temps();
    const QString stamp = JalaliDateTime::now().to_stamp();
    // A second backup within the same second (the safety copy of a restore, another instance quitting)
    // takes the next free name: none ever replaces an earlier one.
    const QDir folder(BACKUP_FOLDER);
    auto name_for = [&folder, &stamp](int attempt) {
        const QString sequence = attempt == 0 ? QString() : QStringLiteral("_%1").arg(attempt + 1);
        return folder.filePath(QStringLiteral("database_") + stamp + sequence + QStringLiteral(".db"));
    };
    QString target;
    {
        DbSession source(DbSession::Mode::Read);
        LockWait wait { std::chrono::steady_clock::now() + LOCK_WAIT };
        if (source.handle())
            sqlite3_busy_handler(source.handle(), &wait_for_lock, &wait);
        if (!source.query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}))
            return StoreFailure::failed(QStringLiteral("cannot lock the database for the backup: ") + source.error());
        bool wal = false;
        if (!in_wal_mode(&source, &wal, &error))
            return StoreFailure::failed(error);
        // Written while the read transaction still keeps every commit out, so the copy carries the
        // modification time of the very state it holds.
        bool full = false;
        const bool copied = file_ops::fill_new_file(
            name_for, DB_FILE,
            [&source, wal, &full](const QString& temp, QFileDevice* out, QString* cause) {
                return wal ? copy_pages(&source, temp, cause, &full) : copy_file_bytes(&source, out, cause);
            },
            &target, &error, &full);
        if (!copied)
            return full ? StoreFailure::disk_full(error) : StoreFailure::failed(error);
    }
    return target;
}

bool counts_as_backup(const QFileInfo& entry)
{
    // A folder or a link that happens to end in ".db" holds no copy; deleting it would not free a
    // place either, and failing to delete it on every exit stopped the rotation for good.
    return entry.fileName().endsWith(QLatin1String(".db"), Qt::CaseSensitive) && entry.isFile() && !entry.isSymLink();
}

Result<void> clean_old_backups()
{
    const QDir folder(BACKUP_FOLDER);
    if (!folder.exists())
        return {};
    std::vector<std::pair<QString, QDateTime>> backups;
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (counts_as_backup(entry))
            backups.emplace_back(entry.absoluteFilePath(), entry.lastModified());
    }
    std::stable_sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (std::size_t i = 0; backups.size() - i > std::size_t(MAX_BACKUPS); ++i) {
        const QString& path = backups[i].first;
        if (!QFile::remove(path))
            return StoreFailure::failed(
                QStringLiteral("cannot delete old backup %1").arg(QDir::toNativeSeparators(path)));
    }
    return {};
}

void backup_on_quit()
{
    if (const Result<void> backup = create_backup(); !backup)
        qCWarning(lcBackup, "backup failed: %s", qUtf8Printable(backup.error()));
}
