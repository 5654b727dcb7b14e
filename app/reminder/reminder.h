#pragma once

#include "app/store/due_today.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#if defined(Q_OS_WIN)
class TrayNotice;
#else
class Notifications;
#endif

namespace remind
{

// What the reminder says for a day's counts.
struct Notice {
    QString summary;
    QString body;
};
Notice notice_for(const QString& day, const DueCounts& counts);

inline const QString AGENDA_ACTION = QStringLiteral("agenda");
inline const QString AGENDA_ACTION_LABEL = QStringLiteral("باز کردن تقویم کارها");

// Exit statuses: 0 when the notification went out or nothing is due, another for each reason it could not.
enum Status {
    DONE = 0,
    NO_DATABASE = 2,
    DATABASE_UNREADABLE = 3, // also one that is not ours: no tasks table, or a schema version below 0
    NO_SESSION_BUS = 4,
    NO_NOTIFICATION_SERVICE = 5, // on Windows: no system tray

    AGENDA_NOT_STARTED = 6,
    NEWER_DATABASE = 7, // written by a newer release, whose schema this one does not know: left untouched
};

struct Settings {
    QString day; // Jalali date text of today
    QString agenda_program; // started with "--agenda" when the user picks the action
    int wait_ms = 0; // how long the notification's action is waited for
    // From the clock and the program's own folder; the environment may override each, for tests only
    // (VANTOREL_REMIND_TODAY, VANTOREL_AGENDA_PROGRAM, VANTOREL_REMIND_WAIT_MS).
    static Settings from_environment();
};

// Reads today's counts without writing or creating anything and tells the desktop about them.
class Reminder final : public QObject
{
    Q_OBJECT

public:
    explicit Reminder(Settings settings);
    ~Reminder() override;
    Q_DISABLE_COPY_MOVE(Reminder)

    // Counts and, when something is due, sends the notification. False when there is nothing to wait
    // for: nothing was due, the server takes no actions, or a failure (status() and reason() say which).
    bool send();
    // Waits for the action, the notification's close or the end of the wait. Returns the exit status.
    int wait_for_answer();

    int status() const { return status_; }
    QString reason() const { return reason_; }

Q_SIGNALS:
    // The user picked the action or the notification was closed.
    void answered();

private:
    bool fail(Status status, const QString& reason);
    void action_invoked(uint id, const QString& action_key);
    void notification_closed(uint id, uint reason);

    Settings settings_;
#if defined(Q_OS_WIN)
    std::unique_ptr<TrayNotice> tray_;
#else
    std::unique_ptr<Notifications> notifications_;
#endif
    uint notification_id_ = 0;
    bool sent_ = false;
    int status_ = DONE;
    QString reason_;
};

} // namespace remind
