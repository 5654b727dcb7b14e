#pragma once

#include "app/store/result.h"
#include "platform/calendar/jalali_date.h"

#include <QString>
#include <QStringList>

class DbSession;

// A repeating task's rule lives in task_repeats, one row per task, for the tasks table keeps its
// columns. The rule belongs to the open occurrence: marking it done gives the rule to the next one.
//   task_repeats (task_id INTEGER PRIMARY KEY, rule TEXT NOT NULL, first_follow_date TEXT,
//                 first_deadline TEXT)
// `rule` is one of "daily", "weekly", "monthly" and "yearly"; another word, which a later release or
// another program may write, reads as no repeat and is left as it is. The first dates are the
// follow-up date and deadline the rule started from: months and years keep their day, cut to shorter
// months without drifting.

// The choices of the forms' "تکرار:" box, in the order of JalaliDate::Repeat.
inline const QStringList REPEAT_CHOICES = { QStringLiteral("بدون تکرار"), QStringLiteral("هر روز"),
    QStringLiteral("هر هفته"), QStringLiteral("هر ماه"), QStringLiteral("هر سال") };
// The choice's text; "بدون تکرار" for none.
QString repeat_choice(JalaliDate::Repeat rule);

// The word stored for a rule, and the rule of a stored word (None for any other).
QString repeat_key(JalaliDate::Repeat rule);
JalaliDate::Repeat repeat_from_key(const QString& key);

// The task's rule; None when it has none. Not Missing for a task that does not exist: a rule is
// only ever read beside the task it belongs to.
Result<JalaliDate::Repeat> load_repeat(qint64 task_id);

// Inside a session of the task's own read: its rule, None when it has none.
bool read_repeat(DbSession& session, qint64 task_id, JalaliDate::Repeat* rule);

// Inside a write session of the task's own save. Gives the task the rule, taking its stored follow-up
// date and deadline as the first ones; None removes the rule.
bool set_repeat(DbSession& session, qint64 task_id, JalaliDate::Repeat rule);
// Inside a write session: after the task's dates were edited, a rule it has (whatever its word)
// starts again from them.
bool restart_repeat(DbSession& session, qint64 task_id);

// Inside mark-done's write session, before the task's dates are cleared. A task with a rule gets its
// next occurrence: a new open task with the same title, type, person, description and attachment,
// created `today`, its follow-up date (counted from `today` when it has none) and its deadline moved
// on by as many steps as it takes the follow-up date to lie after `today`; the rule moves to it.
// `created` is the new task's id, 0 when the task does not repeat.
bool make_next_occurrence(DbSession& session, qint64 task_id, const JalaliDate& today, qint64* created);
// Inside the write session that has just inserted the task `task_id`: a rule already kept under that id
// was left by a task another program removed, and belongs to no one; the new task starts without it.
bool drop_unowned_repeat(DbSession& session, qint64 task_id);
// Inside the write session of an undone mark: the rule of the occurrence it made goes back to the task
// that was marked, with the first dates it keeps.
bool give_back_repeat(DbSession& session, qint64 created, qint64 task_id);
