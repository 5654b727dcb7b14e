#include "app/store/repeats.h"

#include "app/store/connection.h"

#include <sqlite3.h>

#include <array>

namespace
{

using Repeat = JalaliDate::Repeat;

constexpr std::array<std::pair<Repeat, const char*>, 4> KEYS = { {
    { Repeat::Daily, "daily" },
    { Repeat::Weekly, "weekly" },
    { Repeat::Monthly, "monthly" },
    { Repeat::Yearly, "yearly" },
} };

// A rule is a word: a BLOB or a number that another program stored reads as no repeat, here as in the
// lists, which compare it with the words.
const QString RULE_WORD = QStringLiteral("CASE WHEN typeof(rule) = 'text' THEN rule END");

} // namespace

QString repeat_choice(Repeat rule)
{
    const auto index = qsizetype(rule);
    return index >= 0 && index < REPEAT_CHOICES.size() ? REPEAT_CHOICES.at(index) : REPEAT_CHOICES.at(0);
}

QString repeat_key(Repeat rule)
{
    for (const auto& [r, key] : KEYS)
        if (r == rule)
            return QString::fromLatin1(key);
    return {};
}

Repeat repeat_from_key(const QString& key)
{
    for (const auto& [rule, word] : KEYS)
        if (key == QLatin1String(word))
            return rule;
    return Repeat::None;
}

bool read_repeat(DbSession& session, qint64 task_id, Repeat* rule)
{
    *rule = Repeat::None;
    return session.query(QStringLiteral("SELECT %1 FROM task_repeats WHERE task_id = ?").arg(RULE_WORD), { task_id },
        [rule](const DbRow& r) { *rule = repeat_from_key(r.text(0)); });
}

Result<Repeat> load_repeat(qint64 task_id)
{
    DbSession session(DbSession::Mode::ReadOnly);
    Repeat rule = Repeat::None;
    if (!read_repeat(session, task_id, &rule))
        return StoreFailure::failed(session.error());
    return rule;
}

bool set_repeat(DbSession& session, qint64 task_id, Repeat rule)
{
    if (rule == Repeat::None)
        return session.exec(QStringLiteral("DELETE FROM task_repeats WHERE task_id = ?"), { task_id });
    return session.exec(QStringLiteral("INSERT INTO task_repeats (task_id, rule, first_follow_date, first_deadline) "
                                       "SELECT id, ?, next_follow_date, deadline FROM tasks WHERE id = ? "
                                       "ON CONFLICT (task_id) DO UPDATE SET rule = excluded.rule, "
                                       "first_follow_date = excluded.first_follow_date, "
                                       "first_deadline = excluded.first_deadline"),
        { repeat_key(rule), task_id });
}

bool restart_repeat(DbSession& session, qint64 task_id)
{
    return session.exec(QStringLiteral("UPDATE task_repeats SET "
                                       "first_follow_date = (SELECT next_follow_date FROM tasks WHERE id = ?1), "
                                       "first_deadline = (SELECT deadline FROM tasks WHERE id = ?1) "
                                       "WHERE task_id = ?1"),
        { task_id });
}

bool make_next_occurrence(DbSession& session, qint64 task_id, const JalaliDate& today, qint64* created)
{
    *created = 0;
    bool found = false;
    Repeat rule = Repeat::None;
    JalaliDate first_follow;
    JalaliDate first_deadline;
    if (!session.query(QStringLiteral("SELECT %1, first_follow_date, first_deadline FROM task_repeats "
                                      "WHERE task_id = ?")
                           .arg(RULE_WORD),
            { task_id }, [&](const DbRow& r) {
                found = true;
                rule = repeat_from_key(r.text(0));
                first_follow = JalaliDate::from_text(r.text(1));
                first_deadline = JalaliDate::from_text(r.text(2));
            }))
        return false;
    // Without a day to count from, there is no next occurrence to make: the rule stays where it is.
    if (!found || rule == Repeat::None || !today.is_valid())
        return true;
    JalaliDate follow;
    JalaliDate deadline;
    if (!session.query(QStringLiteral("SELECT next_follow_date, deadline FROM tasks WHERE id = ?"), { task_id },
            [&](const DbRow& r) {
                follow = JalaliDate::from_text(r.text(0));
                deadline = JalaliDate::from_text(r.text(1));
            }))
        return false;
    const JalaliDate from = follow.is_valid() ? follow : today;
    // A rule given to a task without dates starts from the first ones it is counted from, and keeps
    // them: the day of a month must not move after a month that cut it short.
    if (!first_follow.is_valid())
        first_follow = from;
    if (!first_deadline.is_valid())
        first_deadline = deadline;
    const JalaliDate next_follow = JalaliDate::next_after(from, rule, first_follow, today);
    const qint64 periods = JalaliDate::periods_between(from, next_follow, rule);
    const JalaliDate next_deadline = JalaliDate::advance(deadline, rule, first_deadline, periods);
    // The columns are copied as stored, bytes and all; what is new is the dates, the creation day and
    // every column left to its default: open, no priority, never done.
    if (!session.exec(
            QStringLiteral("INSERT INTO tasks (title, task_type, sender, create_date, deadline, "
                           "next_follow_date, description, file_path) "
                           "SELECT title, task_type, sender, ?, CASE WHEN ? IS NULL THEN deadline ELSE ? END, "
                           "?, description, file_path FROM tasks WHERE id = ?"),
            { today.to_text(), next_deadline.is_valid() ? QVariant(next_deadline.to_text()) : QVariant(),
                next_deadline.is_valid() ? QVariant(next_deadline.to_text()) : QVariant(), next_follow.to_text(),
                task_id }))
        return false;
    *created = sqlite3_last_insert_rowid(session.handle());
    return drop_unowned_repeat(session, *created)
        && session.exec(QStringLiteral("UPDATE task_repeats SET task_id = ?, first_follow_date = ?, first_deadline = ? "
                                       "WHERE task_id = ?"),
            { *created, first_follow.to_text(),
                first_deadline.is_valid() ? QVariant(first_deadline.to_text()) : QVariant(), task_id });
}

bool drop_unowned_repeat(DbSession& session, qint64 task_id)
{
    return session.exec(QStringLiteral("DELETE FROM task_repeats WHERE task_id = ?"), { task_id });
}

bool give_back_repeat(DbSession& session, qint64 created, qint64 task_id)
{
    // A rule the task gained since (from another program) would collide: the task's own one stays.
    return session.exec(
               QStringLiteral("UPDATE OR IGNORE task_repeats SET task_id = ? WHERE task_id = ?"), { task_id, created })
        && session.exec(QStringLiteral("DELETE FROM task_repeats WHERE task_id = ?"), { created });
}
