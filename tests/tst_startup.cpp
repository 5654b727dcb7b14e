/*
 * Checks start-up from the choice of the data folder to a database ready for use, and the Persian
 * message shown when start-up has to stop. Each test first makes a TempDataFolder, then puts a
 * seed or an earlier database in place with the helpers below. Some tests call
 * init_data_locations(), init_database() and create_database() in the test process, in that order
 * of dependence; others start the real program and judge it by its exit status, standard error and
 * the files it leaves. They share the globals APP_DATA_PATH, DB_FILE and BACKUP_FOLDER, as well as
 * the process environment and the working directory. File bytes and modification times are
 * recorded before start-up, because "left alone" here means that neither has changed.
 */
#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/schema.h"
#include "tests/support/store_support.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <climits>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace test_support;

namespace
{

// What sits at DB_FILE before start-up.
enum class Existing { Nothing, Empty, NoTasksTable, Valid, ValidWal, NotDatabase, Garbage };
// The seed database in the resources, if any.
enum class Seed { None, Current, OldSchema };

// The two times lie in the past, so a write that stamps the present time shows up in a comparison.
// They differ from each other, so a copied seed cannot pass for the user's file. Both are UTC,
// which is why the tests call toUTC() on what QFileInfo returns.
const QDateTime SEED_TIME(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
const QDateTime USER_TIME(QDate(2022, 8, 9), QTime(10, 11, 12), Qt::UTC);

using test_support::read_all;
using test_support::set_mtime;
using test_support::write_all;

// Titles of the tasks in a database file, in id order; tells the seed and the user's file apart.
QStringList titles(const QString& file)
{
    QStringList result;
    for (const QVariantList& row : sql_rows(QStringLiteral("SELECT title FROM tasks ORDER BY id"), {}, file))
        result << row.value(0).toString();
    return result;
}

QStringList columns_of(const QString& table, const QString& file = QString())
{
    QStringList result;
    for (const QVariantList& row : sql_rows(QStringLiteral("PRAGMA table_info(%1)").arg(table), {}, file))
        result << row.value(1).toString();
    return result;
}

// Depends on the current directory at the time of the call, so a test that changes the directory
// gets another path.
QString seed_path()
{
    return QDir::current().filePath(QStringLiteral("data/database.db"));
}

// Writes a seed with one task, "seed task", so that titles() can recognise it later; Seed::None
// writes nothing. A failed QVERIFY leaves just this helper, not the test that called it, so a
// caller that must not go on has to ask QTest::currentTestFailed().
void make_seed(Seed seed)
{
    if (seed == Seed::None)
        return;
    QVERIFY(QDir::current().mkpath(QStringLiteral("data")));
    const QString file = seed_path();
    if (seed == Seed::Current) {
        QVERIFY(
            sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                    "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                    "next_follow_date TEXT, description TEXT, file_path TEXT, "
                                    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0, done_date TEXT)"),
                {}, file));
    } else {
        // The same table without done_date: 11 columns against the 12 of the current one. The
        // schema step has to add the twelfth.
        QVERIFY(
            sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                    "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                    "next_follow_date TEXT, description TEXT, file_path TEXT, "
                                    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0)"),
                {}, file));
    }
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('seed task')"), {}, file));
    // Comes after the last write, since each SQL write would set the time to the present again.
    QVERIFY(set_mtime(file, SEED_TIME));
}

// Puts the chosen file at DB_FILE. The SQL calls here name no file and so work on the helper's
// default database. As in make_seed(), a failed check returns from this function alone.
void make_existing(Existing existing)
{
    switch (existing) {
    case Existing::Nothing:
        return;
    case Existing::Empty:
        QVERIFY(write_all(DB_FILE, {}));
        break;
    case Existing::NoTasksTable:
        // A readable SQLite database that merely lacks the tasks table. The row in notes is there
        // to show later whether the earlier content survived.
        QVERIFY(sql_exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO notes VALUES ('keep me')")));
        break;
    case Existing::Valid:
    case Existing::ValidWal:
        QVERIFY(
            sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                    "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                    "next_follow_date TEXT, description TEXT, file_path TEXT, "
                                    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0, done_date TEXT)")));
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title) VALUES ('user task')")));
        if (existing == Existing::ValidWal)
            QCOMPARE(sql_value(QStringLiteral("PRAGMA journal_mode=WAL")).toString(), QStringLiteral("wal"));
        break;
    case Existing::NotDatabase:
        QVERIFY(write_all(DB_FILE, "my notes, not a database\n"));
        break;
    case Existing::Garbage: {
        // Repeatable bytes without an SQLite header: 7919 % 251 is 138, so the file begins 0, 138,
        // 25, while a real database begins with the text "SQLite format 3". The largest product,
        // 8191 * 7919, is about 65 million and fits an int.
        QByteArray bytes(8192, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        QVERIFY(write_all(DB_FILE, bytes));
        break;
    }
    }
    // The WAL file keeps its present time. A test that compares the time of such a file must set
    // it itself, as the unknown-version test does.
    if (existing != Existing::ValidWal)
        QVERIFY(set_mtime(DB_FILE, USER_TIME));
}

// Names of the files set aside, sorted by name. The pattern is open at its end, so it also finds
// names that carry something after the time stamp.
QStringList replaced_files()
{
    return QDir(APP_DATA_PATH).entryList({ QStringLiteral("database.db.replaced-*") }, QDir::Files, QDir::Name);
}

using test_support::ForeignLock;

// A line a Persian reader reads as a sentence: Persian letters and no Latin ones.
bool is_persian_sentence(const QString& line)
{
    // One Latin letter rejects the line at once; otherwise a single character from U+0600 to
    // U+06FF is enough. Digits, spaces, punctuation and the zero-width non-joiner count for
    // neither side, so an empty line or "123" gives false. A path or an SQLite message in the line
    // would normally make it fail, which is why those stand on lines of their own.
    bool persian = false;
    for (const QChar ch : line) {
        if ((ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')))
            return false;
        persian = persian || (ch.unicode() >= 0x0600 && ch.unicode() <= 0x06FF);
    }
    return persian;
}

// Runs the real program offscreen on the data folder under `appdata`, from `working_folder`, to its end.
bool run_the_program(QProcess* program, const QString& appdata, const QString& working_folder)
{
    // Starts from the test's own environment, so variables such as HOME and the library paths
    // reach the program, and replaces just the two that matter here. These changes go to the child
    // and leave the test process as it was.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), appdata);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(working_folder);
    // VANTOREL_BINARY must be a string literal, since QStringLiteral() accepts nothing else.
    program->start(QStringLiteral(VANTOREL_BINARY), {});
    // False if the program did not start or still runs after 30 seconds. In the second case the
    // caller's QProcess kills it when it is destroyed, so a hanging program does not outlive its
    // test.
    return program->waitForFinished(30000);
}

} // namespace

// Lets the enums travel through the QVariant columns of the data tables. It stands outside the
// anonymous namespace because the macro specialises a template of the global namespace.
Q_DECLARE_METATYPE(Existing)
Q_DECLARE_METATYPE(Seed)

class TestStartup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this after every test function and every data row, so a connection left open is
    // reported at the row that left it and not in a later, unrelated one.
    void cleanup() { QCOMPARE(DbSession::open_connections(), 0); }

    void first_start_creates_the_data_folder_with_its_parents();
    void data_folder_without_appdata_data();
    void data_folder_without_appdata();

    void init_database_data();
    void init_database();
    void each_replaced_file_is_kept();
    void locked_database_is_left_alone();
    void database_left_by_a_crashed_writer_is_kept();
    void data_folder_failure_is_told_in_persian();
    void program_stops_before_any_window_data();
    void program_stops_before_any_window();
    void unknown_version_stops_the_program_untouched_data();
    void unknown_version_stops_the_program_untouched();
    void signal_during_the_upgrade_quits_with_a_backup_data();
    void signal_during_the_upgrade_quits_with_a_backup();
};

// Two parents of the data folder, "deep" and "deep/er", are missing as well as the folder itself,
// so creating a single level would not be enough.
void TestStartup::first_start_creates_the_data_folder_with_its_parents()
{
    TempDataFolder data;
    QVERIFY(data.ok());
    const QString appdata = QDir(data.root()).filePath(QStringLiteral("deep/er/appdata"));
    qputenv("APPDATA", appdata.toUtf8());
    QVERIFY(init_data_locations());

    QCOMPARE(APP_DATA_PATH, QDir(appdata).filePath(QStringLiteral("Vantorel")));
    QVERIFY(QFileInfo(APP_DATA_PATH).isDir());
    QCOMPARE(DB_FILE, QDir(APP_DATA_PATH).filePath(QStringLiteral("database.db")));
    QCOMPARE(BACKUP_FOLDER, QDir(APP_DATA_PATH).filePath(QStringLiteral("backup")));

    // The leading :: is needed: inside this class the plain name means the test slot
    // init_database(), which hides the function under test.
    QVERIFY(::init_database());
    QVERIFY(create_database());
    QVERIFY(QFileInfo(DB_FILE).isFile());
    // BACKUP_FOLDER is so far just a path; neither of the two database steps may create it.
    QVERIFY(!QFileInfo::exists(BACKUP_FOLDER));
}

void TestStartup::data_folder_without_appdata_data()
{
    // Each variable: null for unset; "@" stands for the temporary root.
    QTest::addColumn<QByteArray>("appdata");
    // The rows also fix the order of precedence. The first sets all three variables and expects
    // APPDATA to win, the second leaves out APPDATA and expects XDG_DATA_HOME, and the third falls
    // back to HOME.
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected"); // relative to the temporary root; empty: start-up stops
    QTest::addColumn<QString>("cause"); // the second line of the message when it stops

    // A default-constructed QByteArray is null, which the test reads as "unset". An empty literal
    // would not be null and would set the variable to an empty value.
    const QByteArray none;
    QTest::newRow("APPDATA") << QByteArray("@/appdata") << QByteArray("@/xdg") << QByteArray("@/home")
                             << QStringLiteral("appdata/Vantorel") << QString();
    QTest::newRow("XDG_DATA_HOME") << none << QByteArray("@/xdg") << QByteArray("@/home")
                                   << QStringLiteral("xdg/Vantorel") << QString();
    QTest::newRow("no XDG_DATA_HOME: ~/.local/share")
        << none << none << QByteArray("@/home") << QStringLiteral("home/.local/share/Vantorel") << QString();
    QTest::newRow("relative XDG_DATA_HOME is ignored") << none << QByteArray("relative/xdg") << QByteArray("@/home")
                                                       << QStringLiteral("home/.local/share/Vantorel") << QString();
    // The bytes 0xff and 0xfe occur in no UTF-8 text, and the 0xc3 of the next row opens a
    // two-byte character that never ends. HOME is usable in both rows, yet start-up has to stop: a
    // variable that cannot be read is not passed over for the next one.
    QTest::newRow("APPDATA not valid in the encoding")
        << QByteArray("@/app\xff\xfe") << none << QByteArray("@/home") << QString()
        << QStringLiteral("APPDATA is not valid in the system's encoding");
    QTest::newRow("XDG_DATA_HOME not valid in the encoding")
        << none << QByteArray("@/x\xc3") << QByteArray("@/home") << QString()
        << QStringLiteral("XDG_DATA_HOME is not valid in the system's encoding");
    QTest::newRow("HOME unset") << none << none << none << QString() << QStringLiteral("HOME is not set");
    // The relative XDG_DATA_HOME is ignored, so the search goes on to HOME and the message names
    // HOME as the cause.
    QTest::newRow("HOME unset, relative XDG_DATA_HOME")
        << none << QByteArray("xdg") << none << QString() << QStringLiteral("HOME is not set");
    QTest::newRow("HOME the root") << none << none << QByteArray("/") << QString()
                                   << QStringLiteral("HOME is /, not a home folder");
    QTest::newRow("HOME relative") << none << none << QByteArray("home") << QString()
                                   << QStringLiteral("HOME is home, not a home folder");
}

// Where the data goes follows the platform's rules, or start-up stops saying why; nothing is made in
// the working directory or at the root of the file system.
void TestStartup::data_folder_without_appdata()
{
    QFETCH(QByteArray, appdata);
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    QFETCH(QString, cause);
    TempDataFolder data;
    QVERIFY(data.ok());
    const QByteArray root = QFile::encodeName(data.root());
    const QString working = QDir(data.root()).filePath(QStringLiteral("working"));
    QVERIFY(QDir().mkpath(working));
    // From the next line until the old directory is set again there is no QVERIFY or QCOMPARE. A
    // failed one would return at once and leave the changed directory and environment to the tests
    // that follow.
    const QString old_working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working));
    // The three arrays run in parallel: index 0 is APPDATA, 1 is XDG_DATA_HOME and 2 is HOME. A
    // new variable has to be added to each of them and to the loop bounds.
    const char* names[] = { "APPDATA", "XDG_DATA_HOME", "HOME" };
    const QByteArray values[] = { appdata, xdg, home };
    QByteArray old[3];
    for (int i = 0; i < 3; ++i) {
        old[i] = qgetenv(names[i]);
        if (values[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], QByteArray(values[i]).replace('@', root));
    }

    // The result, its message and the path are copied out now, while the changed environment is in
    // force; the checks follow once everything is restored.
    const Result<void> located = init_data_locations();
    const bool ok = located.ok();
    const QString error = located.error();
    const QString path = APP_DATA_PATH;

    // A variable that was unset before gave a null value and is unset again. Setting it to an
    // empty value instead would be a different state.
    for (int i = 0; i < 3; ++i)
        old[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], old[i]);
    QDir::setCurrent(old_working);

    // Hidden entries are listed too, because a stray folder made from a relative or missing HOME
    // would be named ".local". The next line looks for the same mistake with HOME set to "/".
    QCOMPARE(QDir(working).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/.local/share/Vantorel")));
    if (expected.isEmpty()) {
        QVERIFY(!ok);
        // The message has exactly two lines: a Persian sentence for the user, then the technical
        // cause in English.
        const QStringList lines = error.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(is_persian_sentence(lines.first()), qPrintable(error));
        QCOMPARE(lines.last(), cause);
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(path, QDir(data.root()).filePath(expected));
    QVERIFY(QFileInfo(path).isDir());
}

void TestStartup::init_database_data()
{
    // The columns combine what is at DB_FILE with what seed is at hand. A seed replaces a missing,
    // empty, unreadable or tasks-less file but never a valid one; without a seed, a file that is
    // not a database makes create_database() fail.
    QTest::addColumn<Existing>("existing");
    QTest::addColumn<Seed>("seed");
    QTest::addColumn<bool>("create_ok"); // create_database() after init_database()
    QTest::addColumn<QString>("content"); // "seed", "user", "new" (empty tables) or "untouched"
    QTest::addColumn<bool>("set_aside"); // the earlier file renamed aside, bytes intact

    QTest::newRow("missing, no seed: new tables") << Existing::Nothing << Seed::None << true << "new" << false;
    QTest::newRow("missing, seed copied") << Existing::Nothing << Seed::Current << true << "seed" << false;
    QTest::newRow("missing, old seed migrated") << Existing::Nothing << Seed::OldSchema << true << "seed" << false;
    // Nothing is set aside here: a file of zero bytes holds nothing that could be lost.
    QTest::newRow("zero bytes, seed replaces it") << Existing::Empty << Seed::Current << true << "seed" << false;
    QTest::newRow("zero bytes, no seed: tables created") << Existing::Empty << Seed::None << true << "new" << false;
    // With a seed the file moves aside and the seed takes its place. In the next row, without a
    // seed, the same file stays and gains the missing tables beside its own.
    QTest::newRow("no tasks table, seed replaces it")
        << Existing::NoTasksTable << Seed::Current << true << "seed" << true;
    QTest::newRow("no tasks table, no seed: tables added")
        << Existing::NoTasksTable << Seed::None << true << "new" << false;
    QTest::newRow("valid, seed present: kept") << Existing::Valid << Seed::Current << true << "user" << false;
    QTest::newRow("valid WAL database, seed present: kept")
        << Existing::ValidWal << Seed::Current << true << "user" << false;
    QTest::newRow("text file, no seed: start-up stops")
        << Existing::NotDatabase << Seed::None << false << "untouched" << false;
    QTest::newRow("text file, seed replaces it") << Existing::NotDatabase << Seed::Current << true << "seed" << true;
    QTest::newRow("garbage, no seed: start-up stops")
        << Existing::Garbage << Seed::None << false << "untouched" << false;
    QTest::newRow("garbage, seed replaces it") << Existing::Garbage << Seed::Current << true << "seed" << true;
}

void TestStartup::init_database()
{
    QFETCH(Existing, existing);
    QFETCH(Seed, seed);
    QFETCH(bool, create_ok);
    QFETCH(QString, content);
    QFETCH(bool, set_aside);

    TempDataFolder data;
    QVERIFY(data.ok());
    make_seed(seed);
    make_existing(existing);
    // The helpers return to this point even when one of their checks has failed. Going on would
    // test start-up on a half-built folder and report misleading errors.
    if (QTest::currentTestFailed())
        return;
    // Read before start-up runs, because the later comparisons need the bytes as they were first
    // written.
    const QByteArray seed_bytes = read_all(seed_path());
    const QByteArray before = read_all(DB_FILE);
    const QStringList user_titles
        = existing == Existing::Valid || existing == Existing::ValidWal ? titles(DB_FILE) : QStringList();

    VERIFY_STORE_OK(::init_database());

    if (content == QLatin1String("seed")) {
        // The seed arrives as it is, with its own modification time, before the schema step runs.
        QCOMPARE(read_all(DB_FILE), seed_bytes);
        QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), SEED_TIME);
    } else {
        // Without a seed to copy, init_database() must not write: even a damaged or empty file
        // keeps its bytes until create_database() has its turn.
        QCOMPARE(read_all(DB_FILE), before);
    }

    // The error text is taken in both cases but is judged just when failure is expected.
    const Result<void> made = create_database();
    const QString error = made.error();
    QCOMPARE(made.ok(), create_ok);
    if (!create_ok) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(read_all(DB_FILE), before);
        QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), USER_TIME);
    } else {
        // The old seed has 11 columns and ends at priority, so 12 with done_date last shows that
        // the missing column was added at the end. The current seed and new tables give the same
        // answer.
        QCOMPARE(columns_of(QStringLiteral("tasks")).size(), 12);
        QCOMPARE(columns_of(QStringLiteral("tasks")).last(), QStringLiteral("done_date"));
        QCOMPARE(columns_of(QStringLiteral("followups")).size(), 7);
    }
    if (content == QLatin1String("seed"))
        QCOMPARE(titles(DB_FILE), QStringList { QStringLiteral("seed task") });
    else if (content == QLatin1String("user"))
        QCOMPARE(titles(DB_FILE), user_titles);
    else if (content == QLatin1String("new"))
        QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 0);
    if (existing == Existing::NoTasksTable && content == QLatin1String("new"))
        QCOMPARE(sql_value(QStringLiteral("SELECT body FROM notes")).toString(), QStringLiteral("keep me"));

    const QStringList aside = replaced_files();
    if (!set_aside) {
        QCOMPARE(aside, QStringList());
        return;
    }
    QCOMPARE(aside.size(), 1);
    // An example of a name that fits is database.db.replaced-2022-08-09_10-11-12.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^database\.db\.replaced-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d$)"))
                 .match(aside.first())
                 .hasMatch(),
        qPrintable(aside.first()));
    // Not a backup: a name that ends in ".db" would be counted and rotated away.
    QVERIFY(!aside.first().endsWith(QLatin1String(".db")));
    // Setting aside has to be a plain rename in effect: the file under the new name holds the same
    // bytes, damage included.
    QCOMPARE(read_all(QDir(APP_DATA_PATH).filePath(aside.first())), before);
}

void TestStartup::each_replaced_file_is_kept()
{
    TempDataFolder data;
    QVERIFY(data.ok());
    make_seed(Seed::Current);
    QVERIFY(write_all(DB_FILE, "first damaged file"));
    QVERIFY(::init_database());
    // Overwrites the seed that the first start put in place. The two replacements can fall within
    // the same second, and the time in the name is no finer than that, so the second must not take
    // the name of the first.
    QVERIFY(write_all(DB_FILE, "second damaged file"));
    QVERIFY(::init_database());

    QStringList kept;
    for (const QString& name : replaced_files())
        kept << QString::fromUtf8(read_all(QDir(APP_DATA_PATH).filePath(name)));
    // Sorted by content, because the order of the names need not be the order in which the files
    // were replaced.
    kept.sort();
    QCOMPARE(kept, (QStringList { QStringLiteral("first damaged file"), QStringLiteral("second damaged file") }));
    QCOMPARE(titles(DB_FILE), QStringList { QStringLiteral("seed task") });
}

// Another instance in the middle of a write: start-up must stop and touch nothing, even with a
// seed at hand. (The test waits out the 5-second busy timeout once.)
void TestStartup::locked_database_is_left_alone()
{
    TempDataFolder data;
    QVERIFY(data.ok());
    make_seed(Seed::Current);
    make_existing(Existing::Valid);
    const QByteArray before = read_all(DB_FILE);
    {
        // The inner block limits the lock's life. It has to be gone before titles() queries the
        // file below, or that query would meet the lock as well.
        ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
        QVERIFY(lock.ok());
        const Result<void> seeded = ::init_database();
        QVERIFY(!seeded);
        const QString error = seeded.error();
        QVERIFY2(error.contains(QLatin1String("locked")), qPrintable(error));
        // Told in Persian; the database's own words only on the last, technical line.
        const QStringList lines = error.split(QLatin1Char('\n'));
        QVERIFY2(is_persian_sentence(lines.first()), qPrintable(error));
        // The path has a line to itself, since its Latin letters would spoil the Persian sentence.
        QVERIFY2(lines.contains(QDir::toNativeSeparators(DB_FILE)), qPrintable(error));
        QCOMPARE(lines.last(), QStringLiteral("database is locked"));
    }
    QCOMPARE(read_all(DB_FILE), before);
    QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), USER_TIME);
    QCOMPARE(replaced_files(), QStringList());
    QCOMPARE(titles(DB_FILE), QStringList { QStringLiteral("user task") });
}

// A writer killed in the middle of a transaction leaves a hot journal beside the file. The file is
// still the user's valid database: the next start must roll the journal back and go on, not
// refuse to start and not replace the file.
void TestStartup::database_left_by_a_crashed_writer_is_kept()
{
#if !defined(Q_OS_UNIX)
    QSKIP("needs fork() to kill a writer half way");
#else
    TempDataFolder data;
    QVERIFY(data.ok());
    make_seed(Seed::Current);
    make_existing(Existing::Valid);
    // Worked out before fork(), so the child can go straight to SQLite. The child opens a
    // connection of its own, because an SQLite connection must not be carried across a fork.
    const QByteArray path = QFile::encodeName(DB_FILE);
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.constData(), &db);
        // A tiny page cache spills the changes into the file itself before the commit.
        sqlite3_exec(db,
            "PRAGMA cache_size=2; BEGIN; "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO tasks (title, description) SELECT 'never committed', hex(randomblob(300)) FROM n; "
            "UPDATE tasks SET title = 'never committed' WHERE id = 1;",
            nullptr, nullptr, nullptr);
        // Ends the child without closing the connection or running exit handlers. A normal close
        // would roll the transaction back and remove the journal that the test needs.
        _exit(0);
    }
    QVERIFY(child > 0);
    int status = 0;
    // Waits for the child's end, after which its file locks are gone and the journal no longer
    // changes.
    QCOMPARE(waitpid(child, &status, 0), child);
    // Confirms that the scene is set. The child does not report SQL errors, and without a journal
    // the rest would pass without testing recovery. A missing file has size 0 here.
    QVERIFY(QFileInfo(DB_FILE + QStringLiteral("-journal")).size() > 0);

    VERIFY_STORE_OK(::init_database());
    VERIFY_STORE_OK(create_database());
    QCOMPARE(replaced_files(), QStringList());
    // Rolled back, the file has its single task with the old title: the 2000 inserted rows and the
    // update of row 1 are both undone.
    QCOMPARE(titles(DB_FILE), QStringList { QStringLiteral("user task") });
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
#endif
}

void TestStartup::data_folder_failure_is_told_in_persian()
{
    TempDataFolder data;
    QVERIFY(data.ok());
    // A plain file where a folder is expected: no folder can be created below it, whatever the
    // rights of the user who runs the test.
    const QString file = QDir(data.root()).filePath(QStringLiteral("a-file"));
    QVERIFY(write_all(file, "x"));
    qputenv("APPDATA", file.toUtf8());
    const Result<void> located = init_data_locations();
    QVERIFY(!located);
    const QString error = located.error();
    const QStringList lines = error.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(is_persian_sentence(lines.first()), qPrintable(error));
    QVERIFY2(lines.last().startsWith(QLatin1String("cannot create folder")), qPrintable(error));
}

void TestStartup::program_stops_before_any_window_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("cause"); // part of what standard error says
    QTest::newRow("database is not SQLite, no seed") << "not a database"
                                                     << "database";
    QTest::newRow("data folder cannot be created") << "APPDATA is a file"
                                                   << "cannot create folder";
}

// The real program, offscreen so that no message box waits for an answer: it says why on standard
// error, exits with a failure status and leaves the file as it was.
void TestStartup::program_stops_before_any_window()
{
    QFETCH(QString, damage);
    QFETCH(QString, cause);
    TempDataFolder data;
    QVERIFY(data.ok());
    QString appdata = QDir(data.root()).filePath(QStringLiteral("appdata"));
    if (damage == QLatin1String("not a database")) {
        make_existing(Existing::NotDatabase);
    } else {
        // Here the program gets a file as its APPDATA, while DB_FILE still names the path in the
        // test's own folder, where nothing may appear.
        appdata = QDir(data.root()).filePath(QStringLiteral("a-file"));
        QVERIFY(write_all(appdata, "x"));
    }
    const QByteArray before = read_all(DB_FILE);

    QProcess program;
    QVERIFY(run_the_program(&program, appdata, data.resources()));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // Checked before the exit code, which has a meaning just for a normal exit. Together the two
    // lines tell a deliberate stop from a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.exitCode() != 0);
    QVERIFY2(errors.contains(QLatin1String("cannot start")) && errors.contains(cause), qPrintable(errors));
    QCOMPARE(read_all(DB_FILE), before);
    QCOMPARE(replaced_files(), QStringList());
}

void TestStartup::unknown_version_stops_the_program_untouched_data()
{
    QTest::addColumn<Existing>("existing");
    QTest::addColumn<Seed>("seed");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("says"); // the Persian sentence of the message

    const QString newer = QStringLiteral("این پایگاه داده را نسخهٔ تازه\u200Cتری از برنامه نوشته است");
    QTest::newRow("rollback journal") << Existing::Valid << Seed::None << 9999 << newer;
    QTest::newRow("WAL mode") << Existing::ValidWal << Seed::None << 9999 << newer;
    QTest::newRow("a seed database beside") << Existing::Valid << Seed::Current << 9999 << newer;
    // The nearest unknown version. It follows SCHEMA_VERSION, so the row stays right when the
    // schema moves on, and it catches a comparison that is off by one.
    QTest::newRow("the next version") << Existing::Valid << Seed::None << SCHEMA_VERSION + 1 << newer;
    // No release writes a version below 0: another tool set it.
    const QString none_of_ours
        = QStringLiteral("شمارهٔ نسخهٔ این پایگاه داده را هیچ نسخه\u200Cای از این برنامه نمی\u200Cنویسد");
    QTest::newRow("-1, set by another tool") << Existing::Valid << Seed::None << -1 << none_of_ours;
    QTest::newRow("-1, a seed database beside") << Existing::Valid << Seed::Current << -1 << none_of_ours;
    // SQLite keeps user_version as a signed 32-bit number, so INT_MIN is the lowest value a file
    // can carry.
    QTest::newRow("the lowest number, WAL mode") << Existing::ValidWal << Seed::None << INT_MIN << none_of_ours;
}

// A database of a version this program does not know, a newer release's or one another tool set: the real
// program says so in Persian and stops, and the data folder is as it was, the file's bytes and time
// included: no journal, -wal or -shm, no seed put in place.
void TestStartup::unknown_version_stops_the_program_untouched()
{
    QFETCH(Existing, existing);
    QFETCH(Seed, seed);
    QFETCH(int, version);
    QFETCH(QString, says);
    TempDataFolder data;
    QVERIFY(data.ok());
    make_seed(seed);
    make_existing(existing);
    QVERIFY(sql_exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
    // Setting the version has just changed the file's time, and make_existing() sets none for a
    // WAL file, so the time is set here for all rows. The bytes and the listing are recorded after
    // this last change.
    QVERIFY(set_mtime(DB_FILE, USER_TIME));
    const QByteArray bytes = read_all(DB_FILE);
    const QStringList listing
        = QDir(APP_DATA_PATH).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    QProcess program;
    QVERIFY(run_the_program(&program, qEnvironmentVariable("APPDATA"), data.resources()));
    const QString errors = QString::fromUtf8(program.readAllStandardError());

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.exitCode() != 0);
    // The sentence alone on its line, after the program's name and "cannot start".
    const QString opening = QStringLiteral("vantorel: cannot start: ");
    // Cuts out the text between the opening and the end of that line, so the Latin letters of the
    // opening do not count against the Persian sentence.
    const qsizetype from = errors.indexOf(opening) + opening.size();
    const QString sentence = errors.mid(from, errors.indexOf(QLatin1Char('\n'), from) - from);
    QVERIFY2(sentence.startsWith(says) && is_persian_sentence(sentence), qPrintable(errors));
    // The line break in the pattern requires the technical part to begin a line of its own, with
    // the version as stored, for example "schema version -1".
    QVERIFY2(errors.contains(QStringLiteral("\nschema version %1").arg(version)), qPrintable(errors));
    QVERIFY(read_all(DB_FILE) == bytes);
    QCOMPARE(QFileInfo(DB_FILE).lastModified().toUTC(), USER_TIME);
    // Compares names, hidden ones included, so a file added beside the database is found even when
    // the database itself is unchanged.
    QCOMPARE(
        QDir(APP_DATA_PATH).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), listing);
}

void TestStartup::signal_during_the_upgrade_quits_with_a_backup_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM: the session ends") << int(SIGTERM);
    QTest::newRow("SIGINT: Ctrl+C in the terminal") << int(SIGINT);
    QTest::newRow("SIGHUP: the terminal closes") << int(SIGHUP);
}

// A session that ends while start-up brings an older file up to date: the real program finishes the
// upgrade, opens no window and quits as on any exit, with the backup of the file it leaves. The upgrade
// is held at its first commit by a second instance that is reading; the signal comes while it waits.
void TestStartup::signal_during_the_upgrade_quits_with_a_backup()
{
#if !defined(Q_OS_UNIX)
    QSKIP("sends POSIX signals");
#else
    QFETCH(int, signal_number);
    TempDataFolder data;
    QVERIFY(data.ok());
    // A file from before versions were kept: tasks without done_date, and their follow-ups.
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                                    "task_type TEXT DEFAULT 'سایر', sender TEXT, create_date TEXT, deadline TEXT, "
                                    "next_follow_date TEXT, description TEXT, file_path TEXT, "
                                    "status TEXT DEFAULT 'باز', priority INTEGER DEFAULT 0)")));
    QVERIFY(sql_exec(QStringLiteral("CREATE TABLE followups (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER, "
                                    "follow_date TEXT, person TEXT, result TEXT, next_follow_date TEXT, "
                                    "status TEXT DEFAULT 'باز', FOREIGN KEY(task_id) REFERENCES tasks(id))")));
    // The file's user_version is never set here and so stays at SQLite's default of 0.
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                    "INSERT INTO tasks (title) SELECT 'old task ' || i FROM n")));
    // i % 500 + 1 runs from 1 to 500, so every follow-up points to an existing task and each task
    // gets four: i = 499 gives task 500 and i = 500 gives task 1.
    QVERIFY(
        sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                "INSERT INTO followups (task_id, person) SELECT i % 500 + 1, 'person ' || i FROM n")));
    const QStringList old_titles = titles(DB_FILE);
    const QString journal = DB_FILE + QStringLiteral("-journal");

    QProcess program;
    // run_the_program() waits for the end and so cannot be used here, where the signal must arrive
    // halfway. APPDATA comes along with the test's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(data.resources());
    // As a desktop session starts it, whatever this test's own parent ignores.
    program.setChildProcessModifier([] {
        for (const int number : { SIGTERM, SIGINT, SIGHUP })
            std::signal(number, SIG_DFL);
    });
    {
        // Its read keeps every commit of the program waiting, and its going lets them through.
        ForeignLock reader(DB_FILE, "BEGIN; SELECT count(*) FROM tasks");
        QVERIFY(reader.ok());
        program.start(QStringLiteral(VANTOREL_BINARY), {});
        QVERIFY(program.waitForStarted(10000));
        // The first step's journal: the upgrade has begun, and waits for the reader to commit.
        QDeadlineTimer deadline(30000);
        // The one-millisecond wait is also the pause between two looks. The loop ends when the
        // journal appears, when 30 seconds are over or when the program has ended early; the next
        // line tells the first from the others.
        while (!QFileInfo::exists(journal) && !deadline.hasExpired() && !program.waitForFinished(1)) { }
        QVERIFY2(QFileInfo::exists(journal), program.readAllStandardError().constData());
        // Sent while the reader still holds its lock, so the upgrade cannot have committed yet.
        // The reader goes at the closing brace, soon enough for the waiting commit to get through.
        QCOMPARE(::kill(pid_t(program.processId()), signal_number), 0);
    }
    QVERIFY(program.waitForFinished(60000));

    // A program killed by the signal would be reported as CrashExit, so a normal exit with code 0
    // shows that the signal was handled.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // No journal is left over, so the last transaction was finished rather than cut off.
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(sql_value(QStringLiteral("PRAGMA user_version")).toInt(), SCHEMA_VERSION);
    QCOMPARE(titles(DB_FILE), old_titles);
    // The exit's backup, of the file as the upgrade left it.
    const QStringList backups = QDir(BACKUP_FOLDER).entryList({ QStringLiteral("*.db") }, QDir::Files);
    // Exactly one: the exit makes a backup, and the upgrade adds none of its own to this folder.
    QCOMPARE(backups.size(), 1);
    const QString backup = QDir(BACKUP_FOLDER).filePath(backups.first());
    QCOMPARE(sql_value(QStringLiteral("PRAGMA integrity_check"), {}, backup).toString(), QStringLiteral("ok"));
    // The backup must carry the new version and, below, the new column as well. A copy taken
    // before the upgrade would have version 0 and end at priority.
    QCOMPARE(sql_value(QStringLiteral("PRAGMA user_version"), {}, backup).toInt(), SCHEMA_VERSION);
    QCOMPARE(titles(backup), old_titles);
    QCOMPARE(columns_of(QStringLiteral("tasks"), backup).last(), QStringLiteral("done_date"));
#endif
}

// Runs the tests on a QCoreApplication, so they need no display; the windowed program runs as a
// separate process. The .moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
