/*
 * Loads a SQLite file into a DbState and tells how two such states differ. read_state fills maps
 * keyed by row id, plus the AUTOINCREMENT counters; rows_lost turns two states into a number,
 * while difference and describe turn them into text for messages. integrity is a separate check of
 * the file itself. Each function that reads a file opens its own Connection and closes it on
 * return, so nothing is shared between calls.
 */
#include "tests/support/db_state.h"

#include <QFileInfo>
#include <QStringList>

namespace test_support
{

QString journal_of(const QString& db)
{
    return db + QStringLiteral("-journal");
}

QString integrity(const QString& path)
{
    // Connection opens without creating, so this test is what tells an absent file from one that
    // cannot be opened.
    if (!QFileInfo::exists(path))
        return QStringLiteral("missing");
    Connection c(path);
    QList<Row> rows;
    if (!c.ok() || !c.rows(QStringLiteral("PRAGMA integrity_check"), &rows))
        return c.error();
    // A sound file gives the single row "ok", a damaged one gives a row per problem. Joined by
    // line breaks, the result can be compared with "ok" directly.
    QStringList lines;
    for (const Row& row : rows)
        lines << row.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

bool read_state(const QString& path, DbState* state, QString* error)
{
    *state = {};
    // An absent file is a valid, empty state and not an error; error is left untouched.
    if (!QFileInfo::exists(path))
        return true;
    Connection c(path);
    QList<Row> names;
    if (!c.ok() || !c.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), &names)) {
        *error = c.error();
        return false;
    }
    QStringList tables;
    for (const Row& row : names)
        tables << row.value(0).toString();
    // A table the file does not have yet reads as empty: a database killed before its schema step.
    const auto read = [&](const char* table, const QString& sql, QList<Row>* rows) {
        // Preparing a SELECT on an absent table would fail and look like a read error, so the name
        // is checked first and rows stays empty.
        if (!tables.contains(QLatin1String(table)))
            return true;
        if (c.rows(sql, rows))
            return true;
        *error = c.error();
        return false;
    };
    QList<Row> tasks;
    QList<Row> followups;
    QList<Row> sequences;
    // The column order here fixes the numbers that difference reports: for a task, column 9 is
    // status and 11 is done_date. A tasks table without one of these columns makes the whole read
    // fail. SQLite creates sqlite_sequence along with the first AUTOINCREMENT table.
    if (!read("tasks",
            QStringLiteral("SELECT id, title, task_type, sender, create_date, deadline, next_follow_date, "
                           "description, file_path, status, priority, done_date FROM tasks"),
            &tasks)
        || !read("followups",
            QStringLiteral("SELECT id, task_id, follow_date, person, result, next_follow_date, status FROM followups"),
            &followups)
        || !read("sqlite_sequence", QStringLiteral("SELECT name, seq FROM sqlite_sequence"), &sequences))
        return false;
    // The id becomes the key and also stays in the row as column 0.
    for (const Row& row : tasks)
        state->tasks[row.value(0).toLongLong()] = row;
    for (const Row& row : followups)
        state->followups[row.value(0).toLongLong()] = row;
    // A table gets its row here at its first insert; until then the counter keeps its 0.
    for (const Row& row : sequences) {
        if (row.value(0).toString() == QLatin1String("tasks"))
            state->task_seq = row.value(1).toLongLong();
        else if (row.value(0).toString() == QLatin1String("followups"))
            state->followup_seq = row.value(1).toLongLong();
    }
    return true;
}

// A row that is gone and a row that changed each count as one, and extra rows in actual do not
// count. If tasks 1, 2, 3 are expected and 1, a changed 2 and 4 are found, the result is 2.
int rows_lost(const DbState& expected, const DbState& actual)
{
    int lost = 0;
    for (const auto& [id, row] : expected.tasks) {
        const auto it = actual.tasks.find(id);
        lost += (it == actual.tasks.end() || it->second != row) ? 1 : 0;
    }
    for (const auto& [id, row] : expected.followups) {
        const auto it = actual.followups.find(id);
        lost += (it == actual.followups.end() || it->second != row) ? 1 : 0;
    }
    return lost;
}

QString describe(const DbState& s)
{
    return QStringLiteral("%1 tasks (ids %2), %3 follow-ups")
        .arg(s.tasks.size())
        .arg([&s] {
            QStringList ids;
            for (const auto& entry : s.tasks)
                ids << QString::number(entry.first);
            return ids.join(QLatin1Char(','));
        }())
        .arg(s.followups.size());
}

// Goes through tasks, then follow-ups, and keeps the first four lines. Equal states give an empty
// string; the AUTOINCREMENT counters are not compared.
QString difference(const DbState& expected, const DbState& actual)
{
    QStringList lines;
    auto compare = [&lines](const char* table, const std::map<qint64, Row>& want, const std::map<qint64, Row>& have) {
        for (const auto& [id, row] : want) {
            const auto it = have.find(id);
            if (it == have.end()) {
                lines << QStringLiteral("%1 %2 missing").arg(QLatin1String(table)).arg(id);
                continue;
            }
            for (int i = 0; i < row.size(); ++i) {
                // value(i) gives an invalid QVariant past the end, so a shorter row is reported as
                // a difference instead of being read out of range.
                if (row[i] != it->second.value(i)) {
                    // The two stored texts are filled in by one arg call, so a "%5" inside the
                    // first is not taken for a placeholder.
                    lines << QStringLiteral("%1 %2 column %3: expected '%4', found '%5'")
                                 .arg(QLatin1String(table))
                                 .arg(id)
                                 .arg(i)
                                 .arg(row[i].toString().left(40), it->second.value(i).toString().left(40));
                    // One line per row is enough: the first column that differs stands for the
                    // rest.
                    break;
                }
            }
        }
        // The loop above sees just the expected ids, so rows present in actual alone are found
        // here.
        for (const auto& entry : have) {
            if (!want.count(entry.first))
                lines << QStringLiteral("%1 %2 unexpected").arg(QLatin1String(table)).arg(entry.first);
        }
    };
    compare("task", expected.tasks, actual.tasks);
    compare("follow-up", expected.followups, actual.followups);
    return lines.mid(0, 4).join(QLatin1String("; "));
}

} // namespace test_support
