#pragma once

#include "app/store/result.h"
#include "platform/calendar/jalali_date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class DbRow;

// The three stored task statuses.
inline const QString STATUS_OPEN = QStringLiteral("باز");
inline const QString STATUS_AWAITING = QStringLiteral("در انتظار پیگیری");
inline const QString STATUS_DONE = QStringLiteral("انجام شد");
// The task types the forms offer, in their order; "سایر" is the column default.
inline const QStringList TASK_TYPES = { QStringLiteral("نامه"), QStringLiteral("تماس"), QStringLiteral("جلسه"),
    QStringLiteral("یادداشت"), QStringLiteral("سایر") };

// A task as the two list windows show it. NULL columns read as null (empty) strings.
struct TaskRow {
    qint64 id = 0;
    QString title;
    QString task_type;
    QString sender;
    QString next_follow_date;
    QString status;
    QString done_date;
    // It has a repeat rule this release knows.
    bool repeats = false;
};

// The columns a list row is read from, in the order read_task_row() takes them.
inline constexpr char TASK_ROW_COLUMNS[]
    = "id, title, task_type, sender, next_follow_date, status, done_date, EXISTS (SELECT 1 FROM task_repeats "
      "WHERE task_repeats.task_id = tasks.id AND rule IN ('daily', 'weekly', 'monthly', 'yearly'))";
// The list row of a result row that begins with TASK_ROW_COLUMNS.
TaskRow read_task_row(const DbRow& row);

struct AgendaCounts {
    qint64 overdue = 0;
    qint64 today = 0;
    qint64 done = 0;
};

Result<std::vector<TaskRow>> load_agenda(const QString& day);
Result<AgendaCounts> count_agenda(const QString& day);

// The day's rows and its counts, read in one transaction on one connection: they agree with each other
// whatever another instance writes meanwhile, and the file's pages are read once for both.
struct AgendaDay {
    AgendaCounts counts;
    std::vector<TaskRow> rows;
};
Result<AgendaDay> load_agenda_day(const QString& day);
// Gives the tasks, top row first, the priorities 1000, 999, ... in one transaction.
Result<void> save_order(const std::vector<qint64>& ids);

// A column's value exactly as it was stored, to be written back as it was: a text as its bytes, so that
// bytes that are not UTF-8 survive; NULL, a number or a BLOB as itself.
struct StoredValue {
    QVariant value; // a null QString for NULL, qint64, double, or the bytes of a text or a BLOB
    bool text = false;
};

// What marking a task done changed, for undoing it.
struct DoneMark {
    qint64 task_id = 0;
    // The columns as they were stored before the mark.
    StoredValue status;
    StoredValue done_date;
    StoredValue next_follow_date;
    // The done date the mark wrote.
    QString today;
    // A task the mark made (the next one of a repeating task), removed for good by the undo; 0 for none.
    qint64 created_task_id = 0;
    // That task as the mark stored it: every column, its rule and its follow-ups, hashed.
    QByteArray created_as_stored;
};

Q_DECLARE_METATYPE(DoneMark)

// Missing when no task has this id.
Result<DoneMark> mark_task_done(qint64 id, const QString& today);
// Puts back what the mark changed, exactly as it was stored, and removes for good the task it made, in
// one transaction. Missing when the task is gone; Refused, with a Persian message and nothing written,
// when the task was changed since the mark, or the task it made is no longer exactly as made: edited,
// followed up, done, deleted, or its rule changed.
Result<void> undo_done(const DoneMark& mark);

// One task's editable and shown columns. No file_path stands for NULL, so that NULL survives a round trip.
struct TaskRecord {
    QString title;
    QString task_type;
    QString sender;
    QString create_date;
    QString deadline;
    QString next_follow_date;
    QString description;
    QString status;
    std::optional<QString> file_path;
    // Kept beside the task, in task_repeats.
    JalaliDate::Repeat repeat = JalaliDate::Repeat::None;
};

// The columns a task is read from, in the order read_task_columns() takes them. The description is
// left to the caller, which reads it whole or only its start.
inline constexpr char TASK_READ_COLUMNS[]
    = "title, task_type, sender, create_date, deadline, next_follow_date, status, file_path";
// Fills all of the record but its description from a row that begins with TASK_READ_COLUMNS.
void read_task_columns(const DbRow& row, TaskRecord* record);

struct FollowUpRecord {
    QString follow_date;
    QString person;
    QString result;
    QString next_follow_date;
};

// Missing when no task has this id.
Result<TaskRecord> load_task(qint64 id);
// The editable columns, for a save that writes only those the user changed.
enum TaskColumn : unsigned {
    COLUMN_TITLE = 1U << 0,
    COLUMN_TASK_TYPE = 1U << 1,
    COLUMN_SENDER = 1U << 2,
    COLUMN_CREATE_DATE = 1U << 3,
    COLUMN_DEADLINE = 1U << 4,
    COLUMN_NEXT_FOLLOW_DATE = 1U << 5,
    COLUMN_DESCRIPTION = 1U << 6,
    COLUMN_FILE_PATH = 1U << 7,
    COLUMN_REPEAT = 1U << 8,
    ALL_EDITABLE_COLUMNS = (1U << 9) - 1,
};

// Inserts a new task of the record's editable columns. Every other column takes its default, the status
// among them: a new task is open, whatever the record's status says.
Result<void> save_task(const TaskRecord& task);

// Writes the given editable columns of the task and leaves every other one exactly as stored (NULL,
// bytes, a BLOB); Missing when no task has this id, whether or not a column is given.
Result<void> update_task(qint64 id, const TaskRecord& task, unsigned columns = ALL_EDITABLE_COLUMNS);
// Inserts the follow-up and moves the task to its next follow-up date, awaiting it, in one transaction;
// Missing (nothing stored) when no task has this id.
Result<void> add_followup(qint64 task_id, const FollowUpRecord& followup);
