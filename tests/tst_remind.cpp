// The login reminder as the desktop runs it: the real program, on a private session bus of the test's own
// (a dbus-daemon started here), talking to a stand-in notification server that records every call.

#include "app/reminder/reminder.h"
#include "app/store/due_today.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "app/store/tasks.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/backup_fixtures.h"
#include "tests/support/store_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <climits>
#include <memory>

using namespace test_support;

namespace
{

const QString OPEN = STATUS_OPEN;
const QString AWAITING = STATUS_AWAITING;
const QString DONE = STATUS_DONE;

// One received Notify call. The replaced id and the timeout are not kept, as the tests do not
// compare them.
struct Call {
    QString app_name;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

} // namespace

// What a desktop's notification server offers, as far as the reminder uses it, with an answer the test
// chooses: the user picks the action, closes the notification, or does nothing.
class StandInServer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // None sends no signal, so the reminder has to give up by itself. Action reports the pick and
    // then the closing. Close reports a pick under a different id before closing this one.
    enum class Answer { None, Action, Close };

    // Read when the reminder asks, so a test changes it before starting the program. Leaving out
    // "actions" plays a server that cannot show buttons.
    QStringList capabilities { QStringLiteral("body"), QStringLiteral("actions") };
    Answer answer = Answer::None;
    QList<Call> calls;

public Q_SLOTS:
    // NOLINTBEGIN(readability-identifier-naming): the names are the protocol's
    QStringList GetCapabilities() { return capabilities; }
    // Qt matches the D-Bus call to this slot by its argument types, so the two unnamed parameters
    // have to stay although their values are ignored. The signature is the protocol's
    // susssasa{sv}i, returning u.
    uint Notify(const QString& app_name, uint, const QString& app_icon, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap& hints, int)
    {
        calls << Call { app_name, app_icon, summary, body, actions, hints };
        // Taken after the append, so the first call of a test gets 41.
        const uint id = 40 + uint(calls.size());
        // The answer follows the reply, as a user's click follows the notification's appearance.
        QTimer::singleShot(50, this, [this, id] {
            // Read when the timer fires, 50 ms after the call, and not when Notify runs. A test
            // therefore sets the answer before starting the reminder and leaves it alone during
            // the run.
            if (answer == Answer::Action) {
                Q_EMIT ActionInvoked(id, remind::AGENDA_ACTION);
                Q_EMIT NotificationClosed(id, 2);
            } else if (answer == Answer::Close) {
                // With id 41 handed out, this names 42. A reminder that did not compare ids would
                // start the agenda here, and the "notification closed" row would fail.
                Q_EMIT ActionInvoked(id + 1, remind::AGENDA_ACTION); // another program's notification
                Q_EMIT NotificationClosed(id, 2);
            }
        });
        return id;
    }
    // Accepted so that a call to it gets a reply, but not recorded: the tests cannot tell whether
    // the reminder withdrew its notification.
    void CloseNotification(uint) { }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);
    // NOLINTEND(readability-identifier-naming)
};

class TestRemind final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these four by name: the first two run once around the whole run, init() and
    // cleanup() around each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void counts_as_the_agenda_data();
    void counts_as_the_agenda();
    void action_data();
    void action();
    void cannot_remind_data();
    void cannot_remind();
    void never_creates_the_data_folder();
    void wal_database_is_read_without_leaving_files_data();
    void wal_database_is_read_without_leaving_files();

private:
    // How the program ended: its exit code, -1 if it did not start or had to be killed at the
    // deadline, -2 if it crashed. Both negative values differ from the expected statuses, so a
    // plain comparison reports them.
    struct Run {
        int status = -1;
        QByteArray error_output;
    };
    // Runs the program to its end for the given Jalali day. Without an address it uses the test's
    // own bus; "no bus" passes one that leads nowhere.
    Run run_reminder(const QString& day, const QString& bus_address = QString());
    // The database file's bytes and times, and what else the data folder holds.
    struct Snapshot {
        QByteArray bytes;
        QDateTime modified;
        QStringList entries;
        // The entries compare in order, which works because QDir sorts them by name. The time
        // catches a rewrite with identical bytes, and the entries catch a journal, -wal or -shm
        // file left behind.
        bool operator==(const Snapshot& o) const
        {
            return bytes == o.bytes && modified == o.modified && entries == o.entries;
        }
    };
    static Snapshot snapshot();
    // Where the stub leaves its arguments. The file's existence is the sign that the agenda was
    // started.
    QString agenda_stub_args() const { return stub_dir_.filePath(QStringLiteral("agenda.args")); }

    QTemporaryDir bus_dir_;
    QTemporaryDir stub_dir_;
    QProcess bus_daemon_;
    // Known only once the daemon runs, since unix:dir lets it choose the socket's name.
    QString bus_address_;
    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<TempDataFolder> data_;
};

void TestRemind::initTestCase()
{
    QVERIFY(bus_dir_.isValid());
    QVERIFY(stub_dir_.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(VANTOREL_REMIND_BINARY)).isExecutable(), VANTOREL_REMIND_BINARY);
    // A bus of our own: the user's session, and whatever notification server it has, stay out of it.
    const QString config = bus_dir_.filePath(QStringLiteral("session.conf"));
    // The open policy lets the test own the notification name and the reminder call it. No service
    // directory is listed, so the daemon cannot start a real notification server by itself when
    // the name has no owner; the "no service" row depends on that.
    QVERIFY(write_all(config,
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(bus_dir_.path())
            .toUtf8()));
    // Without forking, the daemon stays this QProcess's child, so terminate() reaches it.
    // Descriptor 1 is its standard output, from which the address is read below.
    bus_daemon_.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    QVERIFY2(bus_daemon_.waitForStarted(10000), "dbus-daemon (Debian package dbus) must be installed");
    // Data may arrive before the line is complete, so this waits for a whole line. If the daemon
    // exits or stays silent for ten seconds the wait returns false, and the check on the address
    // fails with the daemon's own error text.
    while (!bus_daemon_.canReadLine() && bus_daemon_.waitForReadyRead(10000)) { }
    bus_address_ = QString::fromUtf8(bus_daemon_.readLine()).trimmed();
    QVERIFY2(!bus_address_.isEmpty(), bus_daemon_.readAllStandardError().constData());

    // The connection stays registered in Qt under this name, which lets cannot_remind() get the
    // same one back and cleanupTestCase() close it.
    QDBusConnection bus = QDBusConnection::connectToBus(bus_address_, QStringLiteral("stand-in"));
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    server_ = std::make_unique<StandInServer>();
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_.get(),
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // The program the action starts: it writes down its arguments.
    const QString stub = stub_dir_.filePath(QStringLiteral("vantorel"));
    // The arguments go to a temporary file, one a line, and mv then renames it within the same
    // folder. Whoever sees agenda.args thus sees it complete, and && keeps a failed write from
    // being published.
    QVERIFY(write_all(stub,
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"" + agenda_stub_args().toUtf8()
            + "\"\n"));
    QVERIFY(QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Taken down in the reverse order of setting up: the exported object, its connection, then the
// daemon. Waiting for the daemon's end keeps the QProcess from being destroyed while its child
// still runs.
void TestRemind::cleanupTestCase()
{
    server_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    bus_daemon_.terminate();
    bus_daemon_.waitForFinished(5000);
}

void TestRemind::init()
{
    data_ = std::make_unique<TempDataFolder>();
    QVERIFY(data_->ok());
    QString error;
    VERIFY_STORE_OK(create_database());
    // The server outlives the rows, so the previous row's calls and settings would otherwise leak
    // into this one.
    server_->calls.clear();
    server_->answer = StandInServer::Answer::None;
    server_->capabilities = QStringList { QStringLiteral("body"), QStringLiteral("actions") };
    // A file left by the "action picked" row would make later rows believe the agenda had been
    // started.
    QFile::remove(agenda_stub_args());
}

void TestRemind::cleanup()
{
    data_.reset();
}

TestRemind::Snapshot TestRemind::snapshot()
{
    // A missing database gets an invalid time, so two snapshots of a folder without one agree and
    // "missing" can be compared like the other rows. Hidden and system entries are listed so that
    // no stray file escapes the comparison.
    const QFileInfo info(DB_FILE);
    return { read_all(DB_FILE), info.exists() ? info.lastModified() : QDateTime(),
        QDir(APP_DATA_PATH).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) };
}

TestRemind::Run TestRemind::run_reminder(const QString& day, const QString& bus_address)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), qEnvironmentVariable("APPDATA"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address.isEmpty() ? bus_address_ : bus_address);
    // Fixes the day, so the expected counts do not depend on the machine's clock.
    env.insert(QStringLiteral("VANTOREL_REMIND_TODAY"), day);
    env.insert(QStringLiteral("VANTOREL_AGENDA_PROGRAM"), stub_dir_.filePath(QStringLiteral("vantorel")));
    env.insert(QStringLiteral("VANTOREL_REMIND_WAIT_MS"), QStringLiteral("300"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VANTOREL_REMIND_BINARY), {});
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    // The stand-in server answers on this thread, so the wait keeps the event loop turning.
    QDeadlineTimer deadline(60000);
    // A generous limit that stops a hanging reminder from hanging the whole test run.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return run; // status -1: the caller's comparison fails
    }
    run.error_output = process.readAllStandardError();
    // An exit code means something only after a normal exit, so a crash gets its own value instead
    // of passing for one.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return run;
}

namespace
{

// The date is a QVariant so that a row can hold NULL as well as text; the two are counted
// differently.
struct Task {
    QVariant next_follow_date;
    QString status;
};

QVariantMap task_columns(const Task& task)
{
    return { { QStringLiteral("title"), QStringLiteral("نامهٔ اداره") },
        { QStringLiteral("next_follow_date"), task.next_follow_date }, { QStringLiteral("status"), task.status } };
}

} // namespace

void TestRemind::counts_as_the_agenda_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QList<Task>>("tasks");
    QTest::addColumn<QString>("body"); // empty: nothing is sent

    const QString day = QStringLiteral("1404/05/10");
    const QString yesterday = QStringLiteral("1404/05/09");
    const QString tomorrow = QStringLiteral("1404/05/11");
    QTest::newRow("due only") << day << QList<Task> { { day, OPEN }, { day, AWAITING } }
                              << QStringLiteral("📌 امروز: 2   🟠 عقب\u200cافتاده: 0");
    // Yesterday and a day five years back both count as overdue: there is no limit to how old a
    // date may be.
    QTest::newRow("overdue only") << day
                                  << QList<Task> { { yesterday, OPEN }, { QStringLiteral("1399/01/01"), AWAITING } }
                                  << QStringLiteral("📌 امروز: 0   🟠 عقب\u200cافتاده: 2");
    QTest::newRow("both") << day
                          << QList<Task> { { day, OPEN }, { day, OPEN }, { day, AWAITING }, { day, OPEN },
                                 { yesterday, OPEN } }
                          << QStringLiteral("📌 امروز: 4   🟠 عقب\u200cافتاده: 1");
    QTest::newRow("none") << day << QList<Task> {} << QString();
    // Done tasks count in neither figure whatever their date. With both figures at zero, no
    // notification is expected.
    QTest::newRow("a done task") << day << QList<Task> { { day, DONE }, { yesterday, DONE }, { QString(), DONE } }
                                 << QString();
    QTest::newRow("a done task beside a due one")
        << day << QList<Task> { { day, DONE }, { day, OPEN } }
        << QStringLiteral("📌 امروز: 1   🟠 عقب\u200cافتاده: 0");
    QTest::newRow("due tomorrow") << day << QList<Task> { { tomorrow, OPEN } } << QString();
    // The agenda's own rules: an empty date is earlier than every day, a NULL one matches none.
    QTest::newRow("empty and null dates") << day << QList<Task> { { QString(""), OPEN }, { QVariant(), OPEN } }
                                          << QStringLiteral("📌 امروز: 0   🟠 عقب\u200cافتاده: 1");
    // 1403 is a leap year, so the day is 1403/12/30. The task of that day is due and the one of
    // 1403/12/29 is overdue. The day after is 1404/01/01, the same as the literal, and neither of
    // those two counts: 1 and 1.
    const JalaliDate year_end = JalaliDate::from_ymd(1403, 12, JalaliDate::month_length(1403, 12));
    QTest::newRow("year end") << year_end.to_text()
                              << QList<Task> { { year_end.to_text(), OPEN }, { year_end.add_days(1).to_text(), OPEN },
                                     { year_end.add_days(-1).to_text(), AWAITING },
                                     { QStringLiteral("1404/01/01"), OPEN } }
                              << QStringLiteral("📌 امروز: 1   🟠 عقب\u200cافتاده: 1");
}

// Checks the figures twice: first inside this process, where count_due() must agree with
// count_agenda(), then as text in the notification the real program sends.
void TestRemind::counts_as_the_agenda()
{
    QFETCH(QString, day);
    QFETCH(QList<Task>, tasks);
    QFETCH(QString, body);
    for (const Task& task : tasks)
        QVERIFY(insert_task(task_columns(task)) > 0);

    // The same figures as the day agenda's counters for that day.
    const Result<AgendaCounts> agenda = count_agenda(day);
    QVERIFY(agenda.ok());
    const Result<DueCounts> due = count_due(day, LockWait::None);
    QVERIFY(due.ok());
    QCOMPARE(due->today, agenda->today);
    QCOMPARE(due->overdue, agenda->overdue);

    // Taken after the in-process queries, so a difference found after the run comes from the
    // program.
    const Snapshot before = snapshot();
    const Run run = run_reminder(day);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.error_output, QByteArray());
    QVERIFY(snapshot() == before);
    // Nothing to report is a success too: status 0, a silent program and no call.
    if (body.isEmpty()) {
        QCOMPARE(server_->calls.size(), 0);
        return;
    }
    QCOMPARE(server_->calls.size(), 1);
    const Call& call = server_->calls.first();
    QCOMPARE(call.app_name, QStringLiteral("پیگیری کارها"));
    QCOMPARE(call.app_icon, QStringLiteral("vantorel"));
    QCOMPARE(call.summary, QStringLiteral("کارهای امروز، ") + day);
    QCOMPARE(call.body, body);
    // The protocol's list alternates keys and labels: the key comes back in ActionInvoked, the
    // label is what the user reads.
    QCOMPARE(call.actions, (QStringList { QStringLiteral("agenda"), QStringLiteral("باز کردن تقویم کارها") }));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vantorel"));
    // Nobody answered: the reminder left after its bounded wait, and started nothing.
    QVERIFY(!QFileInfo::exists(agenda_stub_args()));
}

void TestRemind::action_data()
{
    QTest::addColumn<bool>("server_has_actions");
    QTest::addColumn<StandInServer::Answer>("answer");
    QTest::addColumn<bool>("agenda_started");

    QTest::newRow("action picked") << true << StandInServer::Answer::Action << true;
    QTest::newRow("notification closed") << true << StandInServer::Answer::Close << false;
    QTest::newRow("no answer") << true << StandInServer::Answer::None << false;
    QTest::newRow("server without actions") << false << StandInServer::Answer::Action << false;
}

void TestRemind::action()
{
    QFETCH(bool, server_has_actions);
    QFETCH(StandInServer::Answer, answer);
    QFETCH(bool, agenda_started);
    const QString day = QStringLiteral("1404/05/10");
    QVERIFY(insert_task(task_columns({ day, OPEN })) > 0);
    // init() has just restored both capabilities, so the change lasts for this row alone.
    if (!server_has_actions)
        server_->capabilities = QStringList { QStringLiteral("body") };
    server_->answer = answer;

    const Snapshot before = snapshot();
    const Run run = run_reminder(day);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.error_output, QByteArray());
    QVERIFY(snapshot() == before);
    QCOMPARE(server_->calls.size(), 1);
    QCOMPARE(server_->calls.first().actions.isEmpty(), !server_has_actions);
    if (agenda_started) {
        // The program was started detached: it may still be writing when the reminder has left.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(agenda_stub_args()), 10000);
        // The stub writes one line for each argument, so this also shows that there was exactly
        // one.
        QCOMPARE(read_all(agenda_stub_args()), QByteArray("--agenda\n"));
    } else {
        // An absence cannot be polled for, so a stub started by mistake gets this long to show
        // itself.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(agenda_stub_args()));
    }
}

// The damage word chooses the branch in cannot_remind(). Some words are matched by their start:
// "newer wal" also takes the "newer" branch, and "version N" carries its number in the word.
void TestRemind::cannot_remind_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("status");

    QTest::newRow("no database") << "missing" << int(remind::NO_DATABASE);
    QTest::newRow("empty file") << "empty" << int(remind::DATABASE_UNREADABLE);
    QTest::newRow("not SQLite") << "garbage" << int(remind::DATABASE_UNREADABLE);
    QTest::newRow("no tasks table") << "other database" << int(remind::DATABASE_UNREADABLE);
    QTest::newRow("locked past the wait") << "locked" << int(remind::DATABASE_UNREADABLE);
    QTest::newRow("written by a newer release") << "newer" << int(remind::NEWER_DATABASE);
    QTest::newRow("written by a newer release, in WAL mode") << "newer wal" << int(remind::NEWER_DATABASE);
    // The smallest version that counts as newer, so an off-by-one in the comparison shows here and
    // not at 9999.
    QTest::newRow("the next schema version")
        << QStringLiteral("version %1").arg(SCHEMA_VERSION + 1) << int(remind::NEWER_DATABASE);
    // No release writes a version below 0: another tool set it, and the file is not taken for ours.
    QTest::newRow("schema version -1") << "version -1" << int(remind::DATABASE_UNREADABLE);
    // SQLite keeps user_version as a signed 32-bit number, so this is the lowest a file can hold.
    QTest::newRow("the lowest schema version")
        << QStringLiteral("version %1").arg(INT_MIN) << int(remind::DATABASE_UNREADABLE);
    QTest::newRow("no session bus") << "no bus" << int(remind::NO_SESSION_BUS);
    QTest::newRow("no notification service") << "no service" << int(remind::NO_NOTIFICATION_SERVICE);
}

// Damages one thing, runs the reminder and expects the matching status, one line of explanation,
// no notification and an untouched data folder. The damage is done before the first snapshot, so
// the comparison covers what the reminder did and not what the test did.
void TestRemind::cannot_remind()
{
    QFETCH(QString, damage);
    QFETCH(int, status);
    const QString day = QStringLiteral("1404/05/10");
    // A due task is there before the damage, so silence cannot come from having nothing to report.
    QVERIFY(insert_task(task_columns({ day, OPEN })) > 0);

    std::unique_ptr<ForeignLock> lock;
    QString bus_address;
    // Read before the lock is taken and after it is let go: on POSIX, closing any descriptor of the
    // file would drop this process's lock on it.
    Snapshot before;
    // Returns the connection opened in initTestCase(), which owns the notification name; a new
    // connection could not release it.
    QDBusConnection bus = QDBusConnection::connectToBus(bus_address_, QStringLiteral("stand-in"));
    if (damage == QLatin1String("missing")) {
        QVERIFY(QFile::remove(DB_FILE));
    } else if (damage == QLatin1String("empty")) {
        QVERIFY(write_all(DB_FILE, QByteArray()));
    } else if (damage == QLatin1String("garbage")) {
        // 38 bytes 200 times make 7600, well past SQLite's 100-byte header, so the file is
        // rejected for its content and not for being too short.
        QVERIFY(write_all(DB_FILE, QByteArray("these are not the bytes of a database\n").repeated(200)));
    } else if (damage == QLatin1String("other database")) {
        // Leaves a valid SQLite file with its schema version intact, so the missing table has to
        // be noticed by itself.
        QVERIFY(sql_exec(QStringLiteral("DROP TABLE tasks")));
    } else if (damage.startsWith(QLatin1String("newer"))) {
        QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = 9999")));
        if (damage.endsWith(QLatin1String("wal")))
            QCOMPARE(sql_value(QStringLiteral("PRAGMA journal_mode = WAL")).toString(), QStringLiteral("wal"));
    } else if (damage.startsWith(QLatin1String("version "))) {
        QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(damage.mid(8))));
    }
    before = snapshot();
    if (damage == QLatin1String("locked")) {
        lock = std::make_unique<ForeignLock>(DB_FILE, "BEGIN EXCLUSIVE");
        QVERIFY(lock->ok());
    } else if (damage == QLatin1String("no bus")) {
        // The folder exists but no socket of this name does, so connecting fails at once.
        bus_address = QStringLiteral("unix:path=") + bus_dir_.filePath(QStringLiteral("no-such-socket"));
    } else if (damage == QLatin1String("no service")) {
        // The object stays exported and just the name is given up, which one call can undo after
        // the run.
        QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    }

    const Run run = run_reminder(day, bus_address);
    // Restored before the comparisons below: a failing one returns from the function, and the
    // later tests would then have no notification server.
    if (damage == QLatin1String("no service"))
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    lock.reset();
    const Snapshot after = snapshot();

    QCOMPARE(run.status, status);
    QVERIFY(after == before);
    QCOMPARE(server_->calls.size(), 0);
    // One line that says why, under the program's name.
    QVERIFY2(run.error_output.startsWith("vantorel-remind: "), run.error_output.constData());
    // Together with the check on the last character, this means the output is one complete line.
    QCOMPARE(run.error_output.count('\n'), 1);
    QVERIFY(run.error_output.endsWith('\n'));
    if (status == remind::NEWER_DATABASE)
        QVERIFY2(run.error_output.contains("newer version"), run.error_output.constData());
    // The message has to name the version found, sign included: "version -1" expects "schema
    // version -1".
    if (damage.startsWith(QLatin1String("version ")))
        QVERIFY2(run.error_output.contains("schema version " + damage.mid(8).toUtf8()), run.error_output.constData());
}

void TestRemind::never_creates_the_data_folder()
{
    // Goes further than the "missing" row, where the folder stays and just the file is gone.
    QVERIFY(QDir(APP_DATA_PATH).removeRecursively());
    const QString appdata = qEnvironmentVariable("APPDATA");
    // Listing the parent also catches a folder or file created under another name.
    const QStringList before = QDir(appdata).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const Run run = run_reminder(QStringLiteral("1404/05/10"));
    QCOMPARE(run.status, int(remind::NO_DATABASE));
    QVERIFY(!QFileInfo::exists(APP_DATA_PATH));
    QCOMPARE(QDir(appdata).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// A database that another tool switched to WAL mode: the reminder reads it, commits still in its -wal
// included, and the data folder afterwards holds the same files with the same bytes, and its time is
// unchanged.
void TestRemind::wal_database_is_read_without_leaving_files_data()
{
    QTest::addColumn<bool>("commits_in_wal");
    QTest::addColumn<bool>("shm_beside");
    QTest::addColumn<QString>("body");
    QTest::newRow("no -wal beside it") << false << false
                                       << QStringLiteral("📌 امروز: 2   🟠 عقب\u200cافتاده: 0");
    // The -wal adds one task due on the day and one from 1404/05/01 to the two in the main file,
    // giving 3 and 1. A reader that ignored the -wal would report 2 and 0.
    QTest::newRow("commits in its -wal, with its -shm")
        << true << true << QStringLiteral("📌 امروز: 3   🟠 عقب\u200cافتاده: 1");
    QTest::newRow("commits in its -wal, without a -shm")
        << true << false << QStringLiteral("📌 امروز: 3   🟠 عقب\u200cافتاده: 1");
}

void TestRemind::wal_database_is_read_without_leaving_files()
{
    QFETCH(bool, commits_in_wal);
    QFETCH(bool, shm_beside);
    QFETCH(QString, body);
    const QString day = QStringLiteral("1404/05/10");
    QVERIFY(insert_task(task_columns({ day, OPEN })) > 0);
    QVERIFY(insert_task(task_columns({ day, AWAITING })) > 0);
    QCOMPARE(sql_value(QStringLiteral("PRAGMA journal_mode=WAL")).toString(), QStringLiteral("wal"));
    if (commits_in_wal) {
        // ?3 is bound once and used for both rows, so three values fill four places.
        QVERIFY(commit_into_wal(DB_FILE,
            QStringLiteral("INSERT INTO tasks (title, next_follow_date, status) VALUES ('a', ?1, ?3), ('b', ?2, ?3)"),
            { day, QStringLiteral("1404/05/01"), OPEN }));
        // The -shm is an index that SQLite can rebuild from the -wal. An ordinary open would
        // create it again beside the database, which is what this row must not find afterwards.
        if (!shm_beside)
            QVERIFY(QFile::remove(DB_FILE + QStringLiteral("-shm")));
    }
    // Confirms the starting state: had a checkpoint moved the commits into the main file, the row
    // would pass without testing the -wal.
    QCOMPARE(QFileInfo::exists(DB_FILE + QStringLiteral("-wal")), commits_in_wal);
    QCOMPARE(QFileInfo::exists(DB_FILE + QStringLiteral("-shm")), shm_beside);
    // A file made and removed moves the folder's time, which is kept finer than this wait.
    QTest::qWait(20);
    const QDateTime folder_time = QFileInfo(APP_DATA_PATH).lastModified();
    const Snapshot before = snapshot();
    // Kept separately, because a Snapshot holds the bytes of the main file alone and merely the
    // names of the others.
    const QByteArray wal = read_all(DB_FILE + QStringLiteral("-wal"));

    const Run run = run_reminder(day);

    QCOMPARE(run.status, 0);
    QCOMPARE(run.error_output, QByteArray());
    // Compared ahead of the whole snapshot because QCOMPARE prints the differing names, while
    // QVERIFY reports no more than a failure.
    QCOMPARE(snapshot().entries, before.entries);
    QVERIFY(snapshot() == before);
    QCOMPARE(read_all(DB_FILE + QStringLiteral("-wal")), wal);
    QCOMPARE(QFileInfo(APP_DATA_PATH).lastModified(), folder_time);
    QCOMPARE(server_->calls.size(), 1);
    QCOMPARE(server_->calls.first().body, body);
}

// A QCoreApplication is enough: no display is needed, and its event loop serves the timers and the
// bus.
QTEST_GUILESS_MAIN(TestRemind)
#include "tst_remind.moc"
