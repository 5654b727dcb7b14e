#include "app/store/connection.h"

#include "app/store/paths.h"
#include "app/store/text_fold.h"
#include "platform/runtime/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <chrono>
#include <memory>

namespace
{

constexpr int BUSY_TIMEOUT_MS = 5000;
// Virtual-machine steps between two looks at a cancellation flag: often enough that a cancelled
// search stops within a fraction of a millisecond, rarely enough to cost nothing measurable.
constexpr int CANCEL_CHECK_STEPS = 1000;

std::atomic<int> g_open_connections { 0 };

const QString DATABASE_GONE_TEXT
    = QStringLiteral("پروندهٔ پایگاه داده دیگر در جای خود نیست؛ شاید جابه\u200Cجا یا پاک شده است.\n%1");

QString message_of(sqlite3* db)
{
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("out of memory");
}

int cancel_requested(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The value types the store binds; anything else is bound as its text.
int bind_value(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default: {
        // UTF-16 in, so that embedded NULs and unpaired surrogates reach SQLite exactly as given.
        const QString text = value.toString();
        return sqlite3_bind_text64(statement, index, reinterpret_cast<const char*>(text.utf16()),
            sqlite3_uint64(text.size()) * sizeof(char16_t), SQLITE_TRANSIENT, SQLITE_UTF16);
    }
    }
}

QByteArray file_uri(const QString& path, const char* query)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + query;
}

} // namespace

// Bytes 18 and 19 of the header are 2 for a file in WAL mode.
bool header_says_wal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(100);
    return header.size() == 100 && (header.at(18) == 2 || header.at(19) == 2);
}

UntouchedOpen untouched_open(const QString& path, bool unchanging, std::unique_ptr<QTemporaryDir>* private_folder)
{
    const QString wal = path + QStringLiteral("-wal");
    UntouchedOpen open;
    if (!QFileInfo::exists(wal)) {
        // With no -wal, no connection has the file open in WAL mode, and a checkpoint has put every commit
        // into the file. A writer that opens it in the moment of this read puts its commits in a new -wal,
        // and into the file only at a checkpoint, a thousand pages later or when it closes.
        const bool as_unchanging = unchanging || header_says_wal(path);
        open.uri = file_uri(path, as_unchanging ? "?immutable=1" : "?mode=ro");
        open.flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        return open;
    }
    if (!unchanging && QFileInfo::exists(path + QStringLiteral("-shm"))) {
        open.uri = file_uri(path, "?mode=ro");
        open.flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        return open;
    }
    *private_folder = std::make_unique<QTemporaryDir>();
    if (!(*private_folder)->isValid()) {
        open.error = QStringLiteral("cannot make a private folder to read %1 with its -wal: %2")
                         .arg(QDir::toNativeSeparators(path), (*private_folder)->errorString());
        return open;
    }
    // The copy is ours alone: SQLite may make its -shm there and fold the -wal in.
    const QString copy = (*private_folder)->filePath(QStringLiteral("database.db"));
    QFile source(path);
    QFile source_wal(wal);
    if (!source.copy(copy) || !source_wal.copy(copy + QStringLiteral("-wal"))) {
        const QString cause = source.error() != QFileDevice::NoError ? source.errorString() : source_wal.errorString();
        open.error
            = QStringLiteral("cannot copy %1 with its -wal to read it: %2").arg(QDir::toNativeSeparators(path), cause);
        return open;
    }
    open.uri = file_uri(copy, "");
    open.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI;
    return open;
}

int DbRow::column_count() const
{
    return sqlite3_column_count(statement_);
}

bool DbRow::is_null(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

qint64 DbRow::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

QString DbRow::text(int column) const
{
    // The file holds UTF-8: decoded by Qt it reads about ten times faster than through SQLite's own
    // translation, which a description of megabytes waited on. Bytes that are not UTF-8 are read through
    // SQLite as before, so that what such a text reads as does not change.
    if (sqlite3_column_type(statement_, column) == SQLITE_TEXT) {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        if (!utf8)
            return QString();
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decode(QByteArrayView(utf8, sqlite3_column_bytes(statement_, column)));
        if (!decode.hasError())
            return decoded;
    }
    const void* data = sqlite3_column_text16(statement_, column);
    if (!data)
        return QString();
    const int bytes = sqlite3_column_bytes16(statement_, column);
    return QString(static_cast<const QChar*>(data), bytes / int(sizeof(QChar)));
}

QVariant DbRow::value(int column) const
{
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement_, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement_, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, column)),
            sqlite3_column_bytes(statement_, column)));
    default:
        return QVariant(text(column));
    }
}

namespace
{

// Commits of this process's sessions that changed the database.
OwnCommits g_own_commits;

} // namespace

DbSession::DbSession(Mode mode, LockWait wait)
{
    // Only start-up makes the database: a file moved or deleted while the program runs is reported,
    // never silently replaced by an empty one that the next exit's backup would then keep.
    int flags = SQLITE_OPEN_READWRITE;
    QByteArray name = DB_FILE.toUtf8();
    if (mode == Mode::ReadOnly) {
        flags = SQLITE_OPEN_READONLY;
    } else if (mode == Mode::Create) {
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else if (mode == Mode::Untouched) {
        if (!QFileInfo::exists(DB_FILE)) {
            fail(DATABASE_GONE_TEXT.arg(QDir::toNativeSeparators(DB_FILE)), SQLITE_CANTOPEN);
            return;
        }
        const UntouchedOpen open = untouched_open(DB_FILE, false, &private_folder_);
        if (open.uri.isEmpty()) {
            fail(open.error, SQLITE_CANTOPEN);
            return;
        }
        name = open.uri;
        flags = open.flags;
    }
    const int rc = sqlite3_open_v2(name.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (db_)
        g_open_connections.fetch_add(1);
    if (rc != SQLITE_OK) {
        if ((rc & 0xff) == SQLITE_CANTOPEN && !QFileInfo::exists(DB_FILE))
            fail(DATABASE_GONE_TEXT.arg(QDir::toNativeSeparators(DB_FILE)), SQLITE_CANTOPEN);
        else
            fail();
        return;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, wait == LockWait::Wait ? BUSY_TIMEOUT_MS : 0);
    if (!register_search_functions(db_, &cancel_flag_)) {
        fail();
        return;
    }
    open_ = true;
    if (mode == Mode::Read)
        in_transaction_ = exec(QStringLiteral("BEGIN"));
    else if (mode == Mode::Write || mode == Mode::Create)
        in_transaction_ = exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (mode != Mode::ReadOnly && mode != Mode::Untouched && mode != Mode::Open && !in_transaction_)
        open_ = false;
}

DbSession::~DbSession()
{
    if (!db_)
        return;
    if (in_transaction_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    g_open_connections.fetch_sub(1);
}

int DbSession::open_connections()
{
    return g_open_connections.load();
}

void DbSession::fail()
{
    fail(message_of(db_), db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM);
}

void DbSession::fail(const QString& message, int code)
{
    // Busy and cancelled statements are part of the design; only debug output shows them.
    qCDebug(lcStore, "statement failed (%d): %s", code, qUtf8Printable(message));
    error_ = message;
    // Extended result codes are on; callers compare the primary code, its low byte.
    error_code_ = code & 0xff;
}

void DbSession::set_cancellation(const std::atomic<bool>* cancelled)
{
    cancel_flag_ = cancelled;
    if (!db_)
        return;
    sqlite3_progress_handler(db_, cancelled ? CANCEL_CHECK_STEPS : 0, cancelled ? &cancel_requested : nullptr,
        const_cast<std::atomic<bool>*>(cancelled));
    if (cancelled)
        sqlite3_busy_handler(db_, &DbSession::wait_unless_cancelled, this);
    else
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
}

// The busy wait of a session that can be cancelled: the same five seconds, but a cancelled search
// stops waiting for another instance's lock too, not only its own steps.
int DbSession::wait_unless_cancelled(void* session, int attempt)
{
    auto* self = static_cast<DbSession*>(session);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        self->busy_since_ = now;
    if (self->cancel_flag_->load() || now - self->busy_since_ >= std::chrono::milliseconds(BUSY_TIMEOUT_MS))
        return 0;
    sqlite3_sleep(1);
    return 1;
}

bool DbSession::run(
    const QString& sql, const QVariantList& binds, const std::function<void(const DbRow&)>* row, int* rows_affected)
{
    if (!open_)
        return false;
    if (cancel_flag_ && cancel_flag_->load()) {
        cancelled_ = true;
        fail(QStringLiteral("interrupted"), SQLITE_INTERRUPT);
        return false;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        fail();
        return false;
    }
    const Statement statement(raw);
    for (int i = 0; i < binds.size(); ++i) {
        if (bind_value(raw, i + 1, binds[i]) != SQLITE_OK) {
            fail();
            return false;
        }
    }
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        if (row && *row)
            (*row)(DbRow(raw));
    }
    // A step that fails after some rows (I/O error, corruption, cancellation) ends the rows too.
    if (rc != SQLITE_DONE) {
        fail();
        // Interrupted by the flag, or gave up waiting for a lock because of it.
        cancelled_ = cancel_flag_ && cancel_flag_->load();
        return false;
    }
    if (rows_affected)
        *rows_affected = sqlite3_changes(db_);
    return true;
}

bool DbSession::query(const QString& sql, const QVariantList& binds, const std::function<void(const DbRow&)>& row)
{
    return run(sql, binds, &row, nullptr);
}

bool DbSession::exec(const QString& sql, const QVariantList& binds, int* rows_affected)
{
    return run(sql, binds, nullptr, rows_affected);
}

bool DbSession::commit()
{
    if (!open_)
        return false;
    if (!in_transaction_)
        return true;
    // Counted as started before and as finished after, so that a watcher of the file can tell when none
    // of ours is under way (see OwnCommits).
    const bool changes = sqlite3_total_changes(db_) > 0;
    if (changes)
        g_own_commits.started.fetch_add(1);
    const bool committed = exec(QStringLiteral("COMMIT"));
    if (changes) {
        if (!committed)
            g_own_commits.failed.fetch_add(1);
        g_own_commits.finished.fetch_add(1);
    }
    if (!committed)
        return false;
    in_transaction_ = false;
    return true;
}

const OwnCommits& DbSession::own_commits()
{
    return g_own_commits;
}

std::optional<quint64> OwnCommits::settled(const std::function<void()>& look) const
{
    const quint64 failed_before = failed.load();
    const quint64 started_before = started.load();
    look();
    const quint64 finished_after = finished.load();
    if (started.load() != started_before || finished_after != started_before || failed.load() != failed_before)
        return std::nullopt;
    return finished_after - failed_before;
}

QVariant text_value(const QString& text)
{
    // A null QString would reach SQLite as NULL; the store keeps empty fields as the empty text.
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

QVariant optional_text_value(const std::optional<QString>& text)
{
    if (!text)
        return QVariant(QMetaType::fromType<QString>());
    return text_value(*text);
}
