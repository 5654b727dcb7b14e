#include "app/backups/restore.h"

#include "app/backups/backup.h"
#include "app/store/changes.h"
#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "platform/calendar/jalali_date.h"
#include "platform/files/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#if defined(Q_OS_UNIX)
#include <sys/file.h>
#endif

namespace
{

constexpr int BUSY_TIMEOUT_MS = 5000;
constexpr int CANCEL_CHECK_STEPS = 1000;

// A backup's name: the Jalali date and time, and for a second backup within the same second a number.
const QRegularExpression STAMPED_NAME(
    QStringLiteral(R"(^database_(\d{4})-(\d\d)-(\d\d)_(\d\d)-(\d\d)-(\d\d)(?:_([1-9]\d{0,8}))?\.db$)"));

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

QString message_of(sqlite3* db)
{
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("out of memory");
}

int cancel_requested(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

// The time a backup's name carries, as local time, and its number within that second; invalid for any
// other name.
QDateTime time_in_name(const QString& name, int* sequence)
{
    const QRegularExpressionMatch match = STAMPED_NAME.match(name);
    if (!match.hasMatch())
        return {};
    *sequence = match.captured(7).isEmpty() ? 1 : match.captured(7).toInt();
    const JalaliDate date
        = JalaliDate::from_ymd(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.is_valid() || !time.isValid())
        return {};
    return QDateTime(date.to_gregorian(), time);
}

// A copy opened read-only and without locks, with nothing created beside it. Our copies are renamed
// into place whole and never written again, which makes the file alone all of it. A -wal beside a
// copy (a live database copied by hand) holds commits that the file lacks: `wal_of` names the file
// whose -wal that would be, and the two are then read through a private copy of both.
struct OpenCopy {
    std::unique_ptr<QTemporaryDir> private_folder;
    // Closed before the folder goes.
    Database db;
    int rc = SQLITE_OK;
    QString error;
};

OpenCopy open_copy(const QString& path, const QString& wal_of)
{
    OpenCopy copy;
    const bool with_wal = QFileInfo::exists(wal_of + QStringLiteral("-wal"));
    const UntouchedOpen open = untouched_open(with_wal ? wal_of : path, true, &copy.private_folder);
    if (open.uri.isEmpty()) {
        copy.rc = SQLITE_CANTOPEN;
        copy.error = open.error;
        return copy;
    }
    sqlite3* raw = nullptr;
    copy.rc = sqlite3_open_v2(open.uri.constData(), &raw, open.flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (raw)
        sqlite3_extended_result_codes(raw, 1);
    copy.db.reset(raw);
    if (copy.rc != SQLITE_OK)
        copy.error = message_of(raw);
    return copy;
}

CopyCheck::Verdict verdict_of_failure(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return CopyCheck::Verdict::Foreign;
    case SQLITE_CORRUPT:
    case SQLITE_IOERR: // a truncated copy reads short
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
        return CopyCheck::Verdict::Damaged;
    case SQLITE_INTERRUPT:
        return CopyCheck::Verdict::Cancelled;
    default:
        return CopyCheck::Verdict::Unreadable;
    }
}

// Runs one statement on the copy; each row's first column goes to `row`.
int run_on(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : (rc == SQLITE_OK ? SQLITE_ERROR : rc);
}

CopyCheck check_open_copy(sqlite3* db, const std::atomic<bool>* cancelled)
{
    CopyCheck check;
    if (cancelled)
        sqlite3_progress_handler(db, CANCEL_CHECK_STEPS, &cancel_requested, const_cast<std::atomic<bool>*>(cancelled));
    auto failed = [&](int rc) {
        check.verdict = verdict_of_failure(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc);
        check.detail = message_of(db);
        return check;
    };
    QStringList problems;
    int rc = run_on(db, "PRAGMA quick_check", [&problems](sqlite3_stmt* s) {
        problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    });
    if (rc != SQLITE_OK)
        return failed(rc);
    if (problems != QStringList { QStringLiteral("ok") }) {
        check.verdict = CopyCheck::Verdict::Damaged;
        check.detail = problems.join(QLatin1Char('\n'));
        return check;
    }
    qint64 tables = 0;
    rc = run_on(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tasks'",
        [&tables](sqlite3_stmt* s) { tables = sqlite3_column_int64(s, 0); });
    if (rc != SQLITE_OK)
        return failed(rc);
    if (tables == 0) {
        check.verdict = CopyCheck::Verdict::Foreign;
        check.detail = QStringLiteral("no tasks table");
        return check;
    }
    rc = run_on(
        db, "PRAGMA user_version", [&check](sqlite3_stmt* s) { check.schema_version = sqlite3_column_int(s, 0); });
    if (rc != SQLITE_OK)
        return failed(rc);
    if (check.schema_version < 0) {
        check.verdict = CopyCheck::Verdict::Foreign;
        check.detail = QStringLiteral("schema version %1 is none of this program's").arg(check.schema_version);
        return check;
    }
    // Restored, a newer release's copy would be upgraded by nothing and read wrong by everything.
    if (check.schema_version > SCHEMA_VERSION) {
        check.verdict = CopyCheck::Verdict::Newer;
        check.detail = QStringLiteral("written by a newer version: schema version %1, this program knows up to %2")
                           .arg(check.schema_version)
                           .arg(SCHEMA_VERSION);
        return check;
    }
    // A copy that lacks a column the program reads would be restored, and then fail in every window that
    // reads it. A followups table may be missing: the upgrade creates it, as it adds tasks.done_date.
    const std::pair<const char*, const QStringList*> tables_read[]
        = { { "tasks", &TASK_COLUMNS_READ }, { "followups", &FOLLOWUP_COLUMNS_READ } };
    for (const auto& [table, needed] : tables_read) {
        QStringList present;
        rc = run_on(db, (QByteArray("PRAGMA table_info(") + table + ')').constData(), [&present](sqlite3_stmt* s) {
            present << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))).toLower();
        });
        if (rc != SQLITE_OK)
            return failed(rc);
        if (present.isEmpty())
            continue;
        for (const QString& column : *needed) {
            if (!present.contains(column))
                check.missing_columns << QString::fromLatin1(table) + QLatin1Char('.') + column;
        }
    }
    rc = run_on(
        db, "SELECT count(*) FROM tasks", [&check](sqlite3_stmt* s) { check.tasks = sqlite3_column_int64(s, 0); });
    if (rc != SQLITE_OK)
        return failed(rc);
    if (!check.missing_columns.isEmpty()) {
        check.verdict = CopyCheck::Verdict::Unusable;
        check.detail = QStringLiteral("columns missing: ") + check.missing_columns.join(QStringLiteral(", "));
        return check;
    }
    check.verdict = CopyCheck::Verdict::Sound;
    return check;
}

// The chosen copy under a second name that the rotation does not count, for as long as the restore
// reads it: the rotation of the backup taken before the restore may delete the copy's own name. The
// name is that of a backup's temporary file, and the file is locked as one is while it is written,
// so that a restore killed half way leaves nothing that the next backup does not clear away.
class AsideCopy final
{
public:
    explicit AsideCopy(const QString& source)
    {
        const QString stamp = JalaliDateTime::now().to_stamp();
        static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 20 && path_.isEmpty(); ++attempt) {
            QString name = QStringLiteral("database_") + stamp + QStringLiteral(".db.");
            for (int i = 0; i < 6; ++i)
                name += QLatin1Char(LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS) - 1)]);
            const QString candidate = QDir(BACKUP_FOLDER).filePath(name);
            std::error_code code;
#if defined(Q_OS_WIN)
            // Windows keeps a file open under all its links: while the restore reads this name, the
            // rotation could not delete the copy's own. A copy of its own instead.
            code = std::make_error_code(std::errc::operation_not_supported);
#else
            // A second link to the same file costs nothing; where links cannot be made, a copy.
            std::filesystem::create_hard_link(std::filesystem::path(source.toStdU16String()),
                std::filesystem::path(candidate.toStdU16String()), code);
#endif
            if (!code || (!QFileInfo::exists(candidate) && file_ops::copy_keeping_mtime(source, candidate, &error_)))
                path_ = candidate;
            else if (!QFileInfo::exists(candidate))
                break;
        }
        if (path_.isEmpty()) {
            if (error_.isEmpty())
                error_ = QStringLiteral("cannot take %1 aside").arg(QDir::toNativeSeparators(source));
            return;
        }
        file_.setFileName(path_);
        if (!file_.open(QIODevice::ReadOnly)) {
            error_ = file_.errorString();
            QFile::remove(path_);
            path_.clear();
            return;
        }
#if defined(Q_OS_UNIX)
        ::flock(file_.handle(), LOCK_EX);
#endif
    }
    ~AsideCopy()
    {
#if defined(Q_OS_UNIX)
        // Removed while still locked, so that no clean-up takes it for abandoned in between.
        if (!path_.isEmpty())
            QFile::remove(path_);
        file_.close();
#else
        // An open file cannot be removed there.
        file_.close();
        if (!path_.isEmpty())
            QFile::remove(path_);
#endif
    }
    Q_DISABLE_COPY_MOVE(AsideCopy)

    bool ok() const
    {
        return !path_.isEmpty();
    }
    QString path() const
    {
        return path_;
    }
    QString error() const
    {
        return error_;
    }

private:
    QString path_;
    QString error_;
    QFile file_;
};

RestoreResult failure(const QString& message)
{
    RestoreResult result;
    result.outcome = StoreFailure::failed(message);
    return result;
}

// The live database, opened for the restore without ever creating it.
Database open_live(int* rc)
{
    sqlite3* raw = nullptr;
    *rc = sqlite3_open_v2(DB_FILE.toUtf8().constData(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (raw)
        sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    return Database(raw);
}

QString journal_mode_of(sqlite3* db)
{
    QString mode;
    run_on(db, "PRAGMA journal_mode", [&mode](sqlite3_stmt* s) {
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    });
    return mode.toLower();
}

} // namespace

std::vector<BackupCopy> list_backups()
{
    std::vector<BackupCopy> copies;
    const QDir folder(BACKUP_FOLDER);
    if (!folder.exists())
        return copies;
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!counts_as_backup(entry))
            continue;
        BackupCopy copy;
        copy.path = entry.absoluteFilePath();
        copy.name = entry.fileName();
        copy.taken = time_in_name(copy.name, &copy.sequence);
        copy.taken_from_name = copy.taken.isValid();
        if (!copy.taken_from_name)
            copy.taken = entry.lastModified();
        copy.size = entry.size();
        copies.push_back(std::move(copy));
    }
    std::sort(copies.begin(), copies.end(), [](const BackupCopy& a, const BackupCopy& b) {
        if (a.taken != b.taken)
            return a.taken > b.taken;
        return a.sequence != b.sequence ? a.sequence > b.sequence : a.name > b.name;
    });
    return copies;
}

QString jalali_date_time_text(const QDateTime& local)
{
    const JalaliDateTime when = JalaliDateTime::from_local(local.toLocalTime());
    return when.date().to_text() + QLatin1Char(' ') + when.time().toString(QStringLiteral("HH:mm:ss"));
}

CopyCheck check_copy(const QString& path, const std::atomic<bool>* cancelled)
{
    CopyCheck check;
    if (!QFileInfo(path).isFile()) {
        check.detail = QStringLiteral("no file");
        return check;
    }
    const OpenCopy copy = open_copy(path, path);
    if (copy.rc != SQLITE_OK) {
        check.verdict = verdict_of_failure(copy.rc);
        check.detail = copy.error;
        return check;
    }
    return check_open_copy(copy.db.get(), cancelled);
}

RestoreResult restore_backup(const QString& path, const std::atomic<bool>* cancelled)
{
    if (!QFileInfo::exists(DB_FILE))
        return failure(QStringLiteral("the database file is gone: ") + QDir::toNativeSeparators(DB_FILE));
    const AsideCopy aside(path);
    if (!aside.ok())
        return failure(aside.error());

    RestoreResult result;
    int rc = SQLITE_OK;
    // Opened before the backup below, whose rotation may delete the copy's name, -wal and all.
    const OpenCopy opened = open_copy(aside.path(), path);
    if (opened.rc != SQLITE_OK) {
        result.check = check_copy(aside.path());
        result.outcome = StoreFailure::failed(opened.error);
        return result;
    }
    sqlite3* const copy = opened.db.get();
    // The copy is checked again before anything is written: a copy refused changes nothing, not even the
    // backups.
    result.check = check_open_copy(copy, cancelled);
    if (result.check.verdict == CopyCheck::Verdict::Cancelled || (cancelled && cancelled->load())) {
        result.outcome = StoreFailure::cancelled();
        return result;
    }
    if (!result.check.sound()) {
        result.outcome = result.check.verdict == CopyCheck::Verdict::Unreadable
            ? StoreFailure::failed(result.check.detail)
            : StoreFailure::refused(result.check.detail);
        return result;
    }
    {
        // Whether the database can be written at all, before it is backed up: a lock that another
        // instance holds past the usual wait ends the restore with nothing changed.
        const Database live = open_live(&rc);
        if (rc != SQLITE_OK || sqlite3_exec(live.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            result.outcome = StoreFailure::failed(message_of(live.get()));
        else
            sqlite3_exec(live.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (result.outcome.ok())
            result.outcome = take_backup_copy();
    }
    if (result.outcome.ok())
        result.outcome = clean_old_backups();
    if (!result.outcome.ok())
        return result;

    // The last moment to stop: the backup just taken stays, as any backup does.
    if (cancelled && cancelled->load()) {
        result.outcome = StoreFailure::cancelled();
        return result;
    }
    bool wal_was_set_by_copy = false;
    {
        const Database live = open_live(&rc);
        if (rc != SQLITE_OK)
            return failure(message_of(live.get()));
        wal_was_set_by_copy = journal_mode_of(live.get()) != QLatin1String("wal") && header_says_wal(aside.path());
        sqlite3_backup* backup = sqlite3_backup_init(live.get(), "main", copy, "main");
        if (!backup)
            return failure(message_of(live.get()));
        // All pages in one step: one transaction of the live database, rolled back by its journal
        // if the process stops half way.
        const int stepped = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE)
            return failure(message_of(live.get()));
    }
    // The copy's header asked for WAL, which the database did not use: it goes back to its journal.
    if (wal_was_set_by_copy) {
        const Database live = open_live(&rc);
        if (rc == SQLITE_OK)
            sqlite3_exec(live.get(), "SELECT count(*) FROM sqlite_master; PRAGMA journal_mode = DELETE", nullptr,
                nullptr, nullptr);
    }
    // An older copy may lack a column that this version adds. The copy's data is in place whatever
    // happens here, and the windows must know it; the next start-up tries the upgrade again.
    result.data_replaced = true;
    if (const Result<void> upgraded = create_database(); !upgraded)
        result.outcome = StoreFailure::failed(upgraded.error());
    // Everything a window shows came from the file that is gone.
    StoreChanges::announce(StoreChange::WHOLE_FILE);
    return result;
}
