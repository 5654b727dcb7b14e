/*
 * Drives the backups window against a real database file and fixture copies in a temporary data
 * folder, and checks the row texts, message boxes, files and open windows that result. Fixtures go
 * in before the window is opened, because the tests expect its list to be filled as soon as it is
 * shown. Checks and operations end later, so helpers wait on the window's signals, while
 * ModalAnswerer answers the boxes and records them for comparison. Expected counts and dates
 * depend on the database that init() makes and on the paired name and date helpers.
 */
#include "app/store/paths.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/backup_fixtures.h"
#include "tests/support/store_support.h"
#include "tests/support/test_support.h"
#include "views/lists/task_page_view.h"
#include "views/windows/all_tasks.h"
#include "views/windows/backups_window.h"
#include "views/windows/task_detail.h"
#include "views/windows/ui_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#if defined(Q_OS_LINUX)
#include <sys/mount.h>
#endif

using namespace test_support;

// QtTest keeps table values as QVariant, so CopyKind has to be a known metatype before addColumn
// and QFETCH can use it. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(test_support::CopyKind)

namespace
{

// Upper limit for one signal wait, in milliseconds. A wait returns as soon as its signal arrives,
// so only a failing test takes the full minute.
constexpr int WAIT_MS = 60000;
// Modification time given to most fixture copies. It lies before the dates in their names, so a
// row that showed file time instead of the stamp would fail its test.
const QDateTime BASE_TIME(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
const QString CHECKING = QStringLiteral("در حال بررسی…");

// Two digits padded with zero: stamped(1) gives database_1403-01-01_10-00-00.db. The fixed hour
// has to stay in step with when(), which builds the row text for the same day.
QString stamped(int day)
{
    return QStringLiteral("database_1403-01-%1_10-00-00.db").arg(day, 2, 10, QLatin1Char('0'));
}

// The way a row shows the stamp of stamped(day): when(1) gives "1403/01/01 10:00:00".
QString when(int day)
{
    return QStringLiteral("1403/01/%1 10:00:00").arg(day, 2, 10, QLatin1Char('0'));
}

QStringList row_texts(const BackupsWindow& window)
{
    QStringList texts;
    for (int i = 0; i < window.backup_list->count(); ++i)
        texts << window.backup_list->item(i)->text();
    return texts;
}

// Returns at once when nothing is pending, since a spy made after the last signal would wait out
// the whole limit. The count is read again after the signal, so a round that ended with copies
// still unchecked counts as failure.
bool wait_for_checks(BackupsWindow& window)
{
    if (window.unchecked() == 0)
        return true;
    QSignalSpy done(&window, &BackupsWindow::checks_finished);
    return done.wait(WAIT_MS) && window.unchecked() == 0;
}

// Presses the button and waits until the operation it starts has ended and its box was answered.
bool run_operation(BackupsWindow& window, QPushButton* button)
{
    // The spy has to exist before the click: an operation that ends inside click() has already
    // emitted its signal, and wait() would then wait for a second one.
    QSignalSpy finished(&window, &BackupsWindow::operation_finished);
    button->click();
    return !finished.isEmpty() || finished.wait(WAIT_MS);
}

// Picks the first row that starts with the given date. QFAIL leaves only this helper, so on a
// missing row the test is marked failed but the caller still runs on.
void select_row_of(BackupsWindow& window, const QString& date_and_time)
{
    for (int i = 0; i < window.backup_list->count(); ++i) {
        if (window.backup_list->item(i)->text().startsWith(date_and_time)) {
            window.backup_list->setCurrentRow(i);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row of ") + date_and_time));
}

// What a restore that is refused or not asked for leaves as it was: the database's bytes and the backup
// folder's names.
struct Untouched {
    // Both members are read when the object is made, so create it after the fixtures are in place
    // and before the window acts.
    QByteArray database = read_all(DB_FILE);
    QStringList names = backup_folder_names();

    bool still() const { return read_all(DB_FILE) == database && backup_folder_names() == names; }
    QString changes() const
    {
        // The three-argument arg() fills all places in one pass, so a file name that itself holds
        // "%2" is not substituted again.
        return QStringLiteral("database %1, backups %2 -> %3")
            .arg(read_all(DB_FILE) == database ? QStringLiteral("unchanged") : QStringLiteral("changed"),
                names.join(QLatin1Char(' ')), backup_folder_names().join(QLatin1Char(' ')));
    }
};

} // namespace

// QtTest runs the private slots, and calls a slot ending in _data first to fill the table for the
// test of the same name. init() and cleanup() surround each table row, so rows don't share files.
class TestBackupsWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void structure();
    void lists_at_once_then_fills_in_each_check();
    void empty_folder_says_so();
    void restore_replaces_the_data_and_closes_other_windows_data();
    void restore_replaces_the_data_and_closes_other_windows();
    void unsound_copy_is_refused_with_a_message_data();
    void unsound_copy_is_refused_with_a_message();
    void answering_no_changes_nothing();
    void lock_held_elsewhere_gives_the_usual_error();
    void back_up_now_adds_a_copy();
    void each_copy_says_whether_it_can_be_restored_data();
    void each_copy_says_whether_it_can_be_restored();
    void back_up_now_on_a_full_disk_says_so();

private:
    // Handed to begin_window_test() before a test and to end_window_test() after it.
    std::unique_ptr<TempDataFolder> data;
};

void TestBackupsWindow::initTestCase()
{
    start_up_like_the_program();
}

// The five tasks are the mark of the current data: a row ending in "5 کار" after a backup or
// restore is the copy taken of this database. A failure here keeps the test function from running.
void TestBackupsWindow::init()
{
    QVERIFY(begin_window_test(data));
    QVERIFY(make_database_file(DB_FILE, QStringLiteral("current"), 5));
    QVERIFY(set_mtime(DB_FILE, BASE_TIME.addDays(30)));
}

void TestBackupsWindow::cleanup()
{
    end_window_test(data);
}

void TestBackupsWindow::structure()
{
    BackupsWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("پشتیبان\u200cها"));
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.parentWidget(), nullptr);
    QCOMPARE(window.restore_button->text(), QStringLiteral("\u267B\uFE0F بازگردانی این نسخه"));
    QCOMPARE(window.backup_now_button->text(), QStringLiteral("\U0001F4E6 پشتیبان\u200cگیری اکنون"));
    // Plain text keeps Qt from guessing at rich text, so characters that look like markup are
    // shown as they are.
    QCOMPARE(window.heading->textFormat(), Qt::PlainText);
    QCOMPARE(window.status_label->textFormat(), Qt::PlainText);
}

void TestBackupsWindow::lists_at_once_then_fills_in_each_check()
{
    make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME, QStringLiteral("copy"), 3);
    // Nine days newer on disk than the other stamped copies, yet expected below days 4 to 6: the
    // order follows the date in the name, not the file time.
    make_backup_copy(stamped(2), CopyKind::Truncated, BASE_TIME.addDays(9));
    // notes.db has no stamp in its name, so its row takes the file's modification time. Noon on
    // day 3 places it between the stamps of day 2 and day 4.
    const QDateTime day_three(JalaliDate::from_ymd(1403, 1, 3).to_gregorian(), QTime(12, 0));
    make_backup_copy(QStringLiteral("notes.db"), CopyKind::Text, day_three);
    make_backup_copy(stamped(4), CopyKind::Empty, BASE_TIME);
    make_backup_copy(stamped(5), CopyKind::Wal, BASE_TIME, QStringLiteral("wal"), 2);
    make_backup_copy(stamped(6), CopyKind::OlderSchema, BASE_TIME, QStringLiteral("old"), 4);
    // A directory must not be taken for a copy, even with the .db ending: the count below stays at
    // 6.
    QVERIFY(QDir(BACKUP_FOLDER).mkdir(QStringLiteral("folder.db")));

    BackupsWindow window;
    window.show();
    // Listed before any copy was opened: every row waits for its check.
    QStringList rows = row_texts(window);
    QCOMPARE(rows.size(), 6);
    for (const QString& row : rows)
        QVERIFY2(row.endsWith(CHECKING), qPrintable(row));

    QVERIFY(wait_for_checks(window));
    rows = row_texts(window);
    const QString dot = QStringLiteral("  ·  ");
    QCOMPARE(rows.size(), 6);
    // Newest first, so rows[0] is day 6 and rows[5] is day 1. An older schema and WAL mode both
    // count as sound, and the number of tasks is shown only for sound copies here.
    QVERIFY2(rows[0].startsWith(when(6)) && rows[0].endsWith(QStringLiteral("سالم") + dot + QStringLiteral("4 کار")),
        qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(when(5)) && rows[1].endsWith(QStringLiteral("سالم") + dot + QStringLiteral("2 کار")),
        qPrintable(rows[1]));
    QVERIFY2(rows[2].startsWith(when(4)) && rows[2].endsWith(QStringLiteral("پشتیبان این برنامه نیست")),
        qPrintable(rows[2]));
    QVERIFY2(rows[3].startsWith(QStringLiteral("1403/01/03 12:00:00 (notes.db)"))
            && rows[3].endsWith(QStringLiteral("پشتیبان این برنامه نیست")),
        qPrintable(rows[3]));
    QVERIFY2(rows[4].startsWith(when(2)) && rows[4].endsWith(QStringLiteral("آسیب\u200cدیده")), qPrintable(rows[4]));
    QVERIFY2(rows[5].startsWith(when(1)) && rows[5].endsWith(QStringLiteral("سالم") + dot + QStringLiteral("3 کار")),
        qPrintable(rows[5]));
    QVERIFY2(rows[3].contains(QStringLiteral("23 بایت")), qPrintable(rows[3]));
    // The three that can't be restored are the truncated day 2, the text file notes.db and the
    // empty day 4.
    QCOMPARE(window.status_label->text(), QStringLiteral("6 نسخهٔ پشتیبان، 3 نسخه قابل بازگردانی نیست"));
    window.close();
}

void TestBackupsWindow::empty_folder_says_so()
{
    BackupsWindow window;
    window.show();
    QCOMPARE(window.backup_list->count(), 0);
    QCOMPARE(window.status_label->text(), QStringLiteral("هنوز نسخهٔ پشتیبانی گرفته نشده است."));
    ModalAnswerer answerer;
    // The box is modal and is answered inside click(), so the record can be read on the next line.
    // A single box means that no confirmation was asked without a selected row.
    window.restore_button->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].text, QStringLiteral("ابتدا یک نسخه را انتخاب کنید"));
    window.close();
}

// All three kinds must give the same result, so the test compares against one list of titles
// whatever schema or journal mode the copy has.
void TestBackupsWindow::restore_replaces_the_data_and_closes_other_windows_data()
{
    QTest::addColumn<CopyKind>("kind");
    QTest::newRow("sound") << CopyKind::Sound;
    QTest::newRow("older schema") << CopyKind::OlderSchema;
    QTest::newRow("WAL mode") << CopyKind::Wal;
}

void TestBackupsWindow::restore_replaces_the_data_and_closes_other_windows()
{
    QFETCH(CopyKind, kind);
    make_backup_copy(stamped(1), kind, BASE_TIME, QStringLiteral("restored"), 3);
    // A second sound copy with another title and task count, so that restoring the wrong row shows
    // up in the titles read back.
    make_backup_copy(stamped(2), CopyKind::Sound, BASE_TIME, QStringLiteral("other"), 1);

    MainPage page;
    page.show();
    page.open_all_tasks();
    QVERIFY(page.all_tasks_window);
    // Opens a detail window below the all-tasks window, so that the restore has a nested window to
    // close as well as those the page holds.
    page.all_tasks_window->detail_window.replace(std::make_unique<TaskDetail>(1))->show();
    page.open_task_form();
    page.backups_button->click();
    BackupsWindow* window = page.backups_window.get();
    QVERIFY(window && window->isVisible());
    QVERIFY(wait_for_checks(*window));
    const int rows_before = window->backup_list->count();
    select_row_of(*window, when(1));

    ModalAnswerer answerer;
    // Answers are used in order: Yes to the confirmation, then Ok to the box that reports the
    // result.
    answerer.queue({ QMessageBox::Yes, QMessageBox::Ok });
    QVERIFY(run_operation(*window, window->restore_button));

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("تأیید بازگردانی"));
    QVERIFY2(answerer.seen[0].text.contains(when(1)), qPrintable(answerer.seen[0].text));
    QVERIFY(answerer.seen[0].text.contains(QStringLiteral("پیش از آن، از اطلاعات کنونی یک نسخهٔ پشتیبان گرفته")));
    QVERIFY(answerer.seen[0].text.contains(QStringLiteral("پنجره\u200cهای باز دیگر بسته می\u200cشوند")));
    QCOMPARE(answerer.seen[1].title, QStringLiteral("بازگردانی انجام شد"));
    QVERIFY(answerer.seen[1].text.contains(when(1)));

    QCOMPARE(titles_in(DB_FILE), (QStringList { "restored 1", "restored 2", "restored 3" }));
    // Only the main page and the backups window may stay open. The all-tasks window, the task
    // detail and the task form showed data that has been replaced.
    QCOMPARE(visible_top_levels().size(), 2);
    QVERIFY(visible_top_levels().contains(&page));
    QVERIFY(visible_top_levels().contains(window));
    QVERIFY(!page.all_tasks_window && !page.task_form);
    // The data before the restore is listed as the newest copy.
    QVERIFY(wait_for_checks(*window));
    // Two copies before, three after: the restore saves the current data first. Its five tasks
    // tell that copy from the fixtures, which hold three and one.
    QCOMPARE(window->backup_list->count(), rows_before + 1);
    QVERIFY2(window->backup_list->item(0)->text().endsWith(QStringLiteral("5 کار")),
        qPrintable(window->backup_list->item(0)->text()));
    // Windows opened now work on the restored data.
    page.open_all_tasks();
    QVERIFY(page.all_tasks_window);
    QCOMPARE(page.all_tasks_window->task_list->model()->rowCount(), 3);
    page.all_tasks_window.release();
    page.backups_window.release();
    page.close();
}

// Messages here leave out the closing line that the test appends to each of them, the one saying
// the current data is untouched.
void TestBackupsWindow::unsound_copy_is_refused_with_a_message_data()
{
    QTest::addColumn<CopyKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << CopyKind::Truncated << QStringLiteral("این نسخه آسیب دیده است و بازگردانی نشد.");
    QTest::newRow("text named .db") << CopyKind::Text
                                    << QStringLiteral("این پرونده نسخهٔ پشتیبان این برنامه نیست و بازگردانی نشد.");
    QTest::newRow("empty") << CopyKind::Empty
                           << QStringLiteral("این پرونده نسخهٔ پشتیبان این برنامه نیست و بازگردانی نشد.");
    // A copy can be a sound database and still lack columns the program reads. The message has to
    // name all nine missing ones, in this order.
    QTest::newRow("tasks of id and title only")
        << CopyKind::TitleOnly
        << QStringLiteral("این نسخه ستون\u200cهایی را که برنامه می\u200cخواند ندارد و بازگردانی نشد.\n"
                          "ستون\u200cهای ناموجود: tasks.task_type، tasks.sender، tasks.create_date، tasks.deadline، "
                          "tasks.next_follow_date، tasks.description، tasks.file_path، tasks.status، tasks.priority");
    QTest::newRow("written by a newer release")
        << CopyKind::Newer
        << QStringLiteral("این پشتیبان را نسخهٔ تازه\u200cتری از برنامه نوشته است و برنامهٔ کنونی "
                          "نمی\u200cتواند آن را بازگرداند. برنامه را به\u200cروز کنید.");
}

void TestBackupsWindow::unsound_copy_is_refused_with_a_message()
{
    QFETCH(CopyKind, kind);
    QFETCH(QString, message);
    make_backup_copy(stamped(1), kind, BASE_TIME);
    const Untouched before;

    BackupsWindow window;
    window.show();
    QVERIFY(wait_for_checks(window));
    window.backup_list->setCurrentRow(0);
    // Yes is ready for a confirmation, but the single recorded box has to be the error: the copy
    // is refused before the user is asked.
    ModalAnswerer answerer(QMessageBox::Yes);
    window.restore_button->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("خطا"));
    QCOMPARE(answerer.seen[0].text, message + QStringLiteral("\nاطلاعات کنونی دست نخورده است."));
    QVERIFY2(before.still(), qPrintable(before.changes()));
    window.close();
}

void TestBackupsWindow::answering_no_changes_nothing()
{
    make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME);
    const Untouched before;

    BackupsWindow window;
    window.show();
    window.backup_list->setCurrentRow(0);
    ModalAnswerer answerer(QMessageBox::No);
    window.restore_button->click();

    QCOMPARE(answerer.seen.size(), 1);
    // Checked straight after the click without waiting, so a restore started despite the No would
    // show here as well as in the files.
    QVERIFY(!window.working());
    QVERIFY2(before.still(), qPrintable(before.changes()));
    window.close();
}

// Another instance is writing and keeps its lock past the usual wait: the usual error box, nothing changed.
void TestBackupsWindow::lock_held_elsewhere_gives_the_usual_error()
{
    make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME);
    const Untouched before;

    BackupsWindow window;
    window.show();
    window.backup_list->setCurrentRow(0);
    ModalAnswerer answerer;
    answerer.queue({ QMessageBox::Yes, QMessageBox::Ok });
    {
        // BEGIN IMMEDIATE takes SQLite's write lock, so other connections can still read but not
        // write. The block keeps the lock until the operation has ended and releases it before the
        // files are compared.
        ForeignLock lock(DB_FILE, "BEGIN IMMEDIATE");
        QVERIFY(lock.ok());
        QVERIFY(run_operation(window, window.restore_button));
    }
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, QStringLiteral("خطا"));
    QVERIFY2(answerer.seen[1].text.startsWith(QStringLiteral("خطا در دسترسی به پایگاه داده")),
        qPrintable(answerer.seen[1].text));
    QVERIFY2(before.still(), qPrintable(before.changes()));
    // The button has to be usable again after the failure, so the user can retry once the other
    // writer is done.
    QVERIFY(window.restore_button->isEnabled());
    window.close();
}

void TestBackupsWindow::back_up_now_adds_a_copy()
{
    make_backup_copy(stamped(1), CopyKind::Sound, BASE_TIME);
    BackupsWindow window;
    window.show();
    QVERIFY(wait_for_checks(window));
    QCOMPARE(window.backup_list->count(), 1);

    ModalAnswerer answerer;
    // One answered box is expected, the report at the end: taking a backup replaces nothing and
    // needs no confirmation.
    QVERIFY(run_operation(window, window.backup_now_button));

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("پشتیبان\u200cگیری انجام شد"));
    // The new copy is checked like any other, and its row ends in the task count only after that.
    QVERIFY(wait_for_checks(window));
    QCOMPARE(window.backup_list->count(), 2);
    QVERIFY2(window.backup_list->item(0)->text().endsWith(QStringLiteral("5 کار")),
        qPrintable(window.backup_list->item(0)->text()));
    window.close();
}

// The verdict is compared with the end of the row and the status with the whole label. The label
// names unusable copies only when there are some, so the sound WAL row expects just the total.
void TestBackupsWindow::each_copy_says_whether_it_can_be_restored_data()
{
    QTest::addColumn<CopyKind>("kind");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("status");
    QTest::newRow("tasks of id and title only")
        << CopyKind::TitleOnly << QStringLiteral("ناقص، برای این برنامه قابل استفاده نیست")
        << QStringLiteral("1 نسخهٔ پشتیبان، 1 نسخه قابل بازگردانی نیست");
    QTest::newRow("follow-ups without person and result")
        << CopyKind::FollowupsLacking << QStringLiteral("ناقص، برای این برنامه قابل استفاده نیست")
        << QStringLiteral("1 نسخهٔ پشتیبان، 1 نسخه قابل بازگردانی نیست");
    QTest::newRow("written by a newer release")
        << CopyKind::Newer << QStringLiteral("از نسخهٔ تازه\u200cتری از برنامه، بازگردانی\u200cشدنی نیست")
        << QStringLiteral("1 نسخهٔ پشتیبان، 1 نسخه قابل بازگردانی نیست");
    // Two tasks in the file and three more committed in the -wal beside it: all five count.
    QTest::newRow("WAL mode, commits in its -wal")
        << CopyKind::WalBeside << QStringLiteral("سالم  ·  5 کار") << QStringLiteral("1 نسخهٔ پشتیبان");
}

void TestBackupsWindow::each_copy_says_whether_it_can_be_restored()
{
    QFETCH(CopyKind, kind);
    QFETCH(QString, verdict);
    QFETCH(QString, status);
    QVERIFY(!make_backup_copy(stamped(1), kind, BASE_TIME, QStringLiteral("copy"), 5).isEmpty());

    BackupsWindow window;
    window.show();
    QVERIFY(wait_for_checks(window));
    // For the WAL row this also shows that the -wal file beside the copy is not listed as a copy
    // of its own.
    QCOMPARE(window.backup_list->count(), 1);
    const QString row = window.backup_list->item(0)->text();
    QVERIFY2(row.startsWith(when(1)) && row.endsWith(verdict), qPrintable(row));
    QCOMPARE(window.status_label->text(), status);
    window.close();
}

// The backup folder lies on a disk with less room than the database needs.
void TestBackupsWindow::back_up_now_on_a_full_disk_says_so()
{
#if !defined(Q_OS_LINUX)
    QSKIP("a small tmpfs needs Linux");
#else
    // A hundred descriptions of 3000 characters make the database larger than 300,000 bytes, far
    // over the 65,536 that the small disk holds, so the copy can't fit.
    QVERIFY(
        sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                                "INSERT INTO tasks (title, description) SELECT 'کار ' || i, printf('%.*c', 3000, 'x') "
                                "FROM n")));
    // The folder has to exist before it can serve as a mount point.
    QVERIFY(QDir().mkpath(BACKUP_FOLDER));
    const QByteArray folder = QFile::encodeName(BACKUP_FOLDER);
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("mounting a 64 KiB tmpfs was refused: a really full disk needs root");
    // Unmounts on every way out, including the early return of a failed QVERIFY or QCOMPARE;
    // otherwise the mount would still cover the folder during cleanup. Declared before the window,
    // it is destroyed after it, and MNT_DETACH works even while files there are open.
    struct Unmount {
        QByteArray dir;
        ~Unmount() { ::umount2(dir.constData(), MNT_DETACH); }
    } unmount { folder };
    const QByteArray database = read_all(DB_FILE);

    BackupsWindow window;
    window.show();
    ModalAnswerer answerer;
    QVERIFY(run_operation(window, window.backup_now_button));

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("خطا"));
    QCOMPARE(answerer.seen[0].text,
        QStringLiteral("پشتیبان گرفته نشد.\nدیسکی که پوشهٔ پشتیبان\u200cها روی آن است پر است. "
                       "جایی روی آن باز کنید و دوباره امتحان کنید."));
    // Read while the small disk is still mounted: a copy cut short by the full disk must not stay
    // behind as a file.
    QCOMPARE(backup_folder_names(), QStringList());
    QCOMPARE(read_all(DB_FILE), database);
    window.close();
#endif
}

// Supplies main() with the application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBackupsWindow)
#include "tst_backups_window.moc"
