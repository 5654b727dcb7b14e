// How long the login reminder takes to count today's tasks and hand its notification to the desktop, beside
// the bare work it cannot avoid: its one statement through SQLite's C API on a read-only connection, and one
// D-Bus call to the notification server. 100,000 generated tasks; a private session bus started here, with
// a stand-in notification server in a child process (the benchmark started again with --server).
// The bus connection is made once, before the runs, for both figures, as a process makes it once.
//
//   ./build/bench/bench_remind [runs]

#include "app/reminder/reminder.h"
#include "app/store/due_today.h"
#include "app/store/paths.h"
#include "app/store/tasks.h"
#include "bench/bench_data.h"
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int TASKS = 100000;
constexpr double GOAL = 1.5;

class StandInServer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    uint calls = 0;

public Q_SLOTS:
    // NOLINTBEGIN(readability-identifier-naming): the names are the protocol's
    QStringList GetCapabilities() { return { QStringLiteral("body"), QStringLiteral("actions") }; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
        const QVariantMap&, int)
    {
        return ++calls;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);
    // NOLINTEND(readability-identifier-naming)
};

int serve(const QString& address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("server"));
    StandInServer server;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "the stand-in server could not register\n");
        return 1;
    }
    return QCoreApplication::exec();
}

// The bare work: the statement on a read-only connection, then one Notify call.
bool bare_run(const QString& day)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(DB_FILE.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QStringLiteral("SELECT COALESCE(SUM(next_follow_date = ?), 0), "
                                          "COALESCE(SUM(next_follow_date < ?), 0) "
                                          "FROM tasks WHERE status != ?")
                               .toUtf8();
    const QByteArray bound = day.toUtf8();
    const QByteArray done = STATUS_DONE.toUtf8();
    ok = ok && sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) == SQLITE_OK;
    qint64 counts[2] = { 0, 0 };
    if (ok) {
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, bound.constData(), int(bound.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, done.constData(), int(done.size()), SQLITE_STATIC);
        ok = sqlite3_step(statement) == SQLITE_ROW;
        counts[0] = sqlite3_column_int64(statement, 0);
        counts[1] = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    notify << QStringLiteral("پیگیری کارها") << uint(0) << QStringLiteral("vantorel") << QStringLiteral("کارهای امروز")
           << QStringLiteral("%1 %2").arg(counts[0]).arg(counts[1]) << QStringList() << QVariantMap() << int(-1);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(notify);
    return ok && reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--server"))
        return serve(arguments[2]);
    const int runs = arguments.size() > 1 ? std::max(3, arguments[1].toInt()) : 15;

    if (!bench::use_tasks_database(TASKS))
        return 1;

    QTemporaryDir bus_dir;
    const QString config = bus_dir.filePath(QStringLiteral("session.conf"));
    QFile config_file(config);
    if (!config_file.open(QIODevice::WriteOnly))
        return 1;
    config_file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                     "</policy></busconfig>\n")
                          .arg(bus_dir.path())
                          .toUtf8());
    config_file.close();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!daemon.waitForStarted(10000)) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) { }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--server"), address });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect to the private bus %s: %s\n", qPrintable(address),
            qPrintable(bus.lastError().message()));
        return 1;
    }
    for (int i = 0; i < 500 && !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
         ++i)
        QThread::msleep(10);

    remind::Settings settings = remind::Settings::from_environment();
    // A day on which the generated tasks have both due and overdue ones.
    settings.day = JalaliDate::today().to_text();
    settings.wait_ms = 0;
    const Result<DueCounts> due = count_due(settings.day, LockWait::Usual);
    if (!due.ok() || !due->any()) {
        std::fprintf(stderr, "nothing due in the generated tasks\n");
        return 1;
    }

    auto remind_run = [&settings] {
        remind::Reminder reminder(settings);
        if (!reminder.send() && reminder.status() != remind::DONE)
            std::fprintf(stderr, "reminder failed: %s\n", qPrintable(reminder.reason()));
    };
    bool bare_ok = true;
    auto bare = [&settings, &bare_ok] { bare_ok = bare_run(settings.day) && bare_ok; };
    // Warm both paths once: the page cache and the bus's name lookups are not what is measured.
    remind_run();
    bare();

    const Paired timed = paired_medians(runs, [&]() {
        const double b = ms_of(bare);
        return std::pair(ms_of(remind_run), b);
    });
    const double ratio = timed.ratio;
    std::printf("%d tasks (today %lld due, %lld overdue), %d runs, medians\n", TASKS, due->today, due->overdue, runs);
    std::printf("  bare statement + one D-Bus call   %8.2f ms\n", timed.floor);
    std::printf("  reminder, notification sent       %8.2f ms\n", timed.ours);
    std::printf("  ratio (median of paired runs)     %8.2f   goal <= %.1f  %s\n", ratio, GOAL,
        bench::verdict(bare_ok && ratio <= GOAL));

    // The home window's line runs the same statement, on a thread of its own, when the window is shown and on
    // each activation: its cost at this size, and on the empty database bench_startup starts with.
    const double line_full = median_ms(runs, [&settings] { (void)count_due(settings.day, LockWait::None); });
    double line_empty = 0;
    if (bench::use_tasks_database(0, QStringLiteral("empty"))) {
        line_empty = median_ms(runs, [&settings] { (void)count_due(settings.day, LockWait::None); });
    }
    std::printf("  home window's line, one read      %8.2f ms at %d tasks, %.3f ms on an empty database\n", line_full,
        TASKS, line_empty);

    server.terminate();
    server.waitForFinished(5000);
    daemon.terminate();
    daemon.waitForFinished(5000);
    return bare_ok && ratio <= GOAL ? 0 : 1;
}

#include "remind.moc"
