#include "app/reminder/reminder.h"

#include "app/store/paths.h"
#include "app/store/schema.h"
#include "platform/calendar/jalali_date.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#if defined(Q_OS_WIN)
#include "app/reminder/tray_notice.h"
#else
#include "platform/notify/notifications.h"

#include <QDBusConnection>
#include <QDBusReply>
#include <QVariantMap>
#endif

namespace remind
{

namespace
{

#if defined(Q_OS_WIN)
const QString AGENDA_PROGRAM_NAME = QStringLiteral("vantorel.exe");
#else
const QString AGENDA_PROGRAM_NAME = QStringLiteral("vantorel");
#endif

// A notification left unanswered stays with the desktop; the reminder need not stay with it.
constexpr int DEFAULT_WAIT_MS = 10 * 60 * 1000;
// A notification server that does not answer within this is taken to be missing.
constexpr int CALL_TIMEOUT_MS = 10 * 1000;

QString one_line(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
}

} // namespace

Notice notice_for(const QString& day, const DueCounts& counts)
{
    return { QStringLiteral("کارهای امروز، %1").arg(day), due_line(counts) };
}

Settings Settings::from_environment()
{
    Settings settings;
    const JalaliDate forced = JalaliDate::from_text(qEnvironmentVariable("VANTOREL_REMIND_TODAY"));
    settings.day = (forced.is_valid() ? forced : JalaliDate::today()).to_text();
    settings.agenda_program = qEnvironmentVariable("VANTOREL_AGENDA_PROGRAM");
    if (settings.agenda_program.isEmpty())
        settings.agenda_program = QDir(QCoreApplication::applicationDirPath()).filePath(AGENDA_PROGRAM_NAME);
    bool ok = false;
    const int wait = qEnvironmentVariableIntValue("VANTOREL_REMIND_WAIT_MS", &ok);
    settings.wait_ms = ok && wait >= 0 ? wait : DEFAULT_WAIT_MS;
    return settings;
}

Reminder::Reminder(Settings settings)
    : settings_(std::move(settings))
{
}

Reminder::~Reminder() = default;

bool Reminder::fail(Status status, const QString& reason)
{
    status_ = status;
    reason_ = one_line(reason);
    return false;
}

bool Reminder::send()
{
    // Only reads: the data folder and the file are never created, and a file that is not the
    // program's database is reported, never repaired.
    locate_data_without_creating();
    if (!QFileInfo(DB_FILE).isFile())
        return fail(NO_DATABASE, QStringLiteral("no database at %1").arg(QDir::toNativeSeparators(DB_FILE)));
    // Counted as this release counts, a newer schema's tasks could be told wrong.
    const FileSchema schema = read_file_schema(DB_FILE);
    if (schema.newer())
        return fail(NEWER_DATABASE,
            QStringLiteral("%1 was written by a newer version of vantorel (schema version %2; this one knows up to %3)")
                .arg(QDir::toNativeSeparators(DB_FILE))
                .arg(schema.version)
                .arg(SCHEMA_VERSION));
    // Nor is a file whose version another program set below 0 known to hold what ours do.
    if (schema.foreign_version())
        return fail(DATABASE_UNREADABLE,
            QStringLiteral("%1 is not vantorel's database: schema version %2 is none that vantorel writes")
                .arg(QDir::toNativeSeparators(DB_FILE))
                .arg(schema.version));
    const Result<DueCounts> counted = count_due(settings_.day, LockWait::Usual, nullptr, DbSession::Mode::Untouched);
    if (!counted.ok())
        return fail(DATABASE_UNREADABLE,
            QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(DB_FILE), counted.error()));
    const DueCounts& counts = *counted;
    if (!counts.any())
        return false;

#if defined(Q_OS_WIN)
    // Windows has no notification service to ask: the tray is where a program that shows no window
    // speaks, and Windows 10 and 11 turn its message into a toast in the notification centre.
    if (!TrayNotice::available())
        return fail(NO_NOTIFICATION_SERVICE, QStringLiteral("no system tray to show the reminder in"));
    const Notice notice = notice_for(settings_.day, counts);
    tray_ = std::make_unique<TrayNotice>(
        notice.summary, notice.body, AGENDA_ACTION_LABEL, [this] { action_invoked(0, AGENDA_ACTION); },
        [this] { notification_closed(0, 0); });
    tray_->show_message();
    sent_ = true;
    return true;
}
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(NO_SESSION_BUS, QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
    notifications_ = std::make_unique<Notifications>(bus);
    notifications_->setTimeout(CALL_TIMEOUT_MS);
    const QDBusReply<QStringList> capabilities = notifications_->call(QStringLiteral("GetCapabilities"));
    if (!capabilities.isValid())
        return fail(NO_NOTIFICATION_SERVICE,
            QStringLiteral("no notification service on the session bus: %1").arg(capabilities.error().message()));
    const bool with_action = capabilities.value().contains(QStringLiteral("actions"));
    if (with_action) {
        // Subscribed before the notification exists, so that no answer to it can pass unseen.
        connect(notifications_.get(), &Notifications::ActionInvoked, this, &Reminder::action_invoked);
        connect(notifications_.get(), &Notifications::NotificationClosed, this, &Reminder::notification_closed);
    }

    const Notice notice = notice_for(settings_.day, counts);
    const QStringList actions = with_action ? QStringList { AGENDA_ACTION, AGENDA_ACTION_LABEL } : QStringList {};
    const QVariantMap hints { { QStringLiteral("desktop-entry"), QStringLiteral("vantorel") } };
    const QDBusReply<uint> id = notifications_->call(QStringLiteral("Notify"), QStringLiteral("پیگیری کارها"), uint(0),
        QStringLiteral("vantorel"), notice.summary, notice.body, actions, hints, int(-1));
    if (!id.isValid())
        return fail(NO_NOTIFICATION_SERVICE, QStringLiteral("notification not sent: %1").arg(id.error().message()));
    notification_id_ = id.value();
    sent_ = with_action;
    return with_action;
}
#endif

int Reminder::wait_for_answer()
{
    if (!sent_)
        return status_;
    QEventLoop loop;
    connect(this, &Reminder::answered, &loop, &QEventLoop::quit);
    QTimer::singleShot(settings_.wait_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return status_;
}

void Reminder::action_invoked(uint id, const QString& action_key)
{
    if (id != notification_id_ || !sent_)
        return;
    if (action_key == AGENDA_ACTION
        && !QProcess::startDetached(settings_.agenda_program, { QStringLiteral("--agenda") }))
        fail(AGENDA_NOT_STARTED,
            QStringLiteral("cannot start %1").arg(QDir::toNativeSeparators(settings_.agenda_program)));
    sent_ = false;
    Q_EMIT answered();
}

void Reminder::notification_closed(uint id, uint)
{
    if (id != notification_id_ || !sent_)
        return;
    sent_ = false;
    Q_EMIT answered();
}

} // namespace remind
