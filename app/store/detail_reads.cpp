#include "app/store/detail_reads.h"

#include "app/store/repeats.h"

#include <QByteArray>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

Result<FollowUpPage> load_followup_page(qint64 task_id, qint64 after_id, int limit, DbSession::LockWait wait)
{
    FollowUpPage read;
    read.last_id = after_id;
    DbSession session(DbSession::Mode::Read, wait);
    if (!session.is_open())
        return session.error_code() == SQLITE_BUSY ? StoreFailure::busy() : StoreFailure::failed(session.error());
    // One more than asked for tells whether the page is the last. The ids go up in the order recorded, so
    // a page starts where the one before it ended, whatever was added in between.
    int rows = 0;
    const bool ok
        = session.query(QStringLiteral("SELECT id, follow_date, person, result, next_follow_date FROM followups "
                                       "WHERE task_id = ? AND id > ? ORDER BY id ASC LIMIT ?"),
            { task_id, after_id, limit + 1 }, [&](const DbRow& r) {
                if (++rows > limit) {
                    read.more = true;
                    return;
                }
                read.last_id = r.integer(0);
                read.followups.push_back({ r.text(1), r.text(2), r.text(3), r.text(4) });
            });
    if (!ok)
        return session.error_code() == SQLITE_BUSY ? StoreFailure::busy() : StoreFailure::failed(session.error());
    return read;
}

namespace
{

// UTF-8 decoded as DbRow::text() decodes it; false for bytes that are not UTF-8.
bool decode_utf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decode(bytes);
    if (decode.hasError())
        return false;
    *text = std::move(decoded);
    return true;
}

// The start of a text stored as UTF-8, read without reading the rest, cut where a character begins.
bool read_start(sqlite3* db, qint64 id, int max_bytes, QString* start, bool* whole)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "tasks", "description", id, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    const int size = sqlite3_blob_bytes(blob);
    int length = std::min(size, max_bytes);
    QByteArray bytes(length, Qt::Uninitialized);
    const bool ok = sqlite3_blob_read(blob, bytes.data(), length, 0) == SQLITE_OK;
    sqlite3_blob_close(blob);
    if (!ok)
        return false;
    *whole = length == size;
    if (!*whole) {
        // Continuation bytes are 10xxxxxx: the cut goes before the character they belong to.
        while (length > 0 && (static_cast<unsigned char>(bytes.at(length - 1)) & 0xC0) == 0x80)
            --length;
        if (length > 0 && static_cast<unsigned char>(bytes.at(length - 1)) >= 0xC0)
            --length;
        bytes.truncate(length);
    }
    return decode_utf8(bytes, start);
}

} // namespace

Result<TaskHead> load_task_head(qint64 id, int description_bytes)
{
    DbSession session(DbSession::Mode::Read);
    bool found = false;
    bool text = false;
    TaskHead head;
    TaskRecord& record = head.task;
    // typeof() tells the description's kind without reading it.
    bool ok = session.query(QStringLiteral("SELECT ") + QLatin1String(TASK_READ_COLUMNS)
                      + QStringLiteral(", typeof(description) FROM tasks WHERE id = ?"),
                  { id },
                  [&](const DbRow& r) {
                      found = true;
                      read_task_columns(r, &record);
                      text = r.text(8) == QLatin1String("text");
                  })
        && read_repeat(session, id, &record.repeat);
    if (!ok)
        return StoreFailure::failed(session.error());
    if (!found)
        return StoreFailure::missing();
    // Text that is not valid UTF-8 reads differently in parts than whole: such a description, and any
    // value that is not text, is read whole.
    if (!text || !read_start(session.handle(), id, description_bytes, &record.description, &head.description_whole)) {
        head.description_whole = true;
        ok = session.query(QStringLiteral("SELECT description FROM tasks WHERE id = ?"), { id },
            [&record](const DbRow& r) { record.description = r.text(0); });
        if (!ok)
            return StoreFailure::failed(session.error());
    }
    return head;
}

Result<QString> load_task_description(qint64 id, const std::atomic<bool>* cancelled)
{
    DbSession session(DbSession::Mode::Read);
    session.set_cancellation(cancelled);
    if (!session.is_open())
        return StoreFailure::failed(session.error());
    // Read in pieces, so that a window closed meanwhile does not wait for the whole of it.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(session.handle(), "main", "tasks", "description", id, 0, &blob) == SQLITE_OK) {
        constexpr int PIECE = 1 << 20;
        const int size = sqlite3_blob_bytes(blob);
        QByteArray bytes(size, Qt::Uninitialized);
        bool ok = true;
        for (int at = 0; ok && at < size; at += PIECE) {
            if (cancelled && cancelled->load()) {
                sqlite3_blob_close(blob);
                return StoreFailure::cancelled();
            }
            ok = sqlite3_blob_read(blob, bytes.data() + at, std::min(PIECE, size - at), at) == SQLITE_OK;
        }
        sqlite3_blob_close(blob);
        if (ok) {
            QString decoded;
            if (decode_utf8(bytes, &decoded))
                return decoded;
        }
    } else {
        sqlite3_blob_close(blob);
    }
    // Anything but valid UTF-8 text is read as load_task() reads it.
    bool found = false;
    QString read;
    const bool ok
        = session.query(QStringLiteral("SELECT description FROM tasks WHERE id = ?"), { id }, [&](const DbRow& r) {
              found = true;
              read = r.text(0);
          });
    if (!ok)
        return session.cancelled() ? StoreFailure::cancelled() : StoreFailure::failed(session.error());
    if (!found)
        return StoreFailure::missing();
    return read;
}
