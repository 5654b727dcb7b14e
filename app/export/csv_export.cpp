#include "app/export/csv_export.h"

#include "app/store/connection.h"
#include "app/store/search.h"

#include <QSaveFile>

#include <sqlite3.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

const QStringList CSV_COLUMNS = { QStringLiteral("شناسه"), QStringLiteral("عنوان"), QStringLiteral("نوع کار"),
    QStringLiteral("فرستنده"), QStringLiteral("تاریخ ایجاد"), QStringLiteral("مهلت نهایی"),
    QStringLiteral("پیگیری بعدی"), QStringLiteral("وضعیت"), QStringLiteral("توضیحات"),
    QStringLiteral("مسیر فایل ضمیمه"), QStringLiteral("تاریخ انجام") };

namespace
{

// The columns in the header's order.
constexpr const char* SELECT_COLUMNS = "SELECT id, title, task_type, sender, create_date, deadline, next_follow_date, "
                                       "status, description, file_path, done_date FROM tasks ";
constexpr int COLUMN_COUNT = 11;
// Bytes gathered before each write: few system calls, little memory.
constexpr qsizetype FLUSH_BYTES = 1 << 20;
// Rows between two looks at the flag and two progress reports.
constexpr qint64 REPORT_ROWS = 4096;
// When the ids found are this much sparser than the id range they span, each task is looked up by its
// id; otherwise one scan down the range reads them, skipping the tasks in between that were not found.
constexpr qint64 SPARSE_FACTOR = 4;

// Which bytes make a cell need quotes.
constexpr std::array<bool, 256> quote_table()
{
    std::array<bool, 256> table {};
    table[size_t('"')] = true;
    table[size_t(',')] = true;
    table[size_t('\n')] = true;
    table[size_t('\r')] = true;
    return table;
}
constexpr std::array<bool, 256> NEEDS_QUOTES = quote_table();

bool starts_like_formula(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

// Whether the bytes are UTF-8 that a text file may hold: no NUL, no overlong form, no surrogate, nothing
// past U+10FFFF.
bool is_clean_utf8(const unsigned char* bytes, qsizetype size)
{
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead >= 0x01 && lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false; // NUL, a continuation byte, or a lead that no character has
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

// What another program may have stored where a text belongs, as a text file can hold it: a text that is
// not clean UTF-8 has each bad sequence and each NUL as U+FFFD, and a BLOB is written as SQL writes one,
// X'48656C6C6F'.
void append_cell(QByteArray* out, sqlite3_stmt* row, int column)
{
    const int type = sqlite3_column_type(row, column);
    if (type == SQLITE_NULL)
        return;
    if (type == SQLITE_BLOB) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(row, column));
        const QByteArray hex
            = "X'" + QByteArray::fromRawData(blob, sqlite3_column_bytes(row, column)).toHex().toUpper() + '\'';
        append_csv_cell(out, hex.constData(), hex.size());
        return;
    }
    // UTF-8 straight from SQLite: no detour through UTF-16 for a million rows.
    const auto* text = sqlite3_column_text(row, column);
    const qsizetype size = sqlite3_column_bytes(row, column);
    if (!text)
        return;
    if (is_clean_utf8(text, size)) {
        append_csv_cell(out, reinterpret_cast<const char*>(text), size);
        return;
    }
    QString decoded = QString::fromUtf8(reinterpret_cast<const char*>(text), size);
    decoded.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    const QByteArray clean = decoded.toUtf8();
    append_csv_cell(out, clean.constData(), clean.size());
}

void append_row(QByteArray* out, sqlite3_stmt* row)
{
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        if (column > 0)
            out->append(',');
        append_cell(out, row, column);
    }
    out->append("\r\n", 2);
}

// The export's file and the bytes not yet written to it.
class CsvWriter final
{
public:
    explicit CsvWriter(const QString& path)
        : file_(path)
    {
        buffer_.reserve(FLUSH_BYTES + 4096);
    }
    Q_DISABLE_COPY_MOVE(CsvWriter)

    // Unbuffered: the rows are gathered here already, and a failed write reports its own cause.
    bool open() { return file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    QByteArray* buffer() { return &buffer_; }
    bool flush_if_full() { return buffer_.size() < FLUSH_BYTES || flush(); }
    bool flush()
    {
        // A nearly full disk takes part of a write; writing the rest is what reports why.
        for (qsizetype done = 0; done < buffer_.size();) {
            const qint64 wrote = file_.write(buffer_.constData() + done, buffer_.size() - done);
            if (wrote <= 0)
                return false;
            done += qsizetype(wrote);
        }
        buffer_.clear();
        return true;
    }
    // Renames the finished file over its final name; on false nothing of it remains.
    bool commit() { return flush() && file_.commit(); }
    QString error() const { return file_.errorString(); }

private:
    // Destroyed without commit(), it removes what it wrote.
    QSaveFile file_;
    QByteArray buffer_;
};

} // namespace

void append_csv_cell(QByteArray* out, const char* utf8, qsizetype size)
{
    const bool guard = size > 0 && starts_like_formula(utf8[0]);
    bool quote = false;
    for (qsizetype i = 0; i < size && !quote; ++i)
        quote = NEEDS_QUOTES[static_cast<unsigned char>(utf8[i])];
    if (!quote) {
        if (guard)
            out->append('\'');
        out->append(utf8, size);
        return;
    }
    out->append('"');
    if (guard)
        out->append('\'');
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (utf8[i] == '"') {
            out->append(utf8 + from, i + 1 - from);
            out->append('"');
            from = i + 1;
        }
    }
    out->append(utf8 + from, size - from);
    out->append('"');
}

Result<void> export_tasks_csv(const QString& text, const QString& status_filter, const QString& path,
    const std::atomic<bool>* cancelled, const std::function<void(qint64 written, qint64 total)>& progress)
{
    // The browser's own search decides which tasks and in which order, so the file holds what the
    // list shows.
    std::vector<qint64> ids;
    const Result<void> found = search_task_ids(text, status_filter, &ids, cancelled);
    // A wait for another program's lock that the cancel cut short can fail as "locked": it was the cancel.
    if (!found.ok())
        return cancelled && cancelled->load() ? StoreFailure::cancelled() : found;
    const qint64 total = qint64(ids.size());
    if (progress)
        progress(0, total);

    CsvWriter writer(path);
    if (!writer.open())
        return StoreFailure::failed(writer.error());
    QByteArray* out = writer.buffer();
    out->append("\xEF\xBB\xBF", 3);
    for (qsizetype column = 0; column < CSV_COLUMNS.size(); ++column) {
        if (column > 0)
            out->append(',');
        const QByteArray name = CSV_COLUMNS[column].toUtf8();
        append_csv_cell(out, name.constData(), name.size());
    }
    out->append("\r\n", 2);

    DbSession session(DbSession::Mode::Read);
    session.set_cancellation(cancelled);
    if (!session.is_open())
        return StoreFailure::failed(session.error());
    sqlite3* db = session.handle();
    auto stopped = [cancelled] { return cancelled && cancelled->load(); };
    auto database_failure = [&]() {
        if (stopped())
            return StoreFailure::cancelled();
        return StoreFailure::failed(QString::fromUtf8(sqlite3_errmsg(db)));
    };

    qint64 written = 0;
    auto after_row = [&]() -> std::optional<Result<void>> {
        ++written;
        if (!writer.flush_if_full())
            return StoreFailure::failed(writer.error());
        if (written % REPORT_ROWS == 0) {
            if (stopped())
                return StoreFailure::cancelled();
            if (progress)
                progress(written, total);
        }
        return std::nullopt;
    };

    bool descending = true;
    for (size_t i = 1; i < ids.size() && descending; ++i)
        descending = ids[i] < ids[i - 1];
    const bool scan = !ids.empty() && descending && (ids.front() - ids.back()) / SPARSE_FACTOR < total;
    int rc = SQLITE_DONE;
    if (scan) {
        const Statement rows = prepare(db, QByteArray(SELECT_COLUMNS) + "WHERE id BETWEEN ? AND ? ORDER BY id DESC");
        if (!rows)
            return database_failure();
        sqlite3_bind_int64(rows.get(), 1, ids.back());
        sqlite3_bind_int64(rows.get(), 2, ids.front());
        size_t next = 0;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(rows.get(), 0);
            // An id found earlier whose task has gone since is passed over.
            while (next < ids.size() && ids[next] > id)
                ++next;
            if (next == ids.size() || ids[next] != id)
                continue;
            ++next;
            append_row(out, rows.get());
            if (const std::optional<Result<void>> stop = after_row())
                return *stop;
        }
    } else {
        const Statement row = prepare(db, QByteArray(SELECT_COLUMNS) + "WHERE id = ?");
        if (!row)
            return database_failure();
        for (const qint64 id : ids) {
            sqlite3_bind_int64(row.get(), 1, id);
            rc = sqlite3_step(row.get());
            if (rc == SQLITE_ROW) {
                append_row(out, row.get());
                rc = SQLITE_DONE;
                if (const std::optional<Result<void>> stop = after_row())
                    return *stop;
            }
            sqlite3_reset(row.get());
            if (rc != SQLITE_DONE)
                break;
        }
    }
    if (rc != SQLITE_DONE)
        return database_failure();
    if (stopped())
        return StoreFailure::cancelled();
    if (!writer.commit())
        return StoreFailure::failed(writer.error());
    if (progress)
        progress(written, total);
    return {};
}
