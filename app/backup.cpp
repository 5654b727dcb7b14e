/*
 * Copies the database file into the backup folder under a time-stamped name, then deletes the
 * oldest copies beyond the limit. The copy is made inside a read session; rotation runs only after
 * it has succeeded and the session has closed, so a failed copy triggers no deletion. Failures
 * travel up as false plus a text, which the quit handler prints to stderr.
 */
#include "app/backup.h"

#include "app/database.h"
#include "app/paths.h"
#include "platform/file_ops.h"
#include "platform/jalali_date.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

void set_error(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool create_backup(QString* error)
{
    // No database counts as success, and the rotation is skipped too.
    if (!QFileInfo::exists(DB_FILE))
        return true;
    if (!ensure_backup_folder(error))
        return false;
    const QString target =
        QDir(BACKUP_FOLDER).filePath(QStringLiteral("database_") + JalaliDateTime::now().to_stamp() + QStringLiteral(".db"));
    {
        // A byte copy of a database that another instance is writing is torn. A read transaction keeps
        // every writer out of the file while its bytes are read; no other connection of ours is open.
        DbSession lock(DbSession::Mode::Read);
        // SQLite takes its shared lock at a deferred transaction's first read, so this query is
        // needed although its count is unused.
        if (!lock.query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {})) {
            set_error(error, QStringLiteral("cannot lock the database for the backup: ") + lock.error());
            return false;
        }
        if (!file_ops::copy_keeping_mtime(DB_FILE, target, error))
            return false;
    }
    return clean_old_backups(error);
}

bool clean_old_backups(QString* error)
{
    const QDir folder(BACKUP_FOLDER);
    if (!folder.exists())
        return true;
    std::vector<std::pair<QString, QDateTime>> backups;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().endsWith(QLatin1String(".db"), Qt::CaseSensitive))
            backups.emplace_back(entry.absoluteFilePath(), entry.lastModified());
    }
    // Copies keep the database's modification time, so the order follows the age of the data, not
    // of the backup.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // With 32 backups, indexes 0 and 1 go and the loop stops at 2; with 30 or fewer, none go.
    for (std::size_t i = 0; backups.size() - i > std::size_t(MAX_BACKUPS); ++i) {
        const QString& path = backups[i].first;
        if (!QFile::remove(path)) {
            set_error(error, QStringLiteral("cannot delete old backup %1").arg(QDir::toNativeSeparators(path)));
            return false;
        }
    }
    return true;
}

void backup_on_quit()
{
    QString error;
    if (!create_backup(&error))
        std::fprintf(stderr, "vantorel: backup failed: %s\n", qUtf8Printable(error));
}
