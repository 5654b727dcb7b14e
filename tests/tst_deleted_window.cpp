// The deleted tasks' window, the undo line of the all-tasks browser and the day agenda, and how the open
// windows follow what is written elsewhere.

#include "app/store/changes.h"
#include "app/store/deleted_tasks.h"
#include "app/store/paths.h"
#include "app/store/repeats.h"
#include "app/store/tasks.h"
#include "forms/dialogs/messages.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/lists/deleted_page_model.h"
#include "views/lists/task_page_view.h"
#include "views/lists/undo_line.h"
#include "views/windows/agenda_window.h"
#include "views/windows/all_tasks.h"
#include "views/windows/deleted_window.h"
#include "views/windows/task_detail.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using test_support::insert_task;
using test_support::ModalAnswerer;
using test_support::SeenModal;
using test_support::sql_exec;
using test_support::sql_rows;
using test_support::sql_value;

namespace
{

// Boxes are compared as "title|text", so these two titles are joined in front of the text wherever
// a warning or a question is expected.
const QString ERROR_TITLE = QStringLiteral("خطا");
const QString CONFIRM_TITLE = QStringLiteral("تأیید");

// Flattens the boxes into "title|text" lines in the order they were seen. One comparison then
// checks their number, order and wording, and an empty list proves that no box came up.
QStringList texts_of(const QList<SeenModal>& seen)
{
    QStringList texts;
    for (const SeenModal& box : seen)
        texts << box.title + QLatin1Char('|') + box.text;
    return texts;
}

// Every column of the task and its follow-ups as the file holds them.
QStringList stored(qint64 id)
{
    // quote() writes each value as an SQL literal, so NULL, '' and x'00' stay distinct. It also
    // keeps one NULL from turning the whole `||` chain into NULL. The first line is the task and
    // the follow-ups come after it; an id with neither gives an empty list, which is how a test
    // sees that a task is gone.
    QStringList rows;
    for (const QVariantList& row :
        sql_rows(
            QStringLiteral(
                "SELECT quote(id) || quote(title) || quote(task_type) || quote(sender) || quote(create_date) || "
                "quote(deadline) || quote(next_follow_date) || quote(description) || quote(file_path) || quote(status) "
                "|| quote(priority) || quote(done_date) FROM tasks WHERE id = ?"),
            { id }))
        rows << row.value(0).toString();
    // Ordered by id, so that comparing a list taken before with one taken after does not depend on
    // the order SQLite happens to return.
    for (const QVariantList& row : sql_rows(QStringLiteral("SELECT quote(id) || quote(task_id) || quote(follow_date) "
                                                           "|| quote(person) || quote(result) || "
                                                           "quote(next_follow_date) || quote(status) FROM followups "
                                                           "WHERE task_id = ? ORDER BY id"),
             { id }))
        rows << row.value(0).toString();
    return rows;
}

// An index outside the model yields an invalid value, which reads here as an empty string. Check
// the row count as well when an empty cell is the expected result.
QString cell(const QAbstractItemModel* model, int row, int column, int role = Qt::DisplayRole)
{
    return model->index(row, column).data(role).toString();
}

// A box that was shown leaves no window active offscreen: the window's keys work once it is again.
bool activate(QWidget* window)
{
    // Asking for activation is not enough: the window becomes active through the event loop, so
    // the result tells whether that happened within QTest's default wait.
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// Runs the event loop until the window is no longer loading, for 30 seconds at most. It returns at
// once when nothing is loading yet, so after a click wait for writes_landed() first; otherwise the
// list may be checked before its reload has begun.
bool shown_settled(DeletedWindow* window)
{
    return QTest::qWaitFor([window] { return !window->loading(); }, 30000);
}

// The same wait for the browser, whose list is filled by a search. It too returns at once if no
// search is running at the time of the call.
bool browser_settled(const AllTasks* window)
{
    return QTest::qWaitFor([window] { return !window->searching(); }, 30000);
}

// Finds a task by the id kept under Qt::UserRole in column 0, since row numbers move as the list
// is read again. A task not in the list gives an invalid index, which the tests poll with
// isValid().
QModelIndex browser_row(const AllTasks* window, qint64 id)
{
    const QAbstractItemModel* model = window->task_list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data(Qt::UserRole).toLongLong() == id)
            return model->index(i, 0);
    }
    return {};
}

} // namespace

// Each test starts from its own data folder and opens the windows it needs into the members below.
// Because the windows are members and not locals, cleanup() destroys them even when a failed check
// leaves a test early. The usual path is to prepare rows, open a window, click, wait for the
// write, wait for the window to settle, and then compare both the window and the database.
class TestDeletedWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the first test, while init() and cleanup() surround every
    // test and every data row.
    void initTestCase() { test_support::start_up_like_the_program(); }
    void init() { QVERIFY(test_support::begin_window_test(data)); }
    void cleanup()
    {
        // The windows go before the data folder is handed to end_window_test(), so that none of
        // them is still open on a database whose test is over.
        deleted.reset();
        browser.reset();
        agenda.reset();
        test_support::end_window_test(data);
    }

    void window_as_built();
    void rows_newest_first();
    void rows_wait_for_another_instance_lock();
    void restore_puts_the_task_back_without_asking();
    void restore_under_a_taken_id_says_so();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it: the first
    // fills the table, and the second runs once for each row.
    void purge_one_data();
    void purge_one();
    void empty_all_data();
    void empty_all();
    void nothing_selected_warns_data();
    void nothing_selected_warns();
    void browser_opens_the_window();
    void browser_undo_data();
    void browser_undo();
    void undo_line_goes_with_the_window();
    void ctrl_z_in_the_search_field();
    void agenda_undoes_a_done_from_its_detail_window();
    void undo_of_a_repeat_data();
    void undo_of_a_repeat();
    void windows_follow_another_programs_writes();

private:
    // Kept out of the slots section, because Qt Test would run a private slot without arguments as
    // a test of its own.
    void open_deleted();
    void open_browser();

    // Members are destroyed in reverse order, so with the folder declared first the windows are
    // gone before it.
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<DeletedWindow> deleted;
    std::unique_ptr<AllTasks> browser;
    std::unique_ptr<AgendaWindow> agenda;
};

// Builds the window without showing it and waits until its list has been read. Tests that press
// keys call show() themselves. Rows deleted before this call are in the list when it returns.
void TestDeletedWindow::open_deleted()
{
    deleted = std::make_unique<DeletedWindow>();
    QVERIFY(shown_settled(deleted.get()));
}

// Unlike the deleted tasks' window, the browser is shown here, since several tests ask whether its
// undo line is visible, and a child of a hidden window never is.
void TestDeletedWindow::open_browser()
{
    // loaded() is checked straight after the constructor, before the wait, so a failed first read
    // is told apart from a slow search.
    browser = std::make_unique<AllTasks>();
    QVERIFY(browser->loaded());
    browser->show();
    QVERIFY(browser_settled(browser.get()));
}

void TestDeletedWindow::window_as_built()
{
    // No task has been deleted in this fresh folder, so the count label must show its sentence for
    // an empty list and not a zero.
    open_deleted();
    QCOMPARE(deleted->windowTitle(), QStringLiteral("کارهای حذف\u200Cشده"));
    QCOMPARE(deleted->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(deleted->heading->text(), QStringLiteral("\U0001F5C3 کارهای حذف\u200Cشده"));
    QCOMPARE(deleted->count_label->text(), QStringLiteral("کار حذف\u200Cشده\u200Cای نیست."));
    // Plain text format keeps Qt from guessing whether the label holds markup.
    QCOMPARE(deleted->count_label->textFormat(), Qt::PlainText);
    QCOMPARE(deleted->restore_button->text(), QStringLiteral("\u21A9\uFE0F بازگردانی"));
    QCOMPARE(deleted->purge_button->text(), QStringLiteral("\u274C حذف همیشگی"));
    QCOMPARE(deleted->empty_button->text(), QStringLiteral("\U0001F9F9 خالی کردن"));
    // What a screen reader says is what the eye reads, the pictures aside.
    const QList<std::pair<QWidget*, QString>> names = {
        { deleted->heading, QStringLiteral("کارهای حذف\u200Cشده") },
        { deleted->count_label, QStringLiteral("کار حذف\u200Cشده\u200Cای نیست.") },
        { deleted->deleted_list, QStringLiteral("فهرست کارهای حذف\u200Cشده") },
        { deleted->restore_button, QStringLiteral("بازگردانی") },
        { deleted->purge_button, QStringLiteral("حذف همیشگی") },
        { deleted->empty_button, QStringLiteral("خالی کردن") },
    };
    // Each visible text that starts with a picture, such as the heading, must be heard without it.
    // The list has no text of its own and so needs a name given to it.
    for (const auto& [widget, name] : names)
        QCOMPARE(test_support::heard_name(widget), name);
    const QAbstractItemModel* model = deleted->deleted_list->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
        (QStringList {
            QStringLiteral("عنوان"), QStringLiteral("نوع"), QStringLiteral("شخص"), QStringLiteral("زمان حذف") }));
    // No column is sized by reading its rows.
    for (int c = 0; c < model->columnCount(); ++c)
        QVERIFY(deleted->deleted_list->header()->sectionResizeMode(c) != QHeaderView::ResizeToContents);
    // With uniform row heights the tree view measures the first row and takes the others to be as
    // tall, so a long list is laid out without asking for every row.
    QVERIFY(deleted->deleted_list->uniformRowHeights());
}

// The most recently deleted first, whatever the stamps say; each row its title, type, person and stamp,
// as plain text, heard as it reads.
void TestDeletedWindow::rows_newest_first()
{
    // The stamps disagree with the order of deletion on purpose. The third task is deleted last
    // but carries the earliest stamp, 1405/01/04; sorting by stamp would put the second one,
    // 1405/01/06, on top instead.
    const struct {
        const char* title;
        const char* type;
        const char* person;
        const char* stamp;
    } tasks[] = {
        { "<b>اول</b>", "نامه", "علی", "1405/01/05 10:00:00" },
        { "دوم\nسطر دوم", "تماس", "", "1405/01/06 09:00:00" },
        { "سوم", "جلسه", "مریم & <i>رضا</i>", "1405/01/04 08:00:00" },
    };
    // Inserted and deleted in the order of the array, which makes the last entry the most recent
    // deletion.
    for (const auto& task : tasks) {
        const qint64 id = insert_task({ { QStringLiteral("title"), QString::fromUtf8(task.title) },
            { QStringLiteral("task_type"), QString::fromUtf8(task.type) },
            { QStringLiteral("sender"), QString::fromUtf8(task.person) } });
        VERIFY_STORE_OK(delete_task(id, QString::fromLatin1(task.stamp)));
    }
    open_deleted();
    deleted->show();
    const QAbstractItemModel* model = deleted->deleted_list->model();
    // The tester checks the model's indexes, parents and signals for as long as it lives, and in
    // this mode reports a broken rule as a failure of this test.
    QAbstractItemModelTester tester(
        deleted->deleted_list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 3);
    // The array above in reverse. A title with a line break shows its first line and an ellipsis,
    // so "دوم\nسطر دوم" becomes "دوم …"; tags and the ampersand stay as typed, and a missing
    // person is an empty cell.
    const QStringList expected[] = {
        { QStringLiteral("سوم"), QStringLiteral("جلسه"), QStringLiteral("مریم & <i>رضا</i>"),
            QStringLiteral("1405/01/04 08:00:00") },
        { QStringLiteral("دوم \u2026"), QStringLiteral("تماس"), QString(), QStringLiteral("1405/01/06 09:00:00") },
        { QStringLiteral("<b>اول</b>"), QStringLiteral("نامه"), QStringLiteral("علی"),
            QStringLiteral("1405/01/05 10:00:00") },
    };
    // What is shown and what a screen reader gets are compared cell by cell, so a column whose two
    // texts drift apart fails at its own position.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(cell(model, r, c), expected[r][c]);
            QCOMPARE(cell(model, r, c, Qt::AccessibleTextRole), expected[r][c]);
        }
    }
    QCOMPARE(deleted->count_label->text(), QStringLiteral("3 کار حذف\u200Cشده"));
    QCOMPARE(test_support::heard_name(deleted->count_label), QStringLiteral("3 کار حذف\u200Cشده"));
}

// While another instance holds the database, a page is not waited for: its rows say they are being
// read, and show once the lock is gone. No row is ever shown as a tool tip, which could take markup.
void TestDeletedWindow::rows_wait_for_another_instance_lock()
{
    VERIFY_STORE_OK(delete_task(insert_task({ { QStringLiteral("title"), QStringLiteral("<b>locked out</b>") } })));
    open_deleted();
    // The cast gives access to deletions() and set_deletions(). It holds only while the list uses
    // DeletedPageModel directly; a proxy model in between would make it invalid.
    auto* model = static_cast<DeletedPageModel*>(deleted->deleted_list->model());
    // Read once without the lock, to show that the row can be read and that the pending text
    // further down comes from the lock alone.
    QCOMPARE(cell(model, 0, DeletedPageModel::TITLE), QStringLiteral("<b>locked out</b>"));
    QVERIFY(!model->index(0, DeletedPageModel::TITLE).data(Qt::ToolTipRole).isValid());
    // A second connection takes SQLite's exclusive lock, as another running instance would.
    // Nothing below means much unless the lock was obtained, hence the check.
    test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
    QVERIFY(lock.ok());
    // Handing the model its own ids again makes it give up the row it has already read. Without
    // that the title would still be shown from the earlier read, lock or no lock.
    std::vector<qint64> same = model->deletions();
    model->set_deletions(std::move(same));
    QCOMPARE(cell(model, 0, DeletedPageModel::TITLE), DeletedPageModel::PENDING_TEXT);
    // The lock must be released after the pending text was seen and before the wait, or the title
    // could never arrive.
    QVERIFY(lock.finish("COMMIT"));
    // The cell is asked again at each turn of the wait, and the event loop runs in between so that
    // the finished read can reach the model.
    QVERIFY(QTest::qWaitFor(
        [model] { return cell(model, 0, DeletedPageModel::TITLE) == QStringLiteral("<b>locked out</b>"); }, 30000));
}

void TestDeletedWindow::restore_puts_the_task_back_without_asking()
{
    // Values that are easily lost on the way to the deleted tasks and back: a priority of 4, a
    // done date that is NULL, and a follow-up whose result is a BLOB.
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("برگشتنی") },
        { QStringLiteral("priority"), 4 }, { QStringLiteral("done_date"), QVariant() } });
    QVERIFY(
        sql_exec(QStringLiteral("INSERT INTO followups (task_id, person, result) VALUES (?, 'علی', x'00ff')"), { id }));
    const qint64 other = insert_task({ { QStringLiteral("title"), QStringLiteral("ماندنی") } });
    // Taken before the delete, so the comparison at the end covers the id, the columns and the
    // follow-up together.
    const QStringList before = stored(id);
    VERIFY_STORE_OK(delete_task(id));
    VERIFY_STORE_OK(delete_task(other));
    open_deleted();
    // The newest deletion is on top: "other" was deleted second and is row 0, which leaves the
    // task to restore at row 1.
    deleted->deleted_list->setCurrentIndex(deleted->deleted_list->model()->index(1, 0));
    // Ready to answer a box although none is expected. An unexpected one is then recorded and
    // fails the comparison, rather than holding the test up.
    ModalAnswerer answerer(QMessageBox::Ok);
    deleted->restore_button->click();
    // First the write, then the list that is read again because of it. The other way round, the
    // window could look settled before its reload had started.
    QVERIFY(test_support::writes_landed());
    QVERIFY(shown_settled(deleted.get()));
    QCOMPARE(texts_of(answerer.seen), QStringList());
    QCOMPARE(stored(id), before);
    QCOMPARE(deleted->deleted_list->model()->rowCount(), 1);
    QCOMPARE(cell(deleted->deleted_list->model(), 0, DeletedPageModel::TITLE), QStringLiteral("ماندنی"));
}

void TestDeletedWindow::restore_under_a_taken_id_says_so()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("ours") } });
    VERIFY_STORE_OK(delete_task(id));
    // Another task takes the freed id directly in the database, so the restore cannot put the old
    // one back where it was.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (id, title) VALUES (?, 'theirs')"), { id }));
    open_deleted();
    deleted->deleted_list->setCurrentIndex(deleted->deleted_list->model()->index(0, 0));
    ModalAnswerer answerer(QMessageBox::Ok);
    deleted->restore_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(shown_settled(deleted.get()));
    // Looked up by title, because the id is chosen during the restore and the test cannot know it
    // beforehand.
    const qint64 new_id = sql_value(QStringLiteral("SELECT id FROM tasks WHERE title = 'ours'")).toLongLong();
    QVERIFY(new_id > id);
    // The box has to name the new id, since whoever noted the old one would now find a different
    // task there.
    QCOMPARE(
        texts_of(answerer.seen), QStringList { QStringLiteral("بازگردانی|") + restored_under_new_id_text(new_id) });
    // The task that took the id must come through unchanged: restoring adds a row and overwrites
    // none.
    QCOMPARE(
        sql_value(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), { id }).toString(), QStringLiteral("theirs"));
}

void TestDeletedWindow::purge_one_data()
{
    // The answer decides whether anything is removed, and by_key picks the way in. Both ways must
    // lead to the same question.
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("by_key");
    QTest::newRow("yes, by the button") << QMessageBox::Yes << false;
    QTest::newRow("no, by the button") << QMessageBox::No << false;
    QTest::newRow("yes, by the Delete key") << QMessageBox::Yes << true;
}

void TestDeletedWindow::purge_one()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, by_key);
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("a") } });
    // The follow-up matters to the purge: its copy in deleted_followups has to go together with
    // the task's.
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id) VALUES (?)"), { id }));
    const qint64 kept = insert_task({ { QStringLiteral("title"), QStringLiteral("b") } });
    VERIFY_STORE_OK(delete_task(id));
    VERIFY_STORE_OK(delete_task(kept));
    open_deleted();
    deleted->show();
    // Row 1 is the task deleted first, so a purge that always took the top row would remove the
    // wrong one and be caught by the check on "kept".
    deleted->deleted_list->setCurrentIndex(deleted->deleted_list->model()->index(1, 0));
    ModalAnswerer answerer(answer);
    if (by_key)
        QTest::keyClick(deleted->deleted_list, Qt::Key_Delete);
    else
        deleted->purge_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(shown_settled(deleted.get()));
    // Exactly one question whichever way in was used, and no second box after either answer.
    QCOMPARE(texts_of(answerer.seen),
        QStringList { CONFIRM_TITLE + QStringLiteral("|آیا این کار برای همیشه حذف شود؟ پس از آن بازگرداندنی نیست.") });
    // After a yes, the task and its follow-up are both gone from the deleted tables and one row
    // stays in the list. After a no, both are still there and the list keeps its two rows.
    const bool purged = answer == QMessageBox::Yes;
    QCOMPARE(
        sql_value(QStringLiteral("SELECT count(*) FROM deleted_tasks WHERE id = ?"), { id }).toInt(), purged ? 0 : 1);
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_followups")).toInt(), purged ? 0 : 1);
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_tasks WHERE id = ?"), { kept }).toInt(), 1);
    // A purge must not bring the task back among the live ones either.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 0);
    QCOMPARE(deleted->deleted_list->model()->rowCount(), purged ? 1 : 2);
}

void TestDeletedWindow::empty_all_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

// The confirmation says how many; a task deleted after the list was read is not among them and stays.
void TestDeletedWindow::empty_all()
{
    QFETCH(QMessageBox::StandardButton, answer);
    // Three tasks are in the list when it is read; the number in the question further down comes
    // from them.
    for (int i = 0; i < 3; ++i)
        VERIFY_STORE_OK(delete_task(insert_task({ { QStringLiteral("title"), QStringLiteral("t%1").arg(i) } })));
    open_deleted();
    const qint64 late = insert_task({ { QStringLiteral("title"), QStringLiteral("late") } });
    {
        // Deleted as another program deletes: the list has not heard of it yet when the button is pressed.
        const QSignalBlocker unheard(StoreChanges::instance());
        VERIFY_STORE_OK(delete_task(late));
    }
    // The spy has to be connected before the click, or it could miss the signal.
    QSignalSpy emptied(deleted.get(), &DeletedWindow::emptied);
    ModalAnswerer answerer(answer);
    deleted->empty_button->click();
    // Waited for after a yes only, because a no sends no signal and the wait would run its full 30
    // seconds and fail. QSignalSpy::wait() wants a signal that comes after the call, so this
    // relies on the emptying finishing after click() has returned.
    if (answer == QMessageBox::Yes)
        QVERIFY(emptied.wait(30000));
    QVERIFY(shown_settled(deleted.get()));
    QCOMPARE(texts_of(answerer.seen),
        QStringList { CONFIRM_TITLE
            + QStringLiteral("|هر 3 کار حذف\u200Cشده برای همیشه پاک شوند؟ پس از آن بازگرداندنی نیستند.") });
    // Four tasks are deleted in all, three listed and one late. A yes removes the three and leaves
    // 1; a no leaves 4.
    QCOMPARE(
        sql_value(QStringLiteral("SELECT count(*) FROM deleted_tasks")).toInt(), answer == QMessageBox::Yes ? 1 : 4);
    // The survivor must be the late one, which the count alone would not prove.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_tasks WHERE id = ?"), { late }).toInt(), 1);
}

void TestDeletedWindow::nothing_selected_warns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("restore") << "restore";
    QTest::newRow("purge") << "purge";
}

void TestDeletedWindow::nothing_selected_warns()
{
    QFETCH(QString, button);
    // One task is in the list but none is made current, so the warning is about the missing
    // selection and not about an empty list.
    VERIFY_STORE_OK(delete_task(insert_task({ { QStringLiteral("title"), QStringLiteral("t") } })));
    open_deleted();
    ModalAnswerer answerer(QMessageBox::Ok);
    (button == QLatin1String("restore") ? deleted->restore_button : deleted->purge_button)->click();
    // Waits for a write that should not happen: had the click started one, it would have landed
    // before the count below is taken.
    QVERIFY(test_support::writes_landed());
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QStringLiteral("|ابتدا یک کار را انتخاب کنید") });
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_tasks")).toInt(), 1);
}

void TestDeletedWindow::browser_opens_the_window()
{
    open_browser();
    QCOMPARE(browser->deleted_button->text(), QStringLiteral("\U0001F5C3 کارهای حذف\u200Cشده"));
    QCOMPARE(test_support::heard_name(browser->deleted_button), QStringLiteral("کارهای حذف\u200Cشده"));
    browser->deleted_button->click();
    QVERIFY(browser->deleted_window);
    QVERIFY(browser->deleted_window->isVisible());
    // A task restored there comes back into the browser's list.
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    VERIFY_STORE_OK(delete_task(id));
    // A borrowed pointer, to keep the checks short; the browser's deleted_window member is the
    // owner.
    DeletedWindow* window = browser->deleted_window.get();
    // Read again explicitly, so that row 0 is certain to be the task just deleted before it is
    // selected.
    window->load_tasks();
    QVERIFY(shown_settled(window));
    window->deleted_list->setCurrentIndex(window->deleted_list->model()->index(0, 0));
    window->restore_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(browser_settled(browser.get()));
    // The restored row may come with a search that starts after the browser last looked settled,
    // so the row itself is waited for.
    QVERIFY(QTest::qWaitFor([this, id] { return browser_row(browser.get(), id).isValid(); }, 30000));
    QVERIFY(shown_settled(window));
    QCOMPARE(window->deleted_list->model()->rowCount(), 0);
    // A delete in the browser shows in the open window, and so does its undo.
    browser->task_list->setCurrentIndex(browser_row(browser.get(), id));
    // Answers yes to whatever the delete asks. It is created after the restore, which needed no
    // answer.
    ModalAnswerer answerer(QMessageBox::Yes);
    browser->delete_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(shown_settled(window));
    QCOMPARE(window->deleted_list->model()->rowCount(), 1);
    // The undo is taken from the browser, yet the deleted tasks' window must lose the row, which
    // shows that it follows writes made elsewhere in the program.
    browser->undo_line->undo_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(shown_settled(window));
    QCOMPARE(window->deleted_list->model()->rowCount(), 0);
    browser->deleted_window.release();
}

void TestDeletedWindow::browser_undo_data()
{
    // "before" is a list of SQL expressions and not of values, because some of these cannot be
    // held in a QString: text that is not UTF-8, BLOBs and NULL. An undo that passed them through
    // a string would bring back something else.
    QTest::addColumn<QString>("action"); // done or delete
    QTest::addColumn<bool>("by_key");
    QTest::addColumn<QString>("before"); // status, done_date, next_follow_date as SQL
    QTest::newRow("done, by the button") << "done" << false << "'باز', NULL, '1405/01/10'";
    QTest::newRow("done, by Ctrl+Z, NULLs") << "done" << true << "NULL, NULL, NULL";
    // A status that is text but not valid UTF-8, a done date that is a BLOB, and a number where a
    // date is expected. Marking the task done replaces the status, so the undo has to know the
    // exact old bytes.
    QTest::newRow("done, bytes") << "done" << false << "CAST(x'ff' AS TEXT), x'00', 5";
    QTest::newRow("delete, by the button") << "delete" << false << "'باز', NULL, '1405/01/10'";
    QTest::newRow("delete, by Ctrl+Z") << "delete" << true << "x'01', CAST(x'c328' AS TEXT), NULL";
}

void TestDeletedWindow::browser_undo()
{
    QFETCH(QString, action);
    QFETCH(bool, by_key);
    QFETCH(QString, before);
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    // The three expressions are spliced into a row value, since a bound parameter would store them
    // as text instead of evaluating them. The id can be bound as usual.
    QVERIFY(sql_exec(
        QStringLiteral("UPDATE tasks SET (status, done_date, next_follow_date) = (%1) WHERE id = ?").arg(before),
        { id }));
    QVERIFY(sql_exec(QStringLiteral("INSERT INTO followups (task_id, result) VALUES (?, 'r')"), { id }));
    // Taken after the odd values and the follow-up are in place; this is what the undo has to give
    // back.
    const QStringList stored_before = stored(id);
    open_browser();
    QVERIFY(!browser->undo_line->isVisible());
    browser->task_list->setCurrentIndex(browser_row(browser.get(), id));
    ModalAnswerer answerer(QMessageBox::Yes);
    if (action == QLatin1String("done"))
        browser->done_button->click();
    else
        browser->delete_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(browser_settled(browser.get()));
    // Shows that the action did change the task. Without this check the comparison after the undo
    // would also pass if neither had done anything.
    QVERIFY(stored(id) != stored_before);
    QVERIFY(browser->undo_line->isVisible());
    const QString said
        = action == QLatin1String("done") ? QStringLiteral("کار انجام شد.") : QStringLiteral("کار حذف شد.");
    QCOMPARE(browser->undo_line->message->text(), said);
    QCOMPARE(test_support::heard_name(browser->undo_line->message), said);
    // Heard as it appears, an alert that says what happened, while the focus stays where it was.
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(browser->undo_line);
    QVERIFY(line);
    QCOMPARE(line->role(), QAccessible::AlertMessage);
    QCOMPARE(line->text(QAccessible::Name), said);
    QCOMPARE(browser->undo_line->undo_button->text(), QStringLiteral("\u21B6 واگرد"));
    QCOMPARE(test_support::heard_name(browser->undo_line->undo_button), QStringLiteral("واگرد"));
    // The boxes so far belong to the action. The same number after the undo shows that the undo
    // asked and reported nothing.
    const int boxes = int(answerer.seen.size());

    if (by_key) {
        // The action's box took the activation away, and a shortcut needs an active window.
        QVERIFY(activate(browser.get()));
        // The focus goes to the list because a text field would take Ctrl+Z for its own typing.
        browser->task_list->setFocus();
        QTest::keyClick(browser->task_list, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(test_support::writes_landed());
    } else {
        browser->undo_line->undo_button->click();
        QVERIFY(test_support::writes_landed());
    }
    QVERIFY(browser_settled(browser.get()));
    QCOMPARE(int(answerer.seen.size()), boxes);
    // Covers the columns with their exact types and the follow-up, so a deleted task must come
    // back under its old id with everything it had.
    QCOMPARE(stored(id), stored_before);
    QVERIFY(!browser->undo_line->isVisible());
    QVERIFY(QTest::qWaitFor([this, id] { return browser_row(browser.get(), id).isValid(); }, 30000));
    // After an undone delete the task must not be both alive and among the deleted ones.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM deleted_tasks")).toInt(), 0);
    // Nothing more to take back: Ctrl+Z does nothing.
    QTest::keyClick(browser->task_list, Qt::Key_Z, Qt::ControlModifier);
    // Gives a second undo, had there been one, the time to land before the task is compared once
    // more.
    QVERIFY(test_support::writes_landed());
    QCOMPARE(stored(id), stored_before);
}

void TestDeletedWindow::undo_line_goes_with_the_window()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    open_browser();
    browser->task_list->setCurrentIndex(browser_row(browser.get(), id));
    ModalAnswerer answerer(QMessageBox::Yes);
    browser->done_button->click();
    QVERIFY(test_support::writes_landed());
    // offering() tells whether there is something to take back, which can be asked of a closed
    // window too, unlike visibility.
    QVERIFY(browser->undo_line->offering());
    browser->close();
    QVERIFY(!browser->undo_line->offering());
    // Closing the window drops the offer, not the action: the task stays done.
    QCOMPARE(sql_value(QStringLiteral("SELECT status FROM tasks")).toString(), STATUS_DONE);
}

// In the search field Ctrl+Z takes back the typing first, and then the delete.
void TestDeletedWindow::ctrl_z_in_the_search_field()
{
    const qint64 id = insert_task({ { QStringLiteral("title"), QStringLiteral("t") } });
    open_browser();
    browser->task_list->setCurrentIndex(browser_row(browser.get(), id));
    ModalAnswerer answerer(QMessageBox::Yes);
    browser->delete_button->click();
    QVERIFY(test_support::writes_landed());
    // The list is settled before the typing starts, so the search the typing sets off is not mixed
    // up with the reload after the delete.
    QVERIFY(browser_settled(browser.get()));
    QVERIFY(activate(browser.get()));
    browser->search_input->setFocus();
    QTest::keyClicks(browser->search_input, QStringLiteral("x"));
    // The first Ctrl+Z belongs to the line edit, which undoes its own "x": the field is empty
    // again while the task count is still 0.
    QTest::keyClick(browser->search_input, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(browser->search_input->text(), QString());
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 0);
    // The field has no typing left to undo, so the same key now reaches the undo line and the
    // count goes from 0 to 1.
    QTest::keyClick(browser->search_input, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 1);
    QVERIFY(!browser->undo_line->offering());
}

// The agenda has no done button: a done made in a detail window it opened is offered for undo at its foot.
void TestDeletedWindow::agenda_undoes_a_done_from_its_detail_window()
{
    // The agenda opens on today, so a follow-up date of today puts the task into its list without
    // choosing a day.
    const QString today = JalaliDate::today().to_text();
    const qint64 id = insert_task(
        { { QStringLiteral("title"), QStringLiteral("امروزی") }, { QStringLiteral("next_follow_date"), today } });
    const QStringList stored_before = stored(id);
    agenda = std::make_unique<AgendaWindow>();
    QVERIFY(agenda->loaded());
    agenda->show();
    QCOMPARE(agenda->day_list->count(), 1);
    // Opened through the agenda's own method, so the detail window belongs to the agenda and its
    // done is offered there.
    agenda->open_detail(agenda->day_list->index_of(agenda->day_list->item(0)));
    QVERIFY(agenda->detail_window);
    ModalAnswerer answerer(QMessageBox::Yes);
    // Two boxes come in turn: yes to the question whether the task is done, then Ok to the message
    // that it was closed.
    answerer.queue({ QMessageBox::Yes, QMessageBox::Ok });
    agenda->detail_window->done_button->click();
    QVERIFY(test_support::writes_landed());
    QCOMPARE(texts_of(answerer.seen),
        (QStringList {
            QStringLiteral("تأیید|آیا این کار انجام شده است؟"), QStringLiteral("انجام شد|کار با موفقیت بسته شد") }));
    QCOMPARE(sql_value(QStringLiteral("SELECT status FROM tasks")).toString(), STATUS_DONE);
    QVERIFY(agenda->undo_line->isVisible());
    QCOMPARE(agenda->undo_line->message->text(), QStringLiteral("کار انجام شد."));
    QVERIFY(activate(agenda.get()));
    // The key goes to the day list, so the agenda must handle the shortcut as the browser does.
    QTest::keyClick(agenda->day_list, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(stored(id), stored_before);
    QVERIFY(!agenda->undo_line->isVisible());
    // The row's text is checked as well as the database, so the agenda must have read its day
    // again after the undo.
    QVERIFY(agenda->day_list->item(0)->text().startsWith(QStringLiteral("📌")));
}

// The next occurrence of a monthly task, open in a detail window of the agenda, when the browser's done
// that made it is undone: untouched, it goes and the window says so; followed up, the undo refuses and
// both tasks stay as they are.
void TestDeletedWindow::undo_of_a_repeat_data()
{
    QTest::addColumn<bool>("followed_up");
    QTest::newRow("the occurrence untouched") << false;
    QTest::newRow("the occurrence followed up") << true;
}

void TestDeletedWindow::undo_of_a_repeat()
{
    QFETCH(bool, followed_up);
    // Saved through the store and not by a bare insert, so that the repeat rule is written along
    // with the task.
    TaskRecord task;
    task.title = QStringLiteral("گزارش ماهانه");
    task.next_follow_date = JalaliDate::today().to_text();
    task.repeat = JalaliDate::Repeat::Monthly;
    VERIFY_STORE_OK(save_task(task));
    // The database was empty before, so the highest id is the task just saved.
    const qint64 id = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    open_browser();
    browser->task_list->setCurrentIndex(browser_row(browser.get(), id));
    ModalAnswerer answerer(QMessageBox::Yes);
    browser->done_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(browser_settled(browser.get()));
    // Marking a repeating task done adds its next occurrence as a new row, so the highest id has
    // moved on from the first task's.
    const qint64 next = sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong();
    QVERIFY(next > id);

    agenda = std::make_unique<AgendaWindow>();
    QVERIFY(agenda->loaded());
    // The occurrence falls on a later date and would not be in today's list, so the agenda is
    // moved to its day and read again.
    agenda->current_date = JalaliDate::from_text(
        sql_value(QStringLiteral("SELECT next_follow_date FROM tasks WHERE id = ?"), { next }).toString());
    agenda->load_tasks();
    QCOMPARE(agenda->day_list->count(), 1);
    agenda->open_detail(agenda->day_list->index_of(agenda->day_list->item(0)));
    // A borrowed pointer to the window the agenda owns. It must stay valid after the undo, because
    // the window is expected to remain open and say that its task is gone.
    TaskDetail* detail = agenda->detail_window.get();
    QVERIFY(detail);
    QCOMPARE(detail->task_id, next);
    // Once the occurrence has a follow-up, removing it would lose something the user wrote, which
    // is why the undo has to refuse.
    if (followed_up)
        VERIFY_STORE_OK(add_followup(next,
            FollowUpRecord {
                JalaliDate::today().to_text(), QStringLiteral("علی"), QStringLiteral("پاسخ داد"), QString() }));
    // Taken after the follow-up was added, so the comparison after a refused undo includes it.
    const QStringList occurrence = stored(next);
    const int boxes = int(answerer.seen.size());

    browser->undo_line->undo_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(browser_settled(browser.get()));
    if (followed_up) {
        // mid() skips the boxes of the done itself and leaves the one that explains the refusal.
        QCOMPARE(texts_of(answerer.seen).mid(boxes).size(), 1);
        QVERIFY(texts_of(answerer.seen).last().contains(QStringLiteral("کار بعدیِ این کار تکراری")));
        QCOMPARE(stored(next), occurrence);
        QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM followups WHERE task_id = ?"), { next }).toInt(), 1);
        // A refusal is whole: the first task stays done, not half undone beside an occurrence that
        // was kept.
        QCOMPARE(sql_value(QStringLiteral("SELECT status FROM tasks WHERE id = ?"), { id }).toString(), STATUS_DONE);
        QVERIFY(detail->gone_label->isHidden());
        QVERIFY(detail->done_button->isEnabled());
    } else {
        QCOMPARE(int(answerer.seen.size()), boxes);
        // Empty means that neither the occurrence nor a follow-up of it is left.
        QVERIFY(stored(next).isEmpty());
        // The first task has to carry its monthly rule after the undo, or marking it done again
        // would make no next occurrence.
        const Result<JalaliDate::Repeat> rule = load_repeat(id);
        VERIFY_STORE_OK(rule);
        QCOMPARE(*rule, JalaliDate::Repeat::Monthly);
        // The window that showed it says it is gone, and offers nothing that would write to it.
        QVERIFY(!detail->gone_label->isHidden());
        QCOMPARE(detail->gone_label->text(), TaskDetail::GONE_TEXT);
        for (QPushButton* button : { detail->follow_button, detail->done_button, detail->edit_button })
            QVERIFY(!button->isEnabled());
    }
}

// The sqlite3 shell adds, changes and removes tasks while an agenda, a browser and a detail window are
// open: each shows it without a click, and the browser keeps its selection.
void TestDeletedWindow::windows_follow_another_programs_writes()
{
    const QString today = JalaliDate::today().to_text();
    const qint64 kept = insert_task(
        { { QStringLiteral("title"), QStringLiteral("ماندنی") }, { QStringLiteral("next_follow_date"), today } });
    const qint64 watched = insert_task(
        { { QStringLiteral("title"), QStringLiteral("دیدنی") }, { QStringLiteral("next_follow_date"), today } });
    open_browser();
    // The selection is on a task that the writes below never touch, so losing it could only come
    // from the reload.
    browser->task_list->setCurrentIndex(browser_row(browser.get(), kept));
    agenda = std::make_unique<AgendaWindow>();
    agenda->show();
    QCOMPARE(agenda->day_list->count(), 2);
    int row = 0;
    // The order within the day is not assumed. The loop ends because both tasks are known to be in
    // the list from the count just checked.
    while (task_id_of(agenda->day_list->item(row)) != watched)
        ++row;
    agenda->open_detail(agenda->day_list->index_of(agenda->day_list->item(row)));
    TaskDetail* detail = agenda->detail_window.get();
    QVERIFY(detail);
    // From here on the program looks for changes it did not make. The statements below go straight
    // to the database, so without this the windows would not hear of them.
    StoreChanges::watch_other_programs(browser.get());

    QVERIFY(
        sql_exec(QStringLiteral("INSERT INTO tasks (title, next_follow_date) VALUES ('از جای دیگر', ?)"), { today }));
    // Changes from outside are noticed with a delay, so the counts are polled for up to 10 seconds
    // instead of being compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(agenda->day_list->count(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(browser->task_list->model()->rowCount(), 3, 10000);
    QVERIFY(browser_settled(browser.get()));
    // Compared by task id and not by row number, because the new task may have moved the selected
    // row.
    QCOMPARE(task_id_of(browser->task_list->currentIndex()), std::optional<qint64>(kept));

    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET title = 'عنوان تازه' WHERE id = ?"), { watched }));
    QTRY_COMPARE_WITH_TIMEOUT(detail->title_label->text(), QStringLiteral("\U0001F4CC عنوان تازه"), 10000);
    QVERIFY(detail->gone_label->isHidden());

    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { watched }));
    // The window stays open over a task that no longer exists, shows its notice and disables the
    // three buttons that would write to it.
    QTRY_VERIFY_WITH_TIMEOUT(!detail->gone_label->isHidden(), 10000);
    for (QPushButton* button : { detail->follow_button, detail->done_button, detail->edit_button })
        QVERIFY(!button->isEnabled());
    // Three tasks less the removed one leaves 2 in both lists.
    QTRY_COMPARE_WITH_TIMEOUT(agenda->day_list->count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(browser->task_list->model()->rowCount(), 2, 10000);
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestDeletedWindow)
#include "tst_deleted_window.moc"
