#include "app/store/connection.h"

#include "app/paths.h"
#include "app/text_fold.h"
#include "platform/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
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

const QString TASK_ROW_COLUMNS
    = QStringLiteral("SELECT id, title, task_type, sender, next_follow_date, status, done_date FROM tasks");

TaskRow task_row_from(const DbRow& r)
{
    TaskRow row;
    row.id = r.integer(0);
    row.title = r.text(1);
    row.task_type = r.text(2);
    row.sender = r.text(3);
    row.next_follow_date = r.text(4);
    row.status = r.text(5);
    row.done_date = r.text(6);
    return row;
}

// The condition both searches share: one place decides what a search finds.
struct SearchCondition {
    QString where;
    QVariantList binds;
};

bool has_wildcard(const QString& text)
{
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

SearchCondition search_condition(const QString& text, const QString& status_filter)
{
    SearchCondition condition { QStringLiteral(" WHERE 1=1"), {} };
    if (!text.isEmpty() && !has_wildcard(text)) {
        // A plain text: a linear substring test on both sides folded. LIKE would backtrack through
        // a long description for each position of a long text, inside one call that no progress
        // handler interrupts, and stops at a NUL in the searched text.
        const QString contains = QString::fromLatin1(SEARCH_CONTAINS_FUNCTION);
        condition.binds << fold_search_text(text);
        condition.where
            += QStringLiteral(" AND (%1(title, ?1) OR %1(sender, ?1) OR %1(description, ?1))").arg(contains);
    } else if (!text.isEmpty()) {
        // "%" and "_" typed by the user keep their LIKE meaning; the text is still only ever a bound
        // value. Both sides are folded, so every spelling of a word finds the others, and ASCII case
        // is ignored as LIKE ignores it. Our own matcher, not LIKE: its time is bounded by the product
        // of the two lengths, and it looks at the cancellation flag inside one long description,
        // where no progress handler runs. A NUL would end a LIKE pattern there: it is left out.
        QString pattern = text;
        pattern.remove(QChar(u'\0'));
        const QString like = QString::fromLatin1(SEARCH_LIKE_FUNCTION);
        condition.binds << QString(QLatin1Char('%') + fold_search_text(pattern) + QLatin1Char('%'));
        const QString folded_param = QStringLiteral("?%1").arg(condition.binds.size());
        QString any
            = QStringLiteral("%1(title, %2, 1) OR %1(sender, %2, 1) OR %1(description, %2, 1)").arg(like, folded_param);
        // The fold drops some characters, and a "_" that matched one of them in the stored text has
        // nothing left to match once both sides are folded: the plain comparison still finds those.
        if (pattern.contains(QLatin1Char('_'))) {
            condition.binds << QString(QLatin1Char('%') + pattern + QLatin1Char('%'));
            const QString plain_param = QStringLiteral("?%1").arg(condition.binds.size());
            any += QStringLiteral(" OR %1(title, %2, 0) OR %1(sender, %2, 0) OR %1(description, %2, 0)")
                       .arg(like, plain_param);
        }
        condition.where += QStringLiteral(" AND (") + any + QLatin1Char(')');
    }
    if (status_filter != FILTER_ALL) {
        condition.binds << status_filter;
        condition.where += QStringLiteral(" AND status = ?%1").arg(condition.binds.size());
    }
    return condition;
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
    if (mode != Mode::ReadOnly && mode != Mode::Untouched && !in_transaction_)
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
    if (!exec(QStringLiteral("COMMIT")))
        return false;
    in_transaction_ = false;
    return true;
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

StoreResult save_task(const QString& title, const QString& task_type, const QString& sender, const QString& create_date,
    const QString& deadline, const QString& next_follow_date, const QString& description,
    const std::optional<QString>& file_path)
{
    DbSession session(DbSession::Mode::Write);
    const bool ok
        = session.exec(QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                                      "next_follow_date, description, file_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              { text_value(title), text_value(task_type), text_value(sender), text_value(create_date),
                  text_value(deadline), text_value(next_follow_date), text_value(description),
                  optional_text_value(file_path) })
        && session.commit();
    return ok ? StoreResult {} : StoreResult::failure(session.error());
}

StoreResult load_agenda(const QString& day, std::vector<TaskRow>* rows)
{
    rows->clear();
    DbSession session(DbSession::Mode::Read);
    const bool ok = session.query(
        QStringLiteral("SELECT id, title, task_type, sender, next_follow_date, status, done_date, priority "
                       "FROM tasks WHERE ((next_follow_date = ? OR next_follow_date < ?) AND status != 'انجام شد') "
                       "OR done_date = ? ORDER BY CASE WHEN status = 'انجام شد' THEN 1 ELSE 0 END, priority DESC"),
        { day, day, day }, [rows](const DbRow& r) { rows->push_back(task_row_from(r)); });
    if (!ok) {
        rows->clear();
        return StoreResult::failure(session.error());
    }
    return {};
}

StoreResult count_agenda(const QString& day, AgendaCounts* counts)
{
    DbSession session(DbSession::Mode::Read);
    AgendaCounts result;
    auto count = [&session, &day](const QString& condition, qint64* out) {
        return session.query(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE ") + condition, { day },
            [out](const DbRow& r) { *out = r.integer(0); });
    };
    const bool ok = count(QStringLiteral("next_follow_date < ? AND status != 'انجام شد'"), &result.overdue)
        && count(QStringLiteral("next_follow_date = ? AND status != 'انجام شد'"), &result.today)
        && count(QStringLiteral("done_date = ? AND status = 'انجام شد'"), &result.done);
    if (!ok)
        return StoreResult::failure(session.error());
    *counts = result;
    return {};
}

StoreResult save_order(const std::vector<qint64>& ids)
{
    DbSession session(DbSession::Mode::Write);
    qint64 priority = 1000;
    for (qint64 id : ids) {
        if (!session.exec(QStringLiteral("UPDATE tasks SET priority = ? WHERE id = ?"), { priority, id }))
            return StoreResult::failure(session.error());
        --priority;
    }
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}

StoreResult search_tasks(const QString& text, const QString& status_filter, std::vector<TaskRow>* rows)
{
    rows->clear();
    const SearchCondition condition = search_condition(text, status_filter);
    DbSession session(DbSession::Mode::Read);
    const bool ok = session.query(TASK_ROW_COLUMNS + condition.where + QStringLiteral(" ORDER BY id DESC"),
        condition.binds, [rows](const DbRow& r) { rows->push_back(task_row_from(r)); });
    if (!ok) {
        rows->clear();
        return StoreResult::failure(session.error());
    }
    return {};
}

StoreResult search_task_ids(
    const QString& text, const QString& status_filter, std::vector<qint64>* ids, const std::atomic<bool>* cancelled)
{
    ids->clear();
    if (cancelled && cancelled->load())
        return StoreResult::cancellation();
    const SearchCondition condition = search_condition(text, status_filter);
    DbSession session(DbSession::Mode::Read);
    session.set_cancellation(cancelled);
    const bool ok
        = session.query(QStringLiteral("SELECT id FROM tasks") + condition.where + QStringLiteral(" ORDER BY id DESC"),
            condition.binds, [ids](const DbRow& r) { ids->push_back(r.integer(0)); });
    if (!ok) {
        ids->clear();
        return session.cancelled() ? StoreResult::cancellation() : StoreResult::failure(session.error());
    }
    return {};
}

StoreResult load_task_rows(const std::vector<qint64>& ids, std::vector<TaskRow>* rows, DbSession::LockWait wait)
{
    rows->clear();
    if (ids.empty())
        return {};
    // Well under SQLite's limit on bound values per statement.
    constexpr std::size_t CHUNK = 500;
    DbSession session(DbSession::Mode::Read, wait);
    if (!session.is_open() && session.error_code() == SQLITE_BUSY)
        return StoreResult::lock_held();
    for (std::size_t first = 0; first < ids.size(); first += CHUNK) {
        const std::size_t count = std::min(CHUNK, ids.size() - first);
        QString marks;
        QVariantList binds;
        binds.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i) {
            marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
            binds << ids[first + i];
        }
        if (!session.query(TASK_ROW_COLUMNS + QStringLiteral(" WHERE id IN (") + marks + QLatin1Char(')'), binds,
                [rows](const DbRow& r) { rows->push_back(task_row_from(r)); })) {
            rows->clear();
            if (session.error_code() == SQLITE_BUSY)
                return StoreResult::lock_held();
            return StoreResult::failure(session.error());
        }
    }
    return {};
}

StoreResult delete_task(qint64 id)
{
    DbSession session(DbSession::Mode::Write);
    const bool ok = session.exec(QStringLiteral("DELETE FROM followups WHERE task_id = ?"), { id })
        && session.exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { id }) && session.commit();
    return ok ? StoreResult {} : StoreResult::failure(session.error());
}

StoreResult mark_task_done(qint64 id, const QString& today)
{
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    if (!session.exec(QStringLiteral("UPDATE tasks SET status = ?, done_date = ?, next_follow_date = '' WHERE id = ?"),
            { STATUS_DONE, text_value(today), id }, &changed))
        return StoreResult::failure(session.error());
    if (changed == 0)
        return StoreResult::task_missing();
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}

void read_task_columns(const DbRow& row, TaskRecord* record)
{
    record->title = row.text(0);
    record->task_type = row.text(1);
    record->sender = row.text(2);
    record->create_date = row.text(3);
    record->deadline = row.text(4);
    record->next_follow_date = row.text(5);
    record->status = row.text(6);
    record->file_path = row.is_null(7) ? std::nullopt : std::optional<QString>(row.text(7));
}

StoreResult load_task(qint64 id, TaskRecord* task, std::vector<FollowUpRecord>* followups)
{
    DbSession session(DbSession::Mode::Read);
    bool found = false;
    TaskRecord record;
    bool ok = session.query(QStringLiteral("SELECT ") + QLatin1String(TASK_READ_COLUMNS)
            + QStringLiteral(", description FROM tasks WHERE id = ?"),
        { id }, [&](const DbRow& r) {
            found = true;
            read_task_columns(r, &record);
            record.description = r.text(8);
        });
    if (!ok)
        return StoreResult::failure(session.error());
    if (!found)
        return StoreResult::task_missing();
    std::vector<FollowUpRecord> history;
    if (followups) {
        ok = session.query(QStringLiteral("SELECT follow_date, person, result, next_follow_date FROM followups "
                                          "WHERE task_id = ? ORDER BY id ASC"),
            { id }, [&history](const DbRow& r) {
                history.push_back({ r.text(0), r.text(1), r.text(2), r.text(3) });
            });
        if (!ok)
            return StoreResult::failure(session.error());
        *followups = std::move(history);
    }
    *task = std::move(record);
    return {};
}

StoreResult update_task(qint64 id, const TaskRecord& task, unsigned columns)
{
    const std::pair<TaskColumn, std::pair<const char*, QVariant>> editable[] = {
        { COLUMN_TITLE, { "title", text_value(task.title) } },
        { COLUMN_TASK_TYPE, { "task_type", text_value(task.task_type) } },
        { COLUMN_SENDER, { "sender", text_value(task.sender) } },
        { COLUMN_CREATE_DATE, { "create_date", text_value(task.create_date) } },
        { COLUMN_DEADLINE, { "deadline", text_value(task.deadline) } },
        { COLUMN_NEXT_FOLLOW_DATE, { "next_follow_date", text_value(task.next_follow_date) } },
        { COLUMN_DESCRIPTION, { "description", text_value(task.description) } },
        { COLUMN_FILE_PATH, { "file_path", optional_text_value(task.file_path) } },
    };
    QString assignments;
    QVariantList binds;
    for (const auto& [column, name_and_value] : editable) {
        if (!(columns & column))
            continue;
        assignments += (assignments.isEmpty() ? QString() : QStringLiteral(", "))
            + QString::fromLatin1(name_and_value.first) + QStringLiteral(" = ?");
        binds << name_and_value.second;
    }
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    binds << id;
    // Nothing to write: the task is only looked for, so that a save of a task deleted elsewhere still
    // says so.
    const QString sql = assignments.isEmpty()
        ? QStringLiteral("SELECT 1 FROM tasks WHERE id = ?")
        : QStringLiteral("UPDATE tasks SET ") + assignments + QStringLiteral(" WHERE id = ?");
    if (!session.query(sql, binds, [&changed](const DbRow&) { ++changed; }))
        return StoreResult::failure(session.error());
    if (!assignments.isEmpty())
        changed = sqlite3_changes(session.handle());
    if (changed == 0)
        return StoreResult::task_missing();
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}

StoreResult add_followup(qint64 task_id, const QString& follow_date, const QString& person, const QString& result,
    const QString& next_follow_date)
{
    DbSession session(DbSession::Mode::Write);
    int changed = 0;
    const bool ok = session.exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, "
                                                "next_follow_date) VALUES (?, ?, ?, ?, ?)"),
                        { task_id, text_value(follow_date), text_value(person), text_value(result),
                            text_value(next_follow_date) })
        && session.exec(QStringLiteral("UPDATE tasks SET next_follow_date = ?, status = ? WHERE id = ?"),
            { text_value(next_follow_date), STATUS_AWAITING, task_id }, &changed);
    if (!ok)
        return StoreResult::failure(session.error());
    // The session rolls the inserted row back on return: a follow-up never stands without its task.
    if (changed == 0)
        return StoreResult::task_missing();
    if (!session.commit())
        return StoreResult::failure(session.error());
    return {};
}
