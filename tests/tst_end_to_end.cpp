#include "app/store/schema.h"
#include "tests/support/test_support.h"

#include <QCalendar>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

using namespace test_support;

// The built program itself, started as a user starts it: on a real display under a window manager
// when there is one (the test command runs under xvfb-run), closed with Alt+F4 like any window,
// and judged by what it leaves on disk.
namespace
{

const QString HOME_TITLE = QStringLiteral("پیگیری کارها");
const QString ERROR_TITLE = QStringLiteral("خطا");
const QDateTime SEED_TIME(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

// Where the data folder comes from in a run.
enum class Location { AppData, XdgDataHome, Home };

using test_support::read_all;
using test_support::set_mtime;
using test_support::write_all;

QStringList table_names(const QString& file)
{
    QStringList names;
    for (const QVariantList& row :
        sql_rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name"),
            {}, file))
        names << row.value(0).toString();
    return names;
}

QStringList titles(const QString& file)
{
    QStringList result;
    for (const QVariantList& row : sql_rows(QStringLiteral("SELECT title FROM tasks ORDER BY id"), {}, file))
        result << row.value(0).toString();
    return result;
}

QStringList columns_of(const QString& table, const QString& file)
{
    QStringList result;
    for (const QVariantList& row : sql_rows(QStringLiteral("PRAGMA table_info(%1)").arg(table), {}, file))
        result << row.value(1).toString();
    return result;
}

// Today's date in the Solar Hijri calendar as it appears in a backup's name, from Qt's own calendar,
// so the name is checked against something other than the program's calendar code.
QString jalali_today_stamp()
{
    const QCalendar::YearMonthDay day = QCalendar(QCalendar::System::Jalali).partsFromDate(QDate::currentDate());
    return QStringLiteral("%1-%2-%3")
        .arg(day.year, 4, 10, QLatin1Char('0'))
        .arg(day.month, 2, 10, QLatin1Char('0'))
        .arg(day.day, 2, 10, QLatin1Char('0'));
}

// Runs a helper tool to its end and gives back what it printed.
QString run_tool(const QString& program, const QStringList& arguments, int* exit_code = nullptr)
{
    QProcess tool;
    tool.start(program, arguments);
    const bool finished = tool.waitForFinished(10000);
    if (!finished)
        tool.kill();
    if (exit_code)
        *exit_code = finished && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

bool signal_handled(qint64 pid, int signal_number)
{
    // /proc/<pid>/status lists the caught signals as a hexadecimal mask, bit n-1 for signal n.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal_number - 1)) & 1U;
    }
    return false;
}

} // namespace

class TestEndToEnd final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void first_run_closed_by_user_data();
    void first_run_closed_by_user();
    void termination_signal_quits_with_backup_data();
    void termination_signal_quits_with_backup();
    void termination_signal_ends_a_busy_program_with_backup();
    void seed_database_copied_in_data();
    void seed_database_copied_in();
    void damaged_database_data();
    void damaged_database();
    void agenda_option();

private:
    // Starts the program with its data folder found through `location`.
    void start(
        Location location, const QStringList& arguments = {}, const QString& program = QStringLiteral(VANTOREL_BINARY));
    QString data_folder(Location location) const;
    QString db_file() const { return QDir(data_folder(location_)).filePath(QStringLiteral("database.db")); }
    QString backup_folder() const { return QDir(data_folder(location_)).filePath(QStringLiteral("backup")); }
    QString work_dir() const { return QDir(root_->path()).filePath(QStringLiteral("work")); }

    // Waits until the program shows a window whose title holds `title`; its X window id, or empty.
    QString wait_for_window(const QString& title);
    QStringList windows_titled(const QString& title);
    // Alt+F4 on the window, as a user closes it; the window manager asks the program to close it.
    void close_like_a_user(const QString& window);
    // Waits until the home window is up: seen on the display, or, offscreen, once the program
    // handles SIGTERM, which it arranges right before it builds the home window.
    void wait_for_home_window();
    // Closes the home window as the run's means allow and waits for the program to end.
    void quit_normally();
    void wait_for_exit();
    // Everything the program has written to standard error so far.
    QString errors();
    // The one backup a single run leaves, checked against the database it copies.
    void check_backup(const QString& stamp_before, const QString& stamp_after);

    bool on_display_ = false;
    QString xdotool_;
    QProcess window_manager_;
    QTemporaryDir wm_config_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QProcess> program_;
    QByteArray errors_;
    QString home_geometry_;
    Location location_ = Location::AppData;
};

void TestEndToEnd::initTestCase()
{
#if !defined(Q_OS_LINUX)
    QSKIP("The end-to-end run drives the program through X11 tools and /proc, which this system lacks.");
#endif
    QVERIFY2(QFileInfo(QStringLiteral(VANTOREL_BINARY)).isExecutable(), VANTOREL_BINARY);

    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!display || xdotool_.isEmpty() || openbox.isEmpty()) {
        qInfo("%s: the program runs offscreen and is quit by SIGTERM instead of closing its window",
            !display ? "no DISPLAY" : "xdotool or openbox missing (scripts/setup-debian.sh installs them)");
        return;
    }

    // The display may still be coming up, or be busy with other clients, when the test starts.
    int code = -1;
    const bool reachable = QTest::qWaitFor(
        [&] {
            run_tool(xdotool_, { QStringLiteral("getdisplaygeometry") }, &code);
            return code == 0;
        },
        15000);
    if (!reachable) {
        qInfo("DISPLAY %s cannot be opened: the program runs offscreen and is quit by SIGTERM instead",
            qgetenv("DISPLAY").constData());
        return;
    }

    // A window manager of our own, with the one key binding we use, unless the display has one.
    run_tool(xdotool_, { QStringLiteral("get_num_desktops") }, &code);
    if (code != 0) {
        QVERIFY(wm_config_.isValid());
        const QString config = wm_config_.filePath(QStringLiteral("rc.xml"));
        QVERIFY(write_all(config,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
            "  <focus><focusNew>yes</focusNew></focus>\n"
            "  <keyboard><keybind key=\"A-F4\"><action name=\"Close\"/></keybind></keyboard>\n"
            "</openbox_config>\n"));
        window_manager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Openbox now and then fails to open a display that other clients reach; it is started again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            window_manager_.start(openbox, { QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config });
            QVERIFY(window_manager_.waitForStarted());
            // Ready once it has published its desktops on the root window.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             run_tool(xdotool_, { QStringLiteral("get_num_desktops") }, &code);
                             return code == 0 || window_manager_.state() != QProcess::Running;
                         },
                         10000),
                "the window manager did not come up");
            if (window_manager_.state() == QProcess::Running)
                break;
            window_manager_.waitForFinished(1000);
            QTest::qWait(200);
        }
        QVERIFY2(window_manager_.state() == QProcess::Running,
            qPrintable(QStringLiteral("openbox stopped at once: exit code %1").arg(window_manager_.exitCode())));
    }
    on_display_ = true;
    qInfo("running the program on display %s under a window manager", qgetenv("DISPLAY").constData());
}

void TestEndToEnd::cleanupTestCase()
{
    if (window_manager_.state() != QProcess::NotRunning) {
        window_manager_.terminate();
        if (!window_manager_.waitForFinished(5000))
            window_manager_.kill();
        window_manager_.waitForFinished(1000);
    }
}

void TestEndToEnd::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    // The program's own look, from the working directory where a build tree finds its resources.
    QDir work(work_dir());
    QVERIFY(work.mkpath(QStringLiteral("assets")) && work.mkpath(QStringLiteral("styles")));
    QVERIFY(QFile::copy(
        QStringLiteral(VANTOREL_SOURCE_DIR "/assets/logo.jpg"), work.filePath(QStringLiteral("assets/logo.jpg"))));
    QVERIFY(QFile::copy(
        QStringLiteral(VANTOREL_SOURCE_DIR "/styles/theme.qss"), work.filePath(QStringLiteral("styles/theme.qss"))));
}

void TestEndToEnd::cleanup()
{
    // A run that failed half way must not outlive its test.
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->kill();
        program_->waitForFinished(5000);
    }
    program_.reset();
    root_.reset();
}

QString TestEndToEnd::data_folder(Location location) const
{
    const QDir root(root_->path());
    switch (location) {
    case Location::AppData:
        return root.filePath(QStringLiteral("appdata/Vantorel"));
    case Location::XdgDataHome:
        return root.filePath(QStringLiteral("xdg/Vantorel"));
    case Location::Home:
        break;
    }
    return root.filePath(QStringLiteral("home/.local/share/Vantorel"));
}

void TestEndToEnd::start(Location location, const QStringList& arguments, const QString& program)
{
    location_ = location;
    const QDir root(root_->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("APPDATA"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    // HOME moves into the temporary folder in every run, so no run can reach a real user's data.
    const QString real_home = env.value(QStringLiteral("HOME"));
    if (!env.contains(QStringLiteral("XAUTHORITY")) && QFileInfo::exists(real_home + QStringLiteral("/.Xauthority")))
        env.insert(QStringLiteral("XAUTHORITY"), real_home + QStringLiteral("/.Xauthority"));
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    if (location == Location::AppData)
        env.insert(QStringLiteral("APPDATA"), root.filePath(QStringLiteral("appdata")));
    else if (location == Location::XdgDataHome)
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("xdg")));
    if (on_display_)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    program_ = std::make_unique<QProcess>();
    errors_.clear();
    home_geometry_.clear();
    program_->setProcessEnvironment(env);
    program_->setWorkingDirectory(work_dir());
    program_->start(program, arguments);
    QVERIFY2(program_->waitForStarted(10000), qPrintable(program_->errorString()));
}

QStringList TestEndToEnd::windows_titled(const QString& title)
{
    const QString found = run_tool(xdotool_,
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program_->processId()), QStringLiteral("--name"), QRegularExpression::escape(title) });
    return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestEndToEnd::wait_for_window(const QString& title)
{
    QString window;
    // Gives up when the program ends or the time is up; an empty answer then says so.
    (void)QTest::qWaitFor(
        [&] {
            if (program_->state() != QProcess::Running)
                return true;
            const QStringList found = windows_titled(title);
            window = found.value(0);
            return !window.isEmpty();
        },
        30000);
    return window;
}

void TestEndToEnd::close_like_a_user(const QString& window)
{
    run_tool(xdotool_, { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    run_tool(xdotool_, { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4") });
}

void TestEndToEnd::wait_for_home_window()
{
    if (on_display_) {
        const QString window = wait_for_window(HOME_TITLE);
        QVERIFY2(!window.isEmpty(), qPrintable(QStringLiteral("no home window; the program said: ") + errors()));
        home_geometry_ = run_tool(xdotool_, { QStringLiteral("getwindowgeometry"), window });
        return;
    }
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return program_->state() != QProcess::Running || signal_handled(program_->processId(), SIGTERM); },
            30000),
        "the program never became ready");
    QVERIFY2(program_->state() == QProcess::Running, qPrintable(errors()));
}

QString TestEndToEnd::errors()
{
    errors_ += program_->readAllStandardError();
    return QString::fromUtf8(errors_);
}

void TestEndToEnd::wait_for_exit()
{
    QVERIFY2(program_->waitForFinished(30000), "the program did not end");
    const QString said = errors();
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program_->exitCode() == 0, qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String("backup failed")), qPrintable(said));
}

void TestEndToEnd::quit_normally()
{
    if (!on_display_) {
        program_->terminate();
        wait_for_exit();
        return;
    }
    const QString window = windows_titled(HOME_TITLE).value(0);
    QVERIFY(!window.isEmpty());
    close_like_a_user(window);
    wait_for_exit();
}

void TestEndToEnd::check_backup(const QString& stamp_before, const QString& stamp_after)
{
    const QStringList backups = QDir(backup_folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(backups.size(), 1);
    const QRegularExpression name(QStringLiteral("^database_(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})\\.db$"));
    const QRegularExpressionMatch match = name.match(backups.first());
    QVERIFY2(match.hasMatch(), qPrintable(backups.first()));
    // The fixed-width stamp orders as text: it lies between the clock readings around the run.
    const QString stamp = match.captured(1);
    QVERIFY2(stamp_before <= stamp && stamp <= stamp_after,
        qPrintable(QStringLiteral("%1 not within %2 .. %3").arg(stamp, stamp_before, stamp_after)));

    const QString backup = QDir(backup_folder()).filePath(backups.first());
    QCOMPARE(read_all(backup), read_all(db_file()));
    QCOMPARE(QFileInfo(backup).lastModified(), QFileInfo(db_file()).lastModified());
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check"), {}, backup).toString(), QStringLiteral("ok"));
}

// The stamp of this moment: today's Jalali date and the local time, as a backup is named.
static QString stamp_now()
{
    return jalali_today_stamp() + QLatin1Char('_') + QTime::currentTime().toString(QStringLiteral("HH-mm-ss"));
}

void TestEndToEnd::first_run_closed_by_user_data()
{
    QTest::addColumn<Location>("location");
    QTest::newRow("APPDATA names the data directory") << Location::AppData;
    QTest::newRow("no APPDATA: XDG_DATA_HOME") << Location::XdgDataHome;
    QTest::newRow("no APPDATA nor XDG_DATA_HOME: ~/.local/share") << Location::Home;
}

// A first start on a machine with no data: the window comes up, the user closes it, and the data
// folder holds a new database and one backup of it.
void TestEndToEnd::first_run_closed_by_user()
{
    QFETCH(Location, location);
    const QString before = stamp_now();
    start(location);
    wait_for_home_window();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo(db_file()).isFile());
    quit_normally();
    if (QTest::currentTestFailed())
        return;
    const QString after = stamp_now();

    QCOMPARE(table_names(db_file()),
        (QStringList { QStringLiteral("deleted_followups"), QStringLiteral("deleted_repeats"),
            QStringLiteral("deleted_tasks"), QStringLiteral("followups"), QStringLiteral("search_changes"),
            QStringLiteral("search_index_state"), QStringLiteral("task_repeats"), QStringLiteral("tasks") }));
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks"), {}, db_file()).toInt(), 0);
    check_backup(before, after);
    // Nothing was written anywhere else: the data folder holds the database and the backups only.
    QCOMPARE(QDir(data_folder(location)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList { QStringLiteral("backup"), QStringLiteral("database.db") }));

    // The size the window is first shown at, as the window manager gives it to the user.
    if (on_display_)
        QVERIFY2(home_geometry_.contains(QLatin1String("Geometry: 900x600")), qPrintable(home_geometry_));
}

void TestEndToEnd::termination_signal_quits_with_backup_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM, as a session ends") << int(SIGTERM);
    QTest::newRow("SIGINT, Ctrl+C in a terminal") << int(SIGINT);
    QTest::newRow("SIGHUP, its terminal closed") << int(SIGHUP);
}

// A desktop session that ends sends SIGTERM: the program quits through its event loop, with exit
// code 0, and the backup is taken as on any quit.
void TestEndToEnd::termination_signal_quits_with_backup()
{
    QFETCH(int, signal_number);
    const QString before = stamp_now();
    start(Location::AppData);
    wait_for_home_window();
    if (QTest::currentTestFailed())
        return;
#if defined(Q_OS_UNIX)
    QVERIFY(signal_handled(program_->processId(), signal_number));
    QCOMPARE(::kill(pid_t(program_->processId()), signal_number), 0);
#else
    QSKIP("No POSIX signals here.");
#endif
    wait_for_exit();
    if (QTest::currentTestFailed())
        return;
    check_backup(before, stamp_now());
}

// A window thread that does not come back to its event loop cannot quit through it: the program still
// ends, soon and with status 0, and takes its backup as on any quit.
void TestEndToEnd::termination_signal_ends_a_busy_program_with_backup()
{
#if defined(Q_OS_UNIX)
    const QString before = stamp_now();
    start(Location::AppData, {}, QStringLiteral(BUSY_WINDOW_HELPER));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return program_->readAllStandardOutput().contains("busy")
                         || program_->state() != QProcess::Running;
                 },
                 30000),
        qPrintable(errors()));
    QCOMPARE(program_->state(), QProcess::Running);
    QVERIFY(signal_handled(program_->processId(), SIGTERM));
    QCOMPARE(::kill(pid_t(program_->processId()), SIGTERM), 0);
    // Well before the busy thread's two minutes are over.
    wait_for_exit();
    if (QTest::currentTestFailed())
        return;
    check_backup(before, stamp_now());
#else
    QSKIP("No POSIX signals here.");
#endif
}

void TestEndToEnd::seed_database_copied_in_data()
{
    QTest::addColumn<bool>("current_schema");
    QTest::addColumn<int>("version"); // the seed's user_version
    QTest::newRow("seed with the current schema") << true << SCHEMA_VERSION;
    QTest::newRow("seed of version 1") << true << 1;
    QTest::newRow("seed with today's tables, no version") << true << 0;
    QTest::newRow("seed without tasks.done_date") << false << 0;
}

// A seed database in the resource folder is copied into an empty data folder with its
// modification time and brought up to date; the user's first run starts from its tasks.
void TestEndToEnd::seed_database_copied_in()
{
    QFETCH(bool, current_schema);
    QFETCH(int, version);
    const QString seed = QDir(work_dir()).filePath(QStringLiteral("data/database.db"));
    QVERIFY(QDir(work_dir()).mkpath(QStringLiteral("data")));
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                    "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                    "next_follow_date TEXT, description TEXT, file_path TEXT, status TEXT DEFAULT "
                                    "'باز', priority INTEGER DEFAULT 0%1)")
                         .arg(current_schema ? QStringLiteral(", done_date TEXT") : QString()),
        {}, seed));
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER, "
                                    "follow_date TEXT, person TEXT, result TEXT, next_follow_date TEXT, status TEXT "
                                    "DEFAULT 'باز', FOREIGN KEY(task_id) REFERENCES tasks(id))"),
        {}, seed));
    if (version >= 2)
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE task_repeats (task_id INTEGER PRIMARY KEY, rule TEXT NOT NULL, "
                                        "first_follow_date TEXT, first_deadline TEXT)"),
            {}, seed));
    // Version 3 keeps deleted tasks in tables of their own.
    if (version >= 3) {
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE deleted_tasks (deletion INTEGER PRIMARY KEY AUTOINCREMENT, "
                                        "deleted_at TEXT NOT NULL, id, title, task_type, sender, create_date, "
                                        "deadline, next_follow_date, description, file_path, status, priority, "
                                        "done_date)"),
            {}, seed));
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE deleted_followups (deletion INTEGER NOT NULL REFERENCES "
                                        "deleted_tasks(deletion), id, task_id, follow_date, person, result, "
                                        "next_follow_date, status)"),
            {}, seed));
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE deleted_repeats (deletion INTEGER PRIMARY KEY REFERENCES "
                                        "deleted_tasks(deletion), rule TEXT NOT NULL, first_follow_date TEXT, "
                                        "first_deadline TEXT)"),
            {}, seed));
        QVERIFY(sql_exec(
            QStringLiteral("CREATE INDEX deleted_followups_of_deletion ON deleted_followups (deletion)"), {}, seed));
    }
    // The search index's change log, which a seed of that version or later holds.
    if (version >= SEARCH_CHANGE_LOG_VERSION) {
        for (const QString& statement : search_change_log_sql())
            QVERIFY(sql_exec(statement, {}, seed));
    }
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title, next_follow_date) VALUES (?, ?)"),
        { QStringLiteral("نمونه کار"), QStringLiteral("1403/01/15") }, seed));
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(version), {}, seed));
    QVERIFY(set_mtime(seed, SEED_TIME));
    const QByteArray seed_bytes = read_all(seed);

    const QString before = stamp_now();
    start(Location::AppData);
    wait_for_home_window();
    if (QTest::currentTestFailed())
        return;
    quit_normally();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(titles(db_file()), QStringList { QStringLiteral("نمونه کار") });
    QVERIFY(columns_of(QStringLiteral("tasks"), db_file()).contains(QStringLiteral("done_date")));
    QCOMPARE(read_all(seed), seed_bytes); // the packaged seed itself stays as it was
    QCOMPARE(sql_value(QStringLiteral("PRAGMA user_version"), {}, db_file()).toInt(), SCHEMA_VERSION);
    if (current_schema && version == SCHEMA_VERSION) {
        // Nothing needed a change, so the copy is the seed byte for byte, with the seed's time.
        QCOMPARE(read_all(db_file()), seed_bytes);
        QCOMPARE(QFileInfo(db_file()).lastModified(), SEED_TIME.toLocalTime());
    }
    check_backup(before, stamp_now());
}

void TestEndToEnd::damaged_database_data()
{
    QTest::addColumn<bool>("with_seed");
    QTest::newRow("no seed: start-up stops") << false;
    QTest::newRow("seed: the damaged file is renamed aside") << true;
}

// A data folder whose database.db is not an SQLite file. Without a seed the program says why and
// stops before any window of its own, touching nothing; with a seed, the damaged file is kept
// aside under a new name and the seed takes its place.
void TestEndToEnd::damaged_database()
{
    QFETCH(bool, with_seed);
    location_ = Location::AppData;
    QVERIFY(QDir().mkpath(data_folder(Location::AppData)));
    const QByteArray damaged = QByteArray("This is not a database, but a user's file all the same.\n").repeated(100);
    QVERIFY(write_all(db_file(), damaged));
    QVERIFY(set_mtime(db_file(), SEED_TIME.addDays(100)));
    const QDateTime damaged_time = QFileInfo(db_file()).lastModified();
    if (with_seed) {
        QVERIFY(QDir(work_dir()).mkpath(QStringLiteral("data")));
        const QString seed = QDir(work_dir()).filePath(QStringLiteral("data/database.db"));
        QVERIFY(
            sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL)"),
                {}, seed));
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('از بذر')"), {}, seed));
    }

    start(Location::AppData);
    if (with_seed) {
        wait_for_home_window();
        if (QTest::currentTestFailed())
            return;
        quit_normally();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(titles(db_file()), QStringList { QStringLiteral("از بذر") });
        const QStringList aside
            = QDir(data_folder(Location::AppData)).entryList({ QStringLiteral("database.db.replaced-*") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString aside_path = QDir(data_folder(Location::AppData)).filePath(aside.first());
        QCOMPARE(read_all(aside_path), damaged);
        QCOMPARE(QFileInfo(aside_path).lastModified(), damaged_time);
        return;
    }

    if (on_display_) {
        // With someone to see it, the cause is also shown in a box; the home window never appears.
        const QString box = wait_for_window(ERROR_TITLE);
        QVERIFY2(!box.isEmpty(), qPrintable(errors()));
        QCOMPARE(windows_titled(HOME_TITLE), QStringList());
        close_like_a_user(box);
    }
    QVERIFY2(program_->waitForFinished(30000), "the program did not end");
    const QString said = errors();
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program_->exitCode() != 0, qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("vantorel: cannot start:")) && said.contains(db_file()), qPrintable(said));
    QCOMPARE(read_all(db_file()), damaged);
    QCOMPARE(QFileInfo(db_file()).lastModified(), damaged_time);
    QCOMPARE(QDir(data_folder(Location::AppData)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("database.db") });
}

// The login reminder's action starts the program so: the home window, and today's agenda over it.
void TestEndToEnd::agenda_option()
{
    start(Location::AppData, { QStringLiteral("--agenda") });
    wait_for_home_window();
    if (QTest::currentTestFailed())
        return;
    if (on_display_) {
        const QString agenda = wait_for_window(QStringLiteral("تقویم کارها"));
        QVERIFY2(!agenda.isEmpty(), qPrintable(QStringLiteral("no agenda; the program said: ") + errors()));
        QCOMPARE(windows_titled(HOME_TITLE).size(), 1);
    }
    // With two windows open, closing one does not end the run; the session's end does.
    program_->terminate();
    wait_for_exit();
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
