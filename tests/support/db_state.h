#pragma once

// Database contents as rows, read with SQLite itself, independent of the code under test: what the
// reliability checks compare before and after a fault.

#include <QFile>
#include <QList>
#include <QString>
#include <QVariantList>

#include <sqlite3.h>

#include <map>

namespace test_support
{

using Row = QVariantList;

struct DbState {
    std::map<qint64, Row> tasks;
    std::map<qint64, Row> followups;
    // AUTOINCREMENT counters: a rolled-back insert gives its number back.
    qint64 task_seq = 0;
    qint64 followup_seq = 0;

    bool operator==(const DbState& other) const { return tasks == other.tasks && followups == other.followups; }
    bool operator!=(const DbState& other) const { return !(*this == other); }
    int rows() const { return int(tasks.size() + followups.size()); }
};

class Connection final
{
public:
    explicit Connection(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("cannot open");
            sqlite3_close(db_);
            db_ = nullptr;
        }
        if (db_)
            sqlite3_busy_timeout(db_, 5000);
    }
    ~Connection() { sqlite3_close(db_); }
    Q_DISABLE_COPY_MOVE(Connection)

    bool ok() const { return db_ != nullptr; }
    QString error() const { return error_; }

    // Runs one statement and returns its rows; NULL stays an invalid QVariant.
    bool rows(const QString& sql, QList<Row>* out)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    row << QVariant();
                    break;
                case SQLITE_INTEGER:
                    row << QVariant(qint64(sqlite3_column_int64(stmt, i)));
                    break;
                default:
                    row << QVariant(QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i)));
                }
            }
            if (out)
                *out << row;
        }
        if (rc != SQLITE_DONE)
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* db_ = nullptr;
    QString error_;
};

QString journal_of(const QString& db);

// "ok", or what is wrong. Opening the file rolls a hot journal back first, as every reader would.
QString integrity(const QString& path);

// Every task and follow-up row of the file, with the AUTOINCREMENT counters; nothing for a missing file.
bool read_state(const QString& path, DbState* state, QString* error);

// Rows of `expected` that `actual` lacks or holds with other values.
int rows_lost(const DbState& expected, const DbState& actual);

// How many rows, and which task ids, for a failure message.
QString describe(const DbState& s);

// The first few rows in which two states part, for a failure message.
QString difference(const DbState& expected, const DbState& actual);

} // namespace test_support
