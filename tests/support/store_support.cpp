/*
 * Gives store tests a private data folder and a way into SQLite files that bypasses the store's
 * own session. StoreTestCase builds a TempDataFolder before each test function and drops it
 * afterwards; the folder changes the working directory and APPDATA of the whole process, so two
 * must not be alive at once. The SQL helpers each open a Statement, which owns one connection for
 * the length of the call and falls back to DB_FILE, so the data locations have to be set first.
 * ForeignLock keeps its connection open across calls instead.
 */
#include "tests/support/store_support.h"

#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <sqlite3.h>

namespace test_support
{

TempDataFolder::TempDataFolder()
    : old_cwd_(QDir::currentPath())
    , old_appdata_(qgetenv("APPDATA"))
{
    if (!dir_.isValid())
        return;
    QDir(dir_.path()).mkpath(QStringLiteral("appdata"));
    QDir(dir_.path()).mkpath(QStringLiteral("resources"));
    qputenv("APPDATA", QDir(dir_.path()).filePath(QStringLiteral("appdata")).toUtf8());
    QDir::setCurrent(resources());
    // Has to follow the change of APPDATA, so that the locations are fixed inside the temporary
    // folder.
    ok_ = init_data_locations().ok();
}

TempDataFolder::~TempDataFolder()
{
    // Leaves the temporary folder before dir_ deletes it, which happens after this body; Windows
    // refuses to remove a process's current directory.
    QDir::setCurrent(old_cwd_);
    // Null means APPDATA was not set at all, so it is removed again rather than left behind as an
    // empty value.
    if (old_appdata_.isNull())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", old_appdata_);
}

QString TempDataFolder::resources() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("resources"));
}

namespace
{

// One statement on its own connection, as a second program would run it. Values bind and read as
// the store's own session binds and reads them.
class Statement final
{
public:
    explicit Statement(const QString& file)
    {
        const QString path = file.isEmpty() ? DB_FILE : file;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK) {
            qWarning("test_support: cannot open %s: %s", qPrintable(path), db_ ? sqlite3_errmsg(db_) : "out of memory");
            // SQLite usually hands back a handle even when opening fails, and it has to be closed;
            // the null then makes prepare() refuse and keeps the destructor from closing it twice.
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Statement()
    {
        // The statement goes first: sqlite3_close() refuses with SQLITE_BUSY while one is
        // unfinalized, and the connection would stay open. Both calls accept null.
        sqlite3_finalize(statement_);
        sqlite3_close(db_);
    }
    Q_DISABLE_COPY_MOVE(Statement)

    bool prepare(const QString& sql, const QVariantList& binds)
    {
        if (!db_)
            return false;
        const QByteArray utf8 = sql.toUtf8();
        // Compiles the first statement of the text only; the null tail pointer drops what follows
        // it, so each call takes one statement.
        if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &statement_, nullptr) != SQLITE_OK) {
            qWarning("test_support: %s: %s", qPrintable(sql), sqlite3_errmsg(db_));
            return false;
        }
        for (int i = 0; i < binds.size(); ++i) {
            if (bind(i + 1, binds[i]) != SQLITE_OK) {
                qWarning("test_support: %s: %s", qPrintable(sql), sqlite3_errmsg(db_));
                return false;
            }
        }
        sql_ = sql;
        return true;
    }

    // Steps once: true with a row, false when done or failed (failed() tells which).
    bool next()
    {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE) {
            failed_ = true;
            qWarning("test_support: %s: %s", qPrintable(sql_), sqlite3_errmsg(db_));
        }
        return false;
    }
    bool failed() const { return failed_; }

    QVariantList row() const
    {
        QVariantList values;
        for (int i = 0; i < sqlite3_column_count(statement_); ++i) {
            switch (sqlite3_column_type(statement_, i)) {
            case SQLITE_NULL:
                // A null of type QString is still a valid QVariant, which tells a NULL column from
                // the invalid one sql_value() returns for no row.
                values << QVariant(QMetaType::fromType<QString>());
                break;
            case SQLITE_INTEGER:
                values << QVariant(qint64(sqlite3_column_int64(statement_, i)));
                break;
            case SQLITE_FLOAT:
                values << QVariant(sqlite3_column_double(statement_, i));
                break;
            case SQLITE_BLOB:
                values << QVariant(QByteArray(
                    static_cast<const char*>(sqlite3_column_blob(statement_, i)), sqlite3_column_bytes(statement_, i)));
                break;
            default: {
                const auto* text = static_cast<const QChar*>(sqlite3_column_text16(statement_, i));
                // The length is in bytes, so 10 bytes make 5 QChars; it is asked for after the
                // text16 call, which may first convert the value to UTF-16.
                values << QVariant(QString(text, sqlite3_column_bytes16(statement_, i) / int(sizeof(QChar))));
            }
            }
        }
        return values;
    }

    qint64 last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

private:
    int bind(int index, const QVariant& value)
    {
        // In Qt 6 a QVariant holding a null QString is not itself null, hence the second test. An
        // empty but non-null string binds as empty text, not NULL.
        if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
            return sqlite3_bind_null(statement_, index);
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return sqlite3_bind_int64(statement_, index, value.toLongLong());
        case QMetaType::Double:
            return sqlite3_bind_double(statement_, index, value.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because the local buffer is
            // gone before the statement is stepped.
            return sqlite3_bind_blob(statement_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        default: {
            const QString text = value.toString();
            return sqlite3_bind_text16(
                statement_, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
        }
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    QString sql_;
    bool failed_ = false;
};

} // namespace

bool sql_exec(const QString& sql, const QVariantList& binds, const QString& file)
{
    Statement statement(file);
    if (!statement.prepare(sql, binds))
        return false;
    while (statement.next()) { }
    return !statement.failed();
}

// A failed prepare and a query without rows both give an empty list, told apart only by the
// warning; an error midway keeps the rows read so far.
QList<QVariantList> sql_rows(const QString& sql, const QVariantList& binds, const QString& file)
{
    QList<QVariantList> rows;
    Statement statement(file);
    if (!statement.prepare(sql, binds))
        return rows;
    while (statement.next())
        rows << statement.row();
    return rows;
}

QVariant sql_value(const QString& sql, const QVariantList& binds, const QString& file)
{
    const QList<QVariantList> rows = sql_rows(sql, binds, file);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

qint64 insert_task(const QVariantMap& columns)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    // A QVariantMap iterates in key order and one loop fills the three lists, so keys b and a give
    // (a,b) VALUES (?,?) with the values in that order. Names go into the SQL as text, values are
    // bound.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    // Uses its own Statement rather than sql_exec() because the last row id belongs to the
    // connection that inserted.
    Statement statement { QString() };
    if (!statement.prepare(QStringLiteral("INSERT INTO tasks (%1) VALUES (%2)")
                               .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
            values))
        return -1;
    while (statement.next()) { }
    return statement.failed() ? -1 : statement.last_insert_id();
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool set_mtime(const QString& path, const QDateTime& time)
{
#if defined(Q_OS_UNIX)
    if (QFileInfo(path).isDir()) {
        // QFile cannot open a folder.
        const qint64 ms = time.toMSecsSinceEpoch();
        // Access time first, then modification time, both the same: 1500 ms splits into 1 s and
        // 500 * 1000000 ns.
        const timespec times[2]
            = { { time_t(ms / 1000), long(ms % 1000) * 1000000 }, { time_t(ms / 1000), long(ms % 1000) * 1000000 } };
        return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }
#endif
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

ForeignLock::ForeignLock(const QString& file, const char* begin)
{
    // A read the code under test has just finished may still hold its shared lock for a moment, on a
    // busy machine longer: wait for it as another instance would, rather than fail at once.
    if (sqlite3_open(QFile::encodeName(file).constData(), &db_) == SQLITE_OK) {
        sqlite3_busy_timeout(db_, 5000);
        ok_ = sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
}

bool ForeignLock::finish(const char* statements)
{
    return sqlite3_exec(db_, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
}

ForeignLock::~ForeignLock()
{
    // After finish() has committed there is no transaction left and the error is ignored;
    // otherwise this discards what the connection wrote.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

QString jalali_table(const QString& name)
{
    return QDir(QStringLiteral(VANTOREL_JALALI_TABLES)).filePath(name);
}

void StoreTestCase::init()
{
    data = std::make_unique<TempDataFolder>();
    QVERIFY(data->ok());
    if (schema_ == Schema::Today)
        VERIFY_STORE_OK(create_database());
    prepare();
}

void StoreTestCase::cleanup()
{
    // Comes before the check, since a failing QCOMPARE returns at once and the folder would stay
    // in force.
    data.reset();
    // No connection outlives its operation.
    QCOMPARE(DbSession::open_connections(), 0);
}

} // namespace test_support
