#include "app/store/paths.h"

#include "app/store/connection.h"
#include "platform/calendar/jalali_date.h"
#include "platform/files/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <optional>

QString APP_DATA_PATH;
QString DB_FILE;
QString BACKUP_FOLDER;

namespace
{

// An environment variable's value; none when unset or empty. `valid` is false when its bytes are not
// text in the platform's encoding: read anyway, they would name another folder than the user's.
std::optional<QString> environment_path(const char* name, bool* valid)
{
#ifdef Q_OS_WIN
    const QString value = qEnvironmentVariable(name);
    *valid = QStringView(value).isValidUtf16();
#else
    const QByteArray raw = qgetenv(name);
    const QString value = QFile::decodeName(raw);
    *valid = QFile::encodeName(value) == raw;
#endif
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Persian first lines only: the variable's name is on the second, with the cause.
const QString NOT_TEXT = QStringLiteral("نشانی پوشهٔ داده\u200Cها در متغیرهای محیطی نویسه\u200Cهای نادرست دارد؛ "
                                        "داده\u200Cهای برنامه در جای دیگری گذاشته نمی\u200Cشوند.");
const QString NO_HOME = QStringLiteral("پوشهٔ خانگی کاربر معلوم نیست؛ داده\u200Cهای برنامه در ریشهٔ سیستم پرونده "
                                       "یا پوشهٔ جاری گذاشته نمی\u200Cشوند.");

// The folder that holds the program's data folder: APPDATA when set, else the platform's per-user
// data folder. None, with a Persian sentence and the cause, when the environment does not name a
// folder the data may go to.
QString per_user_data_directory(QString* sentence, QString* cause)
{
    bool valid = true;
    if (const std::optional<QString> appdata = environment_path("APPDATA", &valid)) {
        if (valid)
            return *appdata;
        *sentence = NOT_TEXT;
        *cause = QStringLiteral("APPDATA is not valid in the system's encoding");
        return {};
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The XDG rule: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. A relative
    // value is ignored rather than read against whatever the working directory happens to be.
    if (const std::optional<QString> xdg = environment_path("XDG_DATA_HOME", &valid)) {
        if (!valid) {
            *sentence = NOT_TEXT;
            *cause = QStringLiteral("XDG_DATA_HOME is not valid in the system's encoding");
            return {};
        }
        if (QDir::isAbsolutePath(*xdg))
            return *xdg;
    }
    const std::optional<QString> home = environment_path("HOME", &valid);
    if (!valid) {
        *sentence = NOT_TEXT;
        *cause = QStringLiteral("HOME is not valid in the system's encoding");
        return {};
    }
    // Without a home, the data would land at the root of the file system, shared by everyone.
    if (!home || !QDir::isAbsolutePath(*home) || QDir::cleanPath(*home) == QDir::rootPath()) {
        *sentence = NO_HOME;
        *cause = home ? QStringLiteral("HOME is %1, not a home folder").arg(*home) : QStringLiteral("HOME is not set");
        return {};
    }
    return QDir(*home).filePath(QStringLiteral(".local/share"));
#else
    // The platform's own per-user data folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

enum class DatabaseState {
    Valid, // an SQLite database with a `tasks` table
    Missing, // nothing at DB_FILE
    Invalid, // empty, not an SQLite database, or no `tasks` table
};

// Fails when the file could not be tested (locked, unreadable, I/O error): it must not be touched.
Result<DatabaseState> test_database()
{
    const QFileInfo info(DB_FILE);
    if (!info.exists())
        return DatabaseState::Missing;
    if (info.isFile() && info.size() == 0)
        return DatabaseState::Invalid;

    // Not read-only: a writer that crashed half way leaves a hot journal, which only a connection
    // that may write can roll back; read-only, SQLite refuses to read the file at all. The file
    // exists, so opening it creates nothing.
    DbSession session(DbSession::Mode::Read);
    if (!session.is_open())
        return StoreFailure::failed(session.error());
    bool found = false;
    if (session.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'tasks'"), {},
            [&found](const DbRow&) { found = true; }))
        return found ? DatabaseState::Valid : DatabaseState::Invalid;
    if (session.error_code() == SQLITE_NOTADB || session.error_code() == SQLITE_CORRUPT)
        return DatabaseState::Invalid;
    return StoreFailure::failed(session.error());
}

} // namespace

Result<void> init_data_locations()
{
    QString sentence;
    QString cause;
    const QString base = per_user_data_directory(&sentence, &cause);
    if (base.isEmpty())
        return StoreFailure::failed(sentence + QLatin1Char('\n') + cause);
    const QString path = QDir(base).absoluteFilePath(APP_NAME);
    if (!file_ops::make_path(path, &cause))
        return StoreFailure::failed(QStringLiteral("پوشهٔ داده\u200Cهای برنامه ساخته نشد.\n") + cause);
    APP_DATA_PATH = path;
    DB_FILE = QDir(path).filePath(QStringLiteral("database.db"));
    BACKUP_FOLDER = QDir(path).filePath(QStringLiteral("backup"));
    return {};
}

void locate_data_without_creating()
{
    QString sentence;
    QString cause;
    const QString base = per_user_data_directory(&sentence, &cause);
    // No folder of the user's own: there is nothing to read, and no path points anywhere else.
    if (base.isEmpty()) {
        APP_DATA_PATH.clear();
        DB_FILE.clear();
        BACKUP_FOLDER.clear();
        return;
    }
    const QString path = QDir(base).absoluteFilePath(APP_NAME);
    APP_DATA_PATH = path;
    DB_FILE = QDir(path).filePath(QStringLiteral("database.db"));
    BACKUP_FOLDER = QDir(path).filePath(QStringLiteral("backup"));
}

QString resource_base()
{
    const QString exe = file_ops::executable_path();
    if (!exe.isEmpty()) {
        const QString installed = QFileInfo(exe).dir().absoluteFilePath(QStringLiteral("../share/vantorel"));
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed);
    }
    return QDir::currentPath();
}

QString resource_path(const QString& relative_path)
{
    return QDir::cleanPath(QDir(resource_base()).absoluteFilePath(relative_path));
}

Result<void> init_database()
{
    const Result<DatabaseState> state = test_database();
    if (!state.ok())
        return StoreFailure::failed(
            QStringLiteral("پایگاه داده خوانده نشد؛ شاید برنامهٔ دیگری در همین حال در آن می\u200Cنویسد. "
                           "کمی بعد دوباره امتحان کنید.\n%1\n%2")
                .arg(QDir::toNativeSeparators(DB_FILE), state.error()));
    if (*state == DatabaseState::Valid)
        return {};
    const QString seed = resource_path(QStringLiteral("data/database.db"));
    if (!QFileInfo(seed).isFile())
        return {};
    if (*state == DatabaseState::Invalid && QFileInfo(DB_FILE).size() > 0) {
        // Never replace an earlier renamed-aside file: add a counter until the name is free.
        const QString stem = DB_FILE + QStringLiteral(".replaced-") + JalaliDateTime::now().to_stamp();
        QString aside = stem;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = stem + QStringLiteral("-%1").arg(n);
        QString cause;
        if (!file_ops::rename_replacing(DB_FILE, aside, &cause))
            return StoreFailure::failed(QStringLiteral("پروندهٔ آسیب\u200Cدیدهٔ پایگاه داده کنار گذاشته نشد.\n") + cause);
    }
    QString cause;
    if (!file_ops::copy_keeping_mtime(seed, DB_FILE, &cause))
        return StoreFailure::failed(QStringLiteral("پایگاه دادهٔ آغازین در جای خود گذاشته نشد.\n") + cause);
    return {};
}

Result<void> ensure_backup_folder()
{
    QString cause;
    if (!file_ops::make_path(BACKUP_FOLDER, &cause))
        return StoreFailure::failed(cause);
    return {};
}
