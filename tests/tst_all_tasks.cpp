/*
 * Drives the task browser window, AllTasks, through its own widgets and checks three things: what
 * the list shows, what the database holds afterwards, and which message boxes came up. A test
 * usually writes its rows first and then opens the window, because the browser loads its list
 * while it is being constructed. Later searches and writes finish outside the click or key that
 * started them, so a test waits for writes_landed(), then for settled(), and compares after that.
 * Message boxes are answered by a ModalAnswerer, which has to exist before the action that raises
 * the box and which keeps what it saw. The data folder, the window and its model checker are
 * shared members that init(), open_window() and cleanup() set up and take down in a fixed order.
 */
#include "views/windows/all_tasks.h"

#include "app/store/paths.h"
#include "app/store/search.h"
#include "app/store/search_index.h"
#include "forms/dialogs/background_write.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/followup_form.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/lists/search_index_build.h"
#include "views/lists/task_page_model.h"
#include "views/lists/task_page_view.h"
#include "views/lists/task_search.h"
#include "views/lists/undo_line.h"
#include "views/rows/row_text.h"
#include "views/rows/task_rows.h"
#include "views/windows/task_detail.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using test_support::insert_task;
using test_support::ModalAnswerer;
using test_support::SeenModal;
using test_support::sql_exec;
using test_support::sql_rows;
using test_support::sql_value;

namespace
{

// The texts are spelled out here instead of being read from the program, so a changed wording in a
// box or a row makes a test fail.
const QString ERROR_TITLE = QStringLiteral("خطا");
const QString SELECT_FIRST = QStringLiteral("ابتدا یک کار را "
                                            "انتخاب کنید");
const QString CONFIRM_TITLE = QStringLiteral("تأیید حذف");
const QString CONFIRM_TEXT = QStringLiteral("آیا مطمئن هستید "
                                            "این کار حذف شود؟");
const QString DELETED_TITLE = QStringLiteral("حذف شد");
const QString DELETED_TEXT = QStringLiteral("کار با موفقیت حذف شد");
// Compared as a beginning, because the rest of such a box carries the database's own message,
// which differs from one failure to the next.
const QString STORAGE_ERROR_START = QStringLiteral("خطا در دسترسی");
const QString UNREAD_TEXT = QStringLiteral("این کار خوانده نشد");
const QString MISSING_TEXT = QStringLiteral("این کار دیگر "
                                            "وجود ندارد");

// The filter's first entry. It is no status that a task can have; with it chosen, tasks of every
// status are listed.
const QString ALL = QStringLiteral("همه");

// The end of another instance's write, with a change of its own that must go through.
constexpr char OTHER_INSTANCE_WRITES[] = "UPDATE tasks SET priority = 7 WHERE id = 1; COMMIT";
// These three are both entries of the filter and values of the status column, so a test can write
// a task and choose its filter with the same constant.
const QString OPEN = QStringLiteral("باز");
const QString AWAITING = QStringLiteral("در انتظار پیگیری");
const QString DONE = QStringLiteral("انجام شد");

// Row backgrounds: green for done, peach for overdue, yellow for awaiting and not yet due. Overdue
// wins over awaiting, and done wins over overdue. An open task that is not overdue has no
// background of its own.
const QColor GREEN(0xc8, 0xf7, 0xc5);
const QColor PEACH(0xff, 0xe5, 0xb4);
const QColor YELLOW(0xff, 0xf2, 0xcc);

QString today()
{
    return JalaliDate::today().to_text();
}
// A negative count gives a past day. Tests use dates relative to today so that "overdue" and "due
// tomorrow" hold on whatever day they run.
QString days_from_today(int days)
{
    return JalaliDate::today().add_days(days).to_text();
}

// Asks the model, not the view, so rows that have not been laid out or read yet are counted too.
int row_count(const QAbstractItemView* list)
{
    return list->model()->rowCount();
}

QModelIndex row_index(const QAbstractItemView* list, int row)
{
    return list->model()->index(row, 0);
}

// The ids from top to bottom, so comparing the result checks the order as well as the contents. A
// row keeps its id even when its text cannot be read, as a_page_that_cannot_be_read() shows.
QList<qint64> listed_ids(const QAbstractItemView* list)
{
    QList<qint64> ids;
    for (int i = 0; i < row_count(list); ++i)
        ids << row_index(list, i).data(Qt::UserRole).toLongLong();
    return ids;
}

// The row of this task; invalid when it is not listed.
QModelIndex index_of(const QAbstractItemView* list, qint64 id)
{
    // Walks the rows from the top and stops at the first match. With the newest task first this
    // can be a long way: among 30,001 tasks, task 20 is found at row 29,981.
    for (int i = 0; i < row_count(list); ++i) {
        if (row_index(list, i).data(Qt::UserRole).toLongLong() == id)
            return row_index(list, i);
    }
    // An invalid index stands for "not listed"; tests check isValid() on it to tell whether a task
    // has left the list.
    return {};
}

QString text_of(const QModelIndex& index)
{
    return index.data(Qt::DisplayRole).toString();
}

// A row without a background gives an empty variant, which turns into a default QBrush whose style
// is Qt::NoBrush. That is why the tests compare the style, not the colour, for plain rows.
QBrush background_of(const QModelIndex& index)
{
    return index.data(Qt::BackgroundRole).value<QBrush>();
}

// Tasks "task 1" ... "task <count>" in one statement, every third one done and every fifth overdue.
bool insert_many_tasks(int count)
{
    // The first matching CASE branch wins: task 6 is done although it is even, and task 15 is done
    // although its follow-up date is past. Task 1 is open, 2 and 4 are awaiting, 5 is open and
    // overdue. On an empty table the ids equal the numbers in the titles, which callers rely on
    // when they turn a row into a task: row = count - id. The recursion starts from 1, so a count
    // below 1 still writes one task.
    return sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                   "INSERT INTO tasks (title, task_type, sender, next_follow_date, status, done_date) "
                                   "SELECT 'task ' || i, 'نامه', 'sender ' || i, "
                                   "CASE WHEN i % 5 = 0 THEN '1400/01/01' ELSE '1499/01/01' END, "
                                   "CASE WHEN i % 3 = 0 THEN 'انجام شد' WHEN i % 2 = 0 THEN 'در انتظار پیگیری' "
                                   "ELSE 'باز' END, "
                                   "CASE WHEN i % 3 = 0 THEN '1404/01/01' ELSE '' END FROM n"),
        { count });
}

// Typing and the filter are searched on a worker thread: true once the list shows the newest search.
bool settled(const AllTasks* window)
{
    // Runs the event loop while it waits, since the worker's answer is delivered through it, and
    // gives false after 30 seconds. When no search is under way it returns true at once, so it has
    // to be called after the step that starts the search.
    return QTest::qWaitFor([window] { return !window->searching(); }, 30000);
}

// One "title|text" entry per box, so a single list comparison covers how many boxes came, in which
// order, and what they said.
QStringList texts_of(const QList<SeenModal>& seen)
{
    QStringList texts;
    for (const SeenModal& box : seen)
        texts << box.title + QLatin1Char('|') + box.text;
    return texts;
}

// The new row's id is read back as the largest in the table, which relies on ids that grow with
// each insert.
qint64 add_followup_row(qint64 task_id, const QString& note)
{
    sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                            "VALUES (?, '1404/01/01', 'x', ?, '')"),
        { task_id, note });
    return sql_value(QStringLiteral("SELECT MAX(id) FROM followups")).toLongLong();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without that ending runs once for each row of it,
// with init() before and cleanup() after each run.
class TestAllTasks final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window_as_built();
    void search_and_filter_data();
    void search_and_filter();
    void row_texts_and_colours_data();
    void row_texts_and_colours();
    void nothing_matching_leaves_the_list_empty();
    void mark_done_data();
    void mark_done();
    void mark_done_of_a_task_deleted_elsewhere();
    void repeating_task_done_seven_times();
    void delete_task_data();
    void delete_task();
    void a_failed_delete_keeps_the_followups();
    void warnings_without_a_current_row_data();
    void warnings_without_a_current_row();
    void failing_first_load();
    void failing_reload_empties_the_list_and_says_so();
    void detail_window_replaces_the_earlier_one();
    void detail_window_reloads_the_browser_after_a_followup();
    void rows_are_read_a_page_at_a_time();
    void rows_below_the_first_batch_are_laid_out_soon();
    void typing_never_waits_for_the_list();
    void a_key_typed_in_the_list_is_a_search_data();
    void a_key_typed_in_the_list_is_a_search();
    void a_reload_overtakes_a_running_search();
    void enter_opens_the_selected_row_data();
    void enter_opens_the_selected_row();
    void a_row_only_made_current_by_the_focus_is_not_acted_on_data();
    void a_row_only_made_current_by_the_focus_is_not_acted_on();
    void a_row_whose_task_is_gone_data();
    void a_row_whose_task_is_gone();
    void a_page_that_cannot_be_read();
    void looks_like_a_list_of_items();
    void one_task_cannot_raise_every_row_data();
    void one_task_cannot_raise_every_row();
    void reloads_run_on_the_worker_data();
    void reloads_run_on_the_worker();
    void a_long_search_is_searched_not_refused_data();
    void a_long_search_is_searched_not_refused();
    void the_browser_never_waits_for_a_foreign_lock_data();
    void the_browser_never_waits_for_a_foreign_lock();
    void a_search_waiting_on_a_lock_ends_with_the_window_data();
    void a_search_waiting_on_a_lock_ends_with_the_window();
    void a_wildcard_search_ends_with_the_window_data();
    void a_wildcard_search_ends_with_the_window();
    void every_receiver_sees_the_same_ids();
    void the_search_index_is_built_beside_the_window();
    void an_index_that_gives_way_says_so_once();
    void first_rows_stay_while_the_rest_come();

private:
    // A new browser, its model watched by Qt's model checker for as long as the window lives.
    void open_window()
    {
        // The checker watches the old window's model, so it goes before that window does. The
        // assignment below constructs the new browser first and destroys the old one after that,
        // so for a moment both exist when a test calls this twice.
        tester.reset();
        window = std::make_unique<AllTasks>();
        // In QtTest mode a breach of the model's rules, such as a wrong row count around an
        // insertion, fails the test that is running.
        tester = std::make_unique<QAbstractItemModelTester>(
            window->task_list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Declared before the window and the checker so that it is destroyed after them: the window
    // works on the database in this folder.
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<AllTasks> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void TestAllTasks::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestAllTasks::init()
{
    // A failure here keeps the test itself from running, so no test works without a data folder of
    // its own.
    QVERIFY(test_support::begin_window_test(data));
}

void TestAllTasks::cleanup()
{
    // The order matters: the checker lets go of the model, then the window ends any search it has
    // under way and closes its connection, and the folder with the database goes last. It also
    // runs after a failed test, so a test that returns early needs no tidying of its own.
    tester.reset();
    window.reset();
    test_support::end_window_test(data);
}

void TestAllTasks::window_as_built()
{
    open_window();
    // True with no task at all: it says that the list could be read, not that it has rows.
    // failing_first_load() shows the opposite case.
    QVERIFY(window->loaded());
    QCOMPARE(window->windowTitle(), QStringLiteral("همه کارها"));
    QCOMPARE(window->size(), QSize(850, 650));
    QCOMPARE(window->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!window->parentWidget());
    QVERIFY(!window->detail_window);

    // What the window shows, read as a user reads it: right to left, then top to bottom. The heading is
    // the one label that says the window's name.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QList<QLabel*> headings;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("\U0001F4C1 همه کارها"))
            headings << label;
    }
    QCOMPARE(headings.size(), 1);
    QLabel* heading = headings.first();
    const QList<QWidget*> search_row = { window->search_input, window->status_filter };
    const QList<QWidget*> button_row = { window->refresh_button, window->done_button, window->delete_button,
        window->export_button, window->deleted_button };
    // The layout helpers return a description of what is out of place, so an empty text means the
    // order is right; otherwise QVERIFY2 prints that description.
    QVERIFY2(test_support::one_row_right_to_left(search_row).isEmpty(),
        qPrintable(test_support::one_row_right_to_left(search_row)));
    QVERIFY2(test_support::one_row_right_to_left(button_row).isEmpty(),
        qPrintable(test_support::one_row_right_to_left(button_row)));
    const QList<QList<QWidget*>> rows = { { heading }, search_row, { window->task_list }, button_row };
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
    // Nothing else.
    QList<QWidget*> shown = test_support::shown_children(window.get());
    QList<QWidget*> expected = search_row + button_row;
    expected << heading << window->task_list;
    // Sorted by address on both sides, so the comparison asks for the same set of widgets whatever
    // the order they were found in. A control added to the window without being listed here fails
    // it.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);

    QCOMPARE(window->search_input->placeholderText(),
        QStringLiteral("\U0001F50D جستجو در عنوان، "
                       "شخص یا توضیحات"));
    QVERIFY(window->search_input->text().isEmpty());
    QCOMPARE(window->status_filter->count(), 4);
    // The order of the entries is checked as well as their texts.
    const QStringList filters = { ALL, OPEN, AWAITING, DONE };
    for (int i = 0; i < filters.size(); ++i)
        QCOMPARE(window->status_filter->itemText(i), filters[i]);
    QCOMPARE(window->status_filter->currentText(), ALL);
    QCOMPARE(window->refresh_button->text(), QStringLiteral("\U0001F504 بروزرسانی"));
    QCOMPARE(window->done_button->text(), QStringLiteral("\u2714 انجام شد"));
    QCOMPARE(window->delete_button->text(), QStringLiteral("\U0001F5D1 حذف کار"));
    QCOMPARE(window->task_list->dragDropMode(), QAbstractItemView::NoDragDrop);

    QCOMPARE(window->export_button->text(), QStringLiteral("📤 خروجی CSV"));
    QCOMPARE(window->deleted_button->text(), QStringLiteral("\U0001F5C3 کارهای حذف\u200Cشده"));
    // The undo line shows only after a done or a delete.
    QVERIFY(window->undo_line->isHidden());

    // A screen reader names every control.
    const QList<std::pair<QWidget*, QString>> names = {
        { heading, QStringLiteral("همه کارها") },
        { window->search_input, QStringLiteral("جستجو در عنوان، شخص یا توضیحات") },
        { window->status_filter, QStringLiteral("فیلتر وضعیت") },
        { window->task_list, QStringLiteral("فهرست کارها") },
        { window->refresh_button, QStringLiteral("بروزرسانی فهرست") },
        { window->done_button, QStringLiteral("علامت انجام شد برای کار انتخاب\u200Cشده") },
        { window->delete_button, QStringLiteral("حذف کار انتخاب\u200Cشده") },
        { window->export_button, QStringLiteral("خروجی CSV از فهرست کارها") },
        { window->deleted_button, QStringLiteral("کارهای حذف\u200Cشده") },
    };
    // The spoken names are given separately from the visible texts: they leave out the pictographs
    // and say what a button acts on, such as the selected task.
    for (const auto& [widget, name] : names)
        QCOMPARE(widget->accessibleName(), name);
    window->hide();
}

void TestAllTasks::search_and_filter_data()
{
    // The expected titles refer to the six tasks that search_and_filter() writes. Titles are
    // unique there and serve as keys to the ids; an empty QString stands for the task with the
    // empty title.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected"); // titles, newest first

    const QStringList everything = { QStringLiteral("nulls"), QString(), QStringLiteral("two  spaces"),
        QStringLiteral("Gamma"), QStringLiteral("beta"), QStringLiteral("Alpha report") };
    QTest::newRow("empty text, all") << QString() << ALL << everything;
    // The title is written "Alpha report", so this finds it only when the case of ASCII letters is
    // ignored.
    QTest::newRow("ascii letters ignore case")
        << QStringLiteral("ALPHA") << ALL << QStringList { QStringLiteral("Alpha report") };
    // A search matches inside words: the sender of "Alpha report" is a longer name that contains
    // these letters, while the sender of "Gamma" is exactly them.
    QTest::newRow("persian sender") << QStringLiteral("رضا") << ALL
                                    << QStringList { QStringLiteral("Gamma"), QStringLiteral("Alpha report") };
    // The typed text is not trimmed. If it were, this search would be empty and would list all six
    // tasks.
    QTest::newRow("two spaces are a search")
        << QStringLiteral("  ") << ALL << QStringList { QStringLiteral("two  spaces") };
    // "beta" is here because of the spaces in its description. "Gamma" and "nulls" have no space
    // in any column that is searched.
    QTest::newRow("one space") << QStringLiteral(" ") << ALL
                               << QStringList { QStringLiteral("two  spaces"), QStringLiteral("beta"),
                                      QStringLiteral("Alpha report") };
    // "%" is LIKE's own wildcard: an empty title matches it too; every row has a title.
    QTest::newRow("percent matches everything") << QStringLiteral("%") << ALL << everything;
    // The wildcard in the middle stands for any run of characters, and the "%" in the description
    // of "beta" is such a run, so the text still finds itself.
    QTest::newRow("percent inside a text") << QStringLiteral("50%off") << ALL << QStringList { QStringLiteral("beta") };
    // "_" stands for one character: the row whose title is empty and whose other columns are NULL
    // has nothing to match it.
    QTest::newRow("underscore needs one character")
        << QStringLiteral("_") << ALL
        << QStringList { QStringLiteral("nulls"), QStringLiteral("two  spaces"), QStringLiteral("Gamma"),
               QStringLiteral("beta"), QStringLiteral("Alpha report") };
    // Matches "lpha": "l", one character for the underscore, then "ha".
    QTest::newRow("underscore inside a word")
        << QStringLiteral("l_ha") << ALL << QStringList { QStringLiteral("Alpha report") };
    QTest::newRow("description only") << QStringLiteral("zeta") << ALL << QStringList { QStringLiteral("beta") };
    // A NULL that was searched as the word "null" would bring in "beta", "Gamma" and the untitled
    // task too, since each of them has a NULL sender or description.
    QTest::newRow("null columns never match")
        << QStringLiteral("nul") << ALL << QStringList { QStringLiteral("nulls") };
    QTest::newRow("filter open") << QString() << OPEN
                                 << QStringList { QStringLiteral("nulls"), QString(), QStringLiteral("Alpha report") };
    QTest::newRow("filter awaiting") << QString() << AWAITING
                                     << QStringList { QStringLiteral("two  spaces"), QStringLiteral("beta") };
    QTest::newRow("filter done") << QString() << DONE << QStringList { QStringLiteral("Gamma") };
    // Both conditions have to hold: "Alpha report" has a matching sender but is open, so it drops
    // out.
    QTest::newRow("search and filter together")
        << QStringLiteral("رضا") << DONE << QStringList { QStringLiteral("Gamma") };
    // "zeta" is found in the awaiting task alone, so together with the open filter nothing is
    // left.
    QTest::newRow("search and filter, nothing") << QStringLiteral("zeta") << OPEN << QStringList {};
}

void TestAllTasks::search_and_filter()
{
    QFETCH(QString, text);
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);

    QMap<QString, qint64> ids;
    // Writes a task and remembers its id under its title, which is how the expected titles become
    // ids further down.
    auto add = [&ids](const QVariantMap& columns) {
        const qint64 id = insert_task(columns);
        QVERIFY(id > 0);
        ids.insert(columns.value(QStringLiteral("title")).toString(), id);
    };
    add({ { "title", "Alpha report" }, { "sender", "علی رضایی" }, { "description", "plain words" },
        { "status", OPEN } });
    add({ { "title", "beta" }, { "sender", QVariant() }, { "description", "zeta: 50%off today" },
        { "status", AWAITING } });
    add({ { "title", "Gamma" }, { "sender", "رضا" }, { "description", QVariant() }, { "status", DONE } });
    add({ { "title", "two  spaces" }, { "sender", "x" }, { "description", "y" }, { "status", AWAITING } });
    add({ { "title", "" }, { "sender", QVariant() }, { "description", QVariant() }, { "status", OPEN } });
    // A task whose sender and description are NULL is still found by its title, and only by it.
    add({ { "title", "nulls" }, { "sender", QVariant() }, { "description", QVariant() }, { "status", OPEN } });

    open_window();
    QVERIFY(window->loaded());
    // Holds only while the titles are unique: a title used twice would overwrite its entry in the
    // map and make it smaller than the list.
    QCOMPARE(row_count(window->task_list), ids.size());
    // The text and the filter are set one after the other, and a change of either starts a search.
    // The wait below is for the newest one, so the list is compared under both conditions
    // together.
    window->search_input->setText(text);
    window->status_filter->setCurrentText(filter);
    QCOMPARE(window->status_filter->currentText(), filter);
    QVERIFY(settled(window.get()));

    QList<qint64> wanted;
    // The ids are built in the order of the expected titles, so the comparison also checks that
    // the newest task comes first.
    for (const QString& title : expected)
        wanted << ids.value(title);
    QCOMPARE(listed_ids(window->task_list), wanted);
    // The widgets keep what the user chose; a reload reads them again.
    window->refresh_button->click();
    QVERIFY(settled(window.get()));
    QCOMPARE(window->search_input->text(), text);
    QCOMPARE(listed_ids(window->task_list), wanted);
}

void TestAllTasks::row_texts_and_colours_data()
{
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background"); // invalid: the list's own

    // Worked out when the table is filled, so these rows stay just before and just after today.
    const QString yesterday = days_from_today(-1);
    const QString tomorrow = days_from_today(1);
    // The dates are taken as QVariant so that a row can pass an empty text or an empty variant;
    // the second is written as NULL, and the two must look alike in the list.
    auto base = [](const QString& status, const QVariant& follow, const QVariant& done_date) {
        return QVariantMap { { "title", "T" }, { "task_type", "نامه" }, { "sender", "S" }, { "status", status },
            { "next_follow_date", follow }, { "done_date", done_date } };
    };

    // A row is five lines: mark and title, status, a date, type, and person. A done task shows the
    // day it was done where the others show the follow-up day.
    QTest::newRow("done") << base(DONE, "", "1404/02/03")
                          << QStringLiteral("\u2714 T\nوضعیت: انجام "
                                            "شد\nانجام در: "
                                            "1404/02/03\nنوع: نامه\nشخص: S")
                          << GREEN;
    // The past follow-up date is ignored once the task is done: no overdue mark, no peach.
    QTest::newRow("done with a past follow-up stays done") << base(DONE, yesterday, "1404/02/03")
                                                           << QStringLiteral("\u2714 T\nوضعیت: انجام "
                                                                             "شد\nانجام در: 1404/02/03\nنوع: "
                                                                             "نامه\nشخص: S")
                                                           << GREEN;
    // A done task without a done date keeps the line with its label and nothing after it, so the
    // row has as many lines as the others.
    QTest::newRow("done before done dates existed") << base(DONE, "", QVariant())
                                                    << QStringLiteral("\u2714 T\nوضعیت: انجام "
                                                                      "شد\nانجام در: \nنوع: "
                                                                      "نامه\nشخص: S")
                                                    << GREEN;
    QTest::newRow("open and overdue") << base(OPEN, yesterday, "")
                                      << (QStringLiteral("\U0001F7E0 T\nوضعیت: عقب "
                                                         "افتاده\nپیگیری: ")
                                             + yesterday + QStringLiteral("\nنوع: نامه\nشخص: S"))
                                      << PEACH;
    // Overdue replaces the stored status in the text as well as the yellow in the background.
    QTest::newRow("awaiting and overdue is peach") << base(AWAITING, yesterday, "")
                                                   << (QStringLiteral("\U0001F7E0 T\nوضعیت: عقب "
                                                                      "افتاده\nپیگیری: ")
                                                          + yesterday + QStringLiteral("\nنوع: نامه\nشخص: S"))
                                                   << PEACH;
    QTest::newRow("awaiting, due tomorrow") << base(AWAITING, tomorrow, "")
                                            << (QStringLiteral("\U0001F4CC T\nوضعیت: در انتظار "
                                                               "پیگیری\nپیگیری: ")
                                                   + tomorrow + QStringLiteral("\nنوع: نامه\nشخص: S"))
                                            << YELLOW;
    // The follow-up day itself is still in time; a task is overdue from the day after.
    QTest::newRow("open, due today is not overdue") << base(OPEN, today(), "")
                                                    << (QStringLiteral("\U0001F4CC T\nوضعیت: "
                                                                       "باز\nپیگیری: ")
                                                           + today() + QStringLiteral("\nنوع: نامه\nشخص: S"))
                                                    << QColor();
    // Compared as text, an empty date would sort before today's, yet a task without a follow-up
    // date is not overdue.
    QTest::newRow("open without a follow-up date") << base(OPEN, "", "")
                                                   << QStringLiteral("\U0001F4CC T\nوضعیت: "
                                                                     "باز\nپیگیری: \nنوع: "
                                                                     "نامه\nشخص: S")
                                                   << QColor();
    QVariantMap nulls = base(OPEN, QVariant(), QVariant());
    nulls.insert("sender", QVariant());
    nulls.insert("task_type", QVariant());
    QTest::newRow("null columns show as empty text") << nulls
                                                     << QStringLiteral("\U0001F4CC T\nوضعیت: "
                                                                       "باز\nپیگیری: \nنوع: \nشخص: ")
                                                     << QColor();
}

// Checks one task per run, so that its row is row 0 and the text, id, colour, flags and spoken
// text can be compared in full.
void TestAllTasks::row_texts_and_colours()
{
    QFETCH(QVariantMap, columns);
    QFETCH(QString, text);
    QFETCH(QColor, background);

    const qint64 id = insert_task(columns);
    QVERIFY(id > 0);
    open_window();
    // No wait is needed here: the first load is complete when the window's constructor returns.
    QCOMPARE(row_count(window->task_list), 1);
    const QModelIndex item = row_index(window->task_list, 0);
    QCOMPARE(text_of(item), text);
    QCOMPARE(item.data(Qt::UserRole).toLongLong(), id);
    // An invalid colour in the table means the row should bring no brush at all, so that the
    // list's own background shows.
    if (background.isValid())
        QCOMPARE(background_of(item).color(), background);
    else
        QCOMPARE(background_of(item).style(), Qt::NoBrush);
    // Selectable and enabled, as a new list row; not editable, not checkable, no drag.
    QCOMPARE(item.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    QVERIFY(!item.data(Qt::UserRole + 1).isValid());
    QVERIFY(!item.data(GoneRole).toBool());
    // A screen reader hears what the row shows.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->task_list);
    QVERIFY(list);
    QCOMPARE(list->childCount(), 1);
    // The spoken name is the whole row text, so status and dates are heard along with the title.
    QCOMPARE(list->child(0)->text(QAccessible::Name), text);
}

void TestAllTasks::nothing_matching_leaves_the_list_empty()
{
    open_window();
    QVERIFY(window->loaded());
    QCOMPARE(row_count(window->task_list), 0);

    insert_task({ { "title", "only one" } });
    window->refresh_button->click();
    QVERIFY(settled(window.get()));
    QCOMPARE(row_count(window->task_list), 1);
    window->search_input->setText(QStringLiteral("no such text"));
    QVERIFY(settled(window.get()));
    QCOMPARE(row_count(window->task_list), 0);
    // Clearing the field is a search like any other, with an empty text that every task matches.
    window->search_input->clear();
    QVERIFY(settled(window.get()));
    QCOMPARE(row_count(window->task_list), 1);
}

void TestAllTasks::mark_done_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("still_listed");

    // A task stays listed after the button only when the filter still fits its new status: with
    // "all" and "done" it does, with "open" and "awaiting" the reload takes it away.
    QTest::newRow("all, open task") << ALL << OPEN << true;
    QTest::newRow("all, done task again") << ALL << DONE << true;
    QTest::newRow("open") << OPEN << OPEN << false;
    QTest::newRow("awaiting") << AWAITING << AWAITING << false;
    QTest::newRow("done, again") << DONE << DONE << true;
}

void TestAllTasks::mark_done()
{
    QFETCH(QString, filter);
    QFETCH(QString, status);
    QFETCH(bool, still_listed);

    // Both tasks get the same status, so that any of the filters lists them both. The second one
    // is there to show that the write touches the selected task alone.
    const qint64 id
        = insert_task({ { "title", "the one" }, { "status", status }, { "next_follow_date", days_from_today(-3) },
            { "done_date", status == DONE ? QStringLiteral("1400/01/01") : QString() } });
    const qint64 other
        = insert_task({ { "title", "other" }, { "status", status }, { "next_follow_date", "1410/01/01" } });
    open_window();
    window->status_filter->setCurrentText(filter);
    QVERIFY(settled(window.get()));
    QCOMPARE(row_count(window->task_list), 2);
    // setCurrentIndex() also selects the row, and the selection is what the buttons act on.
    window->task_list->setCurrentIndex(index_of(window->task_list, id));

    ModalAnswerer answerer;
    window->done_button->click();
    // First the write, then the search: the reload starts after the write has landed, so settled()
    // called too early would find nothing running and return with the old list in place.
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    // Gives a late message box the chance to come up before the test states that there was none.
    QCoreApplication::processEvents();
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));

    const QList<QVariantList> rows
        = sql_rows(QStringLiteral("SELECT status, done_date, next_follow_date FROM tasks WHERE id = ?"), { id });
    // Marking done stamps today's date and empties the follow-up date. The task that was done
    // before gets a new stamp in place of its old one.
    QCOMPARE(rows, (QList<QVariantList> { { DONE, today(), QString() } }));
    QCOMPARE(sql_value(QStringLiteral("SELECT status FROM tasks WHERE id = ?"), { other }).toString(), status);

    // Looked up again, since an index taken before the reload need not point at the same task
    // afterwards.
    const QModelIndex item = index_of(window->task_list, id);
    QCOMPARE(item.isValid(), still_listed);
    QVERIFY(index_of(window->task_list, other).isValid());
    // What follows looks at the row itself, which the open and awaiting filters no longer list.
    if (!item.isValid())
        return;
    QCOMPARE(background_of(item).color(), GREEN);
    QVERIFY(text_of(item).startsWith(QStringLiteral("\u2714 the one\nوضعیت: انجام "
                                                    "شد\nانجام در: ")
        + today()));

    // Once more on the same task: still done, stamped today again.
    sql_exec(QStringLiteral("UPDATE tasks SET done_date = '1400/01/01' WHERE id = ?"), { id });
    window->task_list->setCurrentIndex(index_of(window->task_list, id));
    window->done_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(sql_rows(QStringLiteral("SELECT status, done_date, next_follow_date FROM tasks WHERE id = ?"), { id }),
        (QList<QVariantList> { { DONE, today(), QString() } }));
}

// A monthly task of the 31st, marked done from the browser on each of its occurrences in turn: every
// one comes back a step on, on the month's last day where the month is shorter, and on the 31st again
// after Esfand. The year is a common one after this one, so that each occurrence lies after today.
void TestAllTasks::repeating_task_done_seven_times()
{
    // Esfand has 29 days in a common year and 30 in a leap year, and the expected dates below are
    // written for 29.
    int year = JalaliDate::today().year() + 1;
    while (JalaliDate::is_leap_year(year))
        ++year;
    auto date = [](int y, int m, int d) { return JalaliDate::from_ymd(y, m, d).to_text(); };
    // From the 31st of month 6: months 7 to 11 have 30 days, month 12 has 29, and month 1 of the
    // next year has 31. A step taken from the previous occurrence alone would stay on the 29th, so
    // the last entry shows that the day the task began with is remembered.
    const QStringList expected = { date(year, 7, 30), date(year, 8, 30), date(year, 9, 30), date(year, 10, 30),
        date(year, 11, 30), date(year, 12, 29), date(year + 1, 1, 31) };
    // The task's follow-up date and the rule's first date start out the same; from then on the
    // task's date moves with each occurrence.
    qint64 id = insert_task({ { "title", "گزارش ماهانه" }, { "next_follow_date", date(year, 6, 31) } });
    QVERIFY(
        sql_exec(QStringLiteral("INSERT INTO task_repeats (task_id, rule, first_follow_date) VALUES (?, 'monthly', ?)"),
            { id, date(year, 6, 31) }));
    open_window();
    QVERIFY(settled(window.get()));

    ModalAnswerer answerer;
    QStringList seen;
    // Each turn marks the current occurrence done, finds the one it created and goes on with that
    // one, so the seven turns form a chain.
    for (int i = 0; i < 7; ++i) {
        const QModelIndex row = index_of(window->task_list, id);
        QVERIFY(row.isValid());
        // The repeat mark after the pin has to be on each new occurrence, which shows that the
        // rule moved on to it.
        QVERIFY2(text_of(row).startsWith(QStringLiteral("📌 🔁 گزارش ماهانه\n")), qPrintable(text_of(row)));
        window->task_list->setCurrentIndex(row);
        window->done_button->click();
        QVERIFY(test_support::writes_landed());
        QVERIFY(settled(window.get()));
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));
        // The occurrence just marked is no longer open, and the successor has a larger id, so this
        // finds the task created by the click.
        const qint64 next
            = sql_value(QStringLiteral("SELECT id FROM tasks WHERE status = 'باز' AND id > ?"), { id }).toLongLong();
        QVERIFY(next > id);
        seen << sql_value(QStringLiteral("SELECT next_follow_date FROM tasks WHERE id = ?"), { next }).toString();
        // The done occurrence is listed as done, without the mark, which went with the rule.
        QVERIFY(text_of(index_of(window->task_list, id)).startsWith(QStringLiteral("\u2714 گزارش ماهانه\n")));
        id = next;
    }
    QCOMPARE(seen, expected);
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks WHERE status = 'انجام شد'")).toInt(), 7);
    // Seven done occurrences and the one open task that the last of them created.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 8);
    // The tasks table keeps its twelve columns: the repeat rule is stored in task_repeats, not in
    // a column added to the tasks.
    QCOMPARE(sql_rows(QStringLiteral("PRAGMA table_info(tasks)")).size(), 12);

    // Undone, the last done comes back open with the rule, and the occurrence it made is gone.
    window->undo_line->undo_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));
    // Undoing the seventh done removes the eighth task and leaves the seven before it. The
    // variable id holds that eighth task here, because the loop moved on to it at its end.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM tasks")).toInt(), 7);
    QVERIFY(!index_of(window->task_list, id).isValid());
    // The largest id left belongs to the seventh occurrence, which must have its rule back;
    // without it the next done would create no successor.
    QCOMPARE(sql_value(QStringLiteral("SELECT count(*) FROM task_repeats WHERE task_id = ("
                                      "SELECT max(id) FROM tasks)"))
                 .toInt(),
        1);
    QVERIFY(text_of(index_of(window->task_list, sql_value(QStringLiteral("SELECT max(id) FROM tasks")).toLongLong()))
                .startsWith(QStringLiteral("📌 🔁 گزارش ماهانه\n")));
}

void TestAllTasks::mark_done_of_a_task_deleted_elsewhere()
{
    const qint64 id = insert_task({ { "title", "gone" } });
    open_window();
    window->task_list->setCurrentIndex(row_index(window->task_list, 0));
    // The row stays listed and selected although its task is gone, so the button meets a task that
    // no longer exists.
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { id }));

    ModalAnswerer answerer;
    window->done_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QLatin1Char('|') + MISSING_TEXT });
    // The list is searched again even though nothing could be written; otherwise the dead row
    // would stay and give the same error again.
    QCOMPARE(row_count(window->task_list), 0);
    QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);
}

void TestAllTasks::delete_task_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("yes") << QMessageBox::Yes << true;
    QTest::newRow("no") << QMessageBox::No << false;
}

void TestAllTasks::delete_task()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, deleted);

    // Both tasks get follow-ups, so the test can tell a delete limited to one task from one that
    // clears too much.
    const qint64 id = insert_task({ { "title", "doomed" } });
    const qint64 other = insert_task({ { "title", "kept" } });
    add_followup_row(id, QStringLiteral("first"));
    add_followup_row(id, QStringLiteral("second"));
    const qint64 kept_followup = add_followup_row(other, QStringLiteral("of the other"));
    open_window();
    window->task_list->setCurrentIndex(index_of(window->task_list, id));

    ModalAnswerer answerer;
    // The first answer is for the question, the second for the report that the task was deleted.
    // After a "no" there is no second box and its answer stays unused.
    answerer.queue({ answer, QMessageBox::Ok });
    window->delete_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));

    QStringList expected_boxes = { CONFIRM_TITLE + QLatin1Char('|') + CONFIRM_TEXT };
    if (deleted)
        expected_boxes << DELETED_TITLE + QLatin1Char('|') + DELETED_TEXT;
    QCOMPARE(texts_of(answerer.seen), expected_boxes);

    QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE id = ?"), { id }).toInt(), deleted ? 0 : 1);
    QCOMPARE(
        sql_value(QStringLiteral("SELECT COUNT(*) FROM followups WHERE task_id = ?"), { id }).toInt(), deleted ? 0 : 2);
    QCOMPARE(
        sql_value(QStringLiteral("SELECT task_id FROM followups WHERE id = ?"), { kept_followup }).toLongLong(), other);
    // Newest first: the task that is kept was written second, so it stands above the other when
    // both remain.
    QCOMPARE(listed_ids(window->task_list), (deleted ? QList<qint64> { other } : QList<qint64> { other, id }));
}

// Follow-ups and task are deleted in one transaction, so an error on the task has to bring the
// follow-ups back as well. The trigger raises such an error on purpose.
void TestAllTasks::a_failed_delete_keeps_the_followups()
{
    const qint64 id = insert_task({ { "title", "guarded" } });
    add_followup_row(id, QStringLiteral("history"));
    // The task's own deletion fails after its follow-ups were deleted in the same transaction.
    QVERIFY(sql_exec(QStringLiteral("CREATE TRIGGER keep_tasks BEFORE DELETE ON tasks "
                                    "BEGIN SELECT RAISE(ABORT, 'tasks are kept'); END")));
    open_window();
    window->task_list->setCurrentIndex(row_index(window->task_list, 0));

    ModalAnswerer answerer;
    answerer.queue({ QMessageBox::Yes, QMessageBox::Ok });
    window->delete_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].title, CONFIRM_TITLE);
    QCOMPARE(answerer.seen[1].title, ERROR_TITLE);
    QVERIFY(answerer.seen[1].text.startsWith(STORAGE_ERROR_START));
    // The text given in the trigger has to reach the box, so a user sees the database's own reason
    // and not just that something failed.
    QVERIFY(answerer.seen[1].text.contains(QStringLiteral("tasks are kept")));
    QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM followups WHERE task_id = ?"), { id }).toInt(), 1);
    QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 1);
    QCOMPARE(listed_ids(window->task_list), QList<qint64> { id });
}

void TestAllTasks::warnings_without_a_current_row_data()
{
    QTest::addColumn<bool>("delete_pressed");
    QTest::newRow("done") << false;
    QTest::newRow("delete") << true;
}

void TestAllTasks::warnings_without_a_current_row()
{
    QFETCH(bool, delete_pressed);

    const qint64 id = insert_task({ { "title", "listed" }, { "status", OPEN } });
    open_window();
    QCOMPARE(row_count(window->task_list), 1);
    // A list that was just loaded has no current row, so nothing can be marked done or deleted by
    // mistake right after opening.
    QVERIFY(!window->task_list->currentIndex().isValid());

    // Answers "yes" to anything: if the confirmation came up without a selected row, the delete
    // would go through and show in the database check below.
    ModalAnswerer answerer(QMessageBox::Yes);
    (delete_pressed ? window->delete_button : window->done_button)->click();
    QVERIFY(test_support::writes_landed());
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QLatin1Char('|') + SELECT_FIRST });
    QCOMPARE(
        sql_rows(QStringLiteral("SELECT status FROM tasks WHERE id = ?"), { id }), (QList<QVariantList> { { OPEN } }));

    // A search that takes the current row away leaves none current either.
    window->task_list->setCurrentIndex(row_index(window->task_list, 0));
    window->search_input->setText(QStringLiteral("nothing like it"));
    QVERIFY(settled(window.get()));
    // Emptied so that the next comparison sees just the box raised by the second click.
    answerer.seen.clear();
    (delete_pressed ? window->delete_button : window->done_button)->click();
    QVERIFY(test_support::writes_landed());
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QLatin1Char('|') + SELECT_FIRST });
    QCOMPARE(
        sql_rows(QStringLiteral("SELECT status FROM tasks WHERE id = ?"), { id }), (QList<QVariantList> { { OPEN } }));
}

// The caller learns of the failure in two ways: the box, raised while the window is constructed,
// and loaded(), which stays false.
void TestAllTasks::failing_first_load()
{
    QVERIFY(sql_exec(QStringLiteral("DROP TABLE tasks")));
    // Has to stand before open_window(): the error box comes up inside the constructor, and
    // nothing else would answer it.
    ModalAnswerer answerer;
    open_window();
    QVERIFY(!window->loaded());
    QVERIFY(!window->isVisible());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, ERROR_TITLE);
    QVERIFY(answerer.seen[0].text.startsWith(STORAGE_ERROR_START));
    // The message names the table that could not be read.
    QVERIFY(answerer.seen[0].text.contains(QStringLiteral("tasks")));
}

void TestAllTasks::failing_reload_empties_the_list_and_says_so()
{
    insert_task({ { "title", "first" } });
    open_window();
    QCOMPARE(row_count(window->task_list), 1);
    // Renaming makes each query on the table fail but keeps its rows, so the same data can be
    // brought back further down.
    QVERIFY(sql_exec(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_aside")));

    ModalAnswerer answerer;
    window->search_input->setText(QStringLiteral("f"));
    QVERIFY(settled(window.get()));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, ERROR_TITLE);
    // The old rows do not stay under a search that failed, where they would look like its result.
    QCOMPARE(row_count(window->task_list), 0);

    QVERIFY(sql_exec(QStringLiteral("ALTER TABLE tasks_aside RENAME TO tasks")));
    window->refresh_button->click();
    QVERIFY(settled(window.get()));
    // Still the one box from the failed search: the refresh that worked adds none.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(row_count(window->task_list), 1);
}

// The browser keeps one detail window at a time. Opening another task replaces it, whether the
// opening came from a call or from a double-click.
void TestAllTasks::detail_window_replaces_the_earlier_one()
{
    const qint64 done_id = insert_task({ { "title", "finished" }, { "status", DONE }, { "done_date", "1404/01/01" } });
    const qint64 open_id = insert_task({ { "title", "open one" } });
    open_window();
    window->show();

    ModalAnswerer answerer;
    window->open_detail(index_of(window->task_list, done_id));
    // A QPointer turns null when its object is deleted, so it can tell later that the first window
    // has really gone and was not merely hidden.
    QPointer<TaskDetail> first = window->detail_window.get();
    QVERIFY(first);
    QCOMPARE(first->task_id, done_id);
    QVERIFY(first->isVisible());

    // A double-click on the other row puts its window in the same place; the earlier one goes.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect rect = window->task_list->visualRect(index_of(window->task_list, open_id));
    // The click is sent to a point in the viewport, so the row has to be in view for it to land
    // there.
    QVERIFY(window->task_list->viewport()->rect().contains(rect.center()));
    // The view takes a double-click as one only on the row that was pressed before it; on another
    // row it counts as a plain press. The single click makes this row the pressed one.
    QTest::mouseClick(window->task_list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(window->task_list->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(window->detail_window);
    QCOMPARE(window->detail_window->task_id, open_id);
    QVERIFY(window->detail_window->isVisible());
    // processEvents() does not carry out deferred deletions, so they are sent by hand here; a
    // window on its way out through deleteLater() would otherwise still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(answerer.seen.isEmpty());
    window->detail_window.release();
    window->hide();
}

// Follows the whole path from the browser to the detail window to the follow-up form. The save in
// the innermost form has to reach the list by itself: no refresh button is pressed.
void TestAllTasks::detail_window_reloads_the_browser_after_a_followup()
{
    const qint64 id
        = insert_task({ { "title", "chased" }, { "status", OPEN }, { "next_follow_date", days_from_today(-2) } });
    open_window();
    window->show();
    QCOMPARE(background_of(row_index(window->task_list, 0)).color(), PEACH);

    window->open_detail(row_index(window->task_list, 0));
    TaskDetail* detail = window->detail_window.get();
    QVERIFY(detail);
    QVERIFY(detail->follow_button);
    detail->follow_button->click();
    FollowUpForm* form = detail->followup_window.get();
    QVERIFY(form);
    QVERIFY(form->save_button);
    const QString next = days_from_today(5);
    form->next_input->input->setText(next);
    form->result_input->setPlainText(QStringLiteral("called back"));

    ModalAnswerer answerer;
    // The save writes the follow-up and changes the task, and the browser then searches again.
    // Hence the same order of waiting as after a done or a delete.
    form->save_button->click();
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    QCoreApplication::processEvents();

    QCOMPARE(sql_value(QStringLiteral("SELECT next_follow_date FROM tasks WHERE id = ?"), { id }).toString(), next);
    QCOMPARE(row_count(window->task_list), 1);
    const QModelIndex item = row_index(window->task_list, 0);
    // The open task has become awaiting, and with a date five days ahead it is no longer overdue.
    // The type shown is the default one, as the test gave none.
    QCOMPARE(text_of(item),
        QStringLiteral("\U0001F4CC chased\nوضعیت: در انتظار "
                       "پیگیری\nپیگیری: ")
            + next + QStringLiteral("\nنوع: سایر\nشخص: "));
    QCOMPARE(background_of(item).color(), YELLOW);

    window->detail_window.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->hide();
}

// The model knows all its rows from the ids alone and reads the texts page by page as rows are
// shown. The test counts the pages read and those kept, so a view that asks for every row's text
// fails it.
void TestAllTasks::rows_are_read_a_page_at_a_time()
{
    constexpr int COUNT = 5000;
    QVERIFY(insert_many_tasks(COUNT));
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    auto* model = qobject_cast<TaskPageModel*>(window->task_list->model());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), COUNT);
    // Laid out and painted without reading rows that are not shown: the first page, or two.
    QVERIFY(window->task_list->verticalScrollBar()->maximum() > 0);
    QVERIFY2(model->pages_read() <= 2, qPrintable(QString::number(model->pages_read())));

    // Down the whole list: every row shows its own task, and the cache stays bounded.
    QScrollBar* bar = window->task_list->verticalScrollBar();
    // Moves down one screen at a time. grab() paints at once, and painting is what makes the model
    // read the pages in view.
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        window->task_list->viewport()->grab();
        QVERIFY(model->cached_pages() <= TaskPageModel::CACHED_PAGES);
    }
    // Steps of one screen need not end exactly at the bottom, so the last position is painted
    // separately.
    bar->setValue(bar->maximum());
    window->task_list->viewport()->grab();
    QVERIFY(model->pages_read() >= COUNT / TaskPageModel::PAGE_ROWS);
    QVERIFY(model->cached_pages() <= TaskPageModel::CACHED_PAGES);
    for (const int row : { 0, 63, 64, 2500, COUNT - 1 }) {
        const int task = COUNT - row; // newest first
        // Row 0 is task 5000 and row 4999 is task 1. The line break after the number keeps "task
        // 1" from matching the row of task 10 or 1000.
        QVERIFY2(text_of(row_index(window->task_list, row)).contains(QStringLiteral("task %1\n").arg(task)),
            qPrintable(text_of(row_index(window->task_list, row))));
        QCOMPARE(row_index(window->task_list, row).data(Qt::UserRole).toLongLong(), qint64(task));
    }
    // Task 3 is divisible by three and so done; task 5 is open with a follow-up date long past.
    QCOMPARE(background_of(row_index(window->task_list, COUNT - 3)).color(), GREEN);
    QCOMPARE(background_of(row_index(window->task_list, COUNT - 5)).color(), PEACH);
    window->hide();
}

// The first screen is shown before the rows far below it are laid out; those follow between events,
// so that soon the scroll bar and the End key reach the last row.
void TestAllTasks::rows_below_the_first_batch_are_laid_out_soon()
{
    // Three full batches and five rows more, so the last row is reached only in a fourth batch.
    constexpr int COUNT = 3 * TaskPageView::LAYOUT_BATCH + 5;
    QVERIFY(insert_many_tasks(COUNT));
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    TaskPageView* list = window->task_list;
    QCOMPARE(row_count(list), COUNT);
    const QModelIndex last = row_index(list, COUNT - 1);
    // visualRect() is empty for a row that has no place yet, so this waits until the layout has
    // come down to the last row.
    QVERIFY(QTest::qWaitFor([&] { return list->visualRect(last).isValid(); }, 10000));

    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY2(list->viewport()->rect().contains(list->visualRect(last)),
        qPrintable(QStringLiteral("%1 / %2").arg(bar->maximum()).arg(list->visualRect(last).bottom())));
    QVERIFY(text_of(last).contains(QStringLiteral("task 1\n")));

    bar->setValue(0);
    list->setFocus();
    list->setCurrentIndex(row_index(list, 0));
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentIndex().row(), COUNT - 1);
    QVERIFY(list->viewport()->rect().intersects(list->visualRect(last)));
    window->hide();
}

void TestAllTasks::a_key_typed_in_the_list_is_a_search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("found");

    // One title among the 5000 holds this number, so the search leaves a single row.
    QTest::newRow("the start of a title") << QStringLiteral("task 4999") << 1;
    // No row starts with it: a search among the rows read every one of them.
    QTest::newRow("no title starts so") << QStringLiteral("sender 49") << 111;
}

// A key typed with a row focused is not matched against every row, which read every page of the list on
// the GUI thread (seconds at a million tasks): it goes to the search field, searched beside the window.
void TestAllTasks::a_key_typed_in_the_list_is_a_search()
{
    QFETCH(QString, typed);
    QFETCH(int, found);

    constexpr int COUNT = 5000;
    QVERIFY(insert_many_tasks(COUNT));
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* model = qobject_cast<TaskPageModel*>(window->task_list->model());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), COUNT);
    window->task_list->setFocus();
    window->task_list->setCurrentIndex(row_index(window->task_list, 0));
    // Lets the first screen be painted before the count is taken, so pages read for it are not put
    // down to the keys.
    QCoreApplication::processEvents();
    const int pages_before = model->pages_read();

    // The keys are sent to the list, not to the search field. The list passes them on, and the
    // focus moves with them, so the rest of a word goes straight into the field.
    QTest::keyClicks(window->task_list, typed);
    // Nothing beyond the rows on screen was read for the keys.
    QCOMPARE(model->pages_read(), pages_before);
    QCOMPARE(window->search_input->text(), typed);
    QCOMPARE(window->focusWidget(), window->search_input);
    QVERIFY(settled(window.get()));
    // For "sender 49" these are sender 49, 490 to 499 and 4900 to 4999: 1 + 10 + 100 = 111 rows,
    // none of which has a title that starts so.
    QCOMPARE(row_count(window->task_list), found);
    window->hide();
}

void TestAllTasks::typing_never_waits_for_the_list()
{
    const qint64 alpha = insert_task({ { "title", "alpha" } });
    insert_task({ { "title", "beta" } });
    const qint64 alphabet = insert_task({ { "title", "alphabet" } });
    open_window();
    QCOMPARE(row_count(window->task_list), 3);
    // rows_loaded counts the searches that reached the list, which tells one final load from three
    // in a row.
    QSignalSpy loaded(window.get(), &AllTasks::rows_loaded);
    ModalAnswerer answerer;
    {
        // Another program holds the database: a search in the window's own thread would hang the
        // typing for the five-second wait and then fail.
        test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
        // The lock lasts until the end of this block, so none of the searches started inside it
        // can finish there.
        QVERIFY(lock.ok());
        for (const QString& typed : { QStringLiteral("a"), QStringLiteral("al"), QStringLiteral("alp") }) {
            // The last letter of each text is the one to type; the field already holds those
            // before it.
            QTest::keyClicks(window->search_input, typed.right(1));
            QCOMPARE(window->search_input->text(), typed);
            QVERIFY(window->searching());
            // The list keeps its rows until the search is done.
            QCOMPARE(row_count(window->task_list), 3);
        }
        // Even with events handled, no result may arrive while the database is locked.
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 0);
    }
    // Only the last key's search reaches the list; the earlier ones were cancelled on the way.
    QVERIFY(settled(window.get()));
    QCOMPARE(loaded.count(), 1);
    // "alp" is in "alphabet" and "alpha" but not in "beta"; the newer task comes first.
    QCOMPARE(listed_ids(window->task_list), (QList<qint64> { alphabet, alpha }));
    QVERIFY(answerer.seen.isEmpty());
}

// A refresh repeats the search under the text in the field. It takes the place of the search still
// running, whose result would lack the task written in between.
void TestAllTasks::a_reload_overtakes_a_running_search()
{
    QVERIFY(insert_task({ { "title", "first" } }) > 0);
    open_window();
    QSignalSpy loaded(window.get(), &AllTasks::rows_loaded);
    {
        test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
        // Held for this block alone: it keeps the first search from finishing, and it has to be
        // gone before the next task can be written.
        QVERIFY(lock.ok());
        window->search_input->setText(QStringLiteral("no such task"));
        QVERIFY(window->searching());
    }
    // The refresh searches again under the same text; the search it overtook never lands later.
    const qint64 second = insert_task({ { "title", "second no such task" } });
    window->refresh_button->click();
    QVERIFY(settled(window.get()));
    QCOMPARE(loaded.count(), 1);
    // The first task does not hold the searched text and the second does, so a list with just the
    // second can come only from a search made after it was written.
    QCOMPARE(listed_ids(window->task_list), QList<qint64> { second });
    // Whatever the overtaken search still delivers is dropped; a second load would be a wrong one.
    QVERIFY(!QTest::qWaitFor([&loaded] { return loaded.count() > 1; }, 1000));
    QCOMPARE(listed_ids(window->task_list), QList<qint64> { second });
}

void TestAllTasks::enter_opens_the_selected_row_data()
{
    QTest::addColumn<int>("key");
    // Return on the main keys and Enter on the number pad are different key codes, and both have
    // to open the row.
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

void TestAllTasks::enter_opens_the_selected_row()
{
    QFETCH(int, key);
    const qint64 older = insert_task({ { "title", "older" } });
    const qint64 newer = insert_task({ { "title", "newer" } });
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    window->task_list->setFocus();
    // The focus arrives from the window system some time after it is asked for, hence the repeated
    // check.
    QTRY_VERIFY(window->task_list->hasFocus());

    ModalAnswerer answerer;
    // Down from the first row selects the second, as a user moves through the list.
    window->task_list->setCurrentIndex(row_index(window->task_list, 0));
    QTest::keyClick(window->task_list, Qt::Key_Down);
    // Row 1 is the older of the two tasks. Moving with the arrow key selects the row as well as
    // making it current.
    QCOMPARE(
        window->task_list->selectionModel()->selectedIndexes(), QModelIndexList { index_of(window->task_list, older) });
    QTest::keyClick(window->task_list, Qt::Key(key));
    QVERIFY(window->detail_window);
    QCOMPARE(window->detail_window->task_id, older);
    QVERIFY(window->detail_window->isVisible());

    window->task_list->setFocus();
    QTest::keyClick(window->task_list, Qt::Key_Up);
    QTest::keyClick(window->task_list, Qt::Key(key));
    QCOMPARE(window->detail_window->task_id, newer);
    QVERIFY(answerer.seen.isEmpty());

    // With nothing selected, the same warning as the buttons give.
    window->task_list->setFocus();
    // Takes the selection away but leaves the current row where it is, so the warning below shows
    // that Enter goes by the selection.
    window->task_list->clearSelection();
    const QPointer<TaskDetail> open = window->detail_window.get();
    QTest::keyClick(window->task_list, Qt::Key(key));
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QLatin1Char('|') + SELECT_FIRST });
    // The warning leaves the detail window that is already open as it was.
    QCOMPARE(window->detail_window.get(), open.data());
    window->detail_window.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->hide();
}

void TestAllTasks::a_row_only_made_current_by_the_focus_is_not_acted_on_data()
{
    QTest::addColumn<bool>("delete_pressed");
    QTest::newRow("done") << false;
    QTest::newRow("delete") << true;
}

// Makes a row current without selecting it, which leaves it without the usual highlight. A command
// that went by the current row would change a task that the user never chose.
void TestAllTasks::a_row_only_made_current_by_the_focus_is_not_acted_on()
{
    QFETCH(bool, delete_pressed);
    const qint64 id = insert_task({ { "title", "newest" }, { "status", OPEN } });
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    window->status_filter->setFocus();
    QTRY_VERIFY(window->status_filter->hasFocus());

    // Tab from the filter into the list: the newest row becomes current, but nothing is selected.
    QTest::keyClick(window->status_filter, Qt::Key_Tab);
    QTRY_VERIFY(window->task_list->hasFocus());
    QCOMPARE(window->task_list->currentIndex(), index_of(window->task_list, id));
    // A view that gets the focus without a current row makes its first row current but selects
    // nothing.
    QVERIFY(window->task_list->selectionModel()->selectedIndexes().isEmpty());

    ModalAnswerer answerer(QMessageBox::Yes);
    (delete_pressed ? window->delete_button : window->done_button)->click();
    QVERIFY(test_support::writes_landed());
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QLatin1Char('|') + SELECT_FIRST });
    // Neither the status nor the done date may have changed, although any question would have been
    // answered with "yes".
    QCOMPARE(sql_rows(QStringLiteral("SELECT status, done_date FROM tasks WHERE id = ?"), { id }),
        (QList<QVariantList> { { OPEN, QString() } }));

    // Space selects it, as the user sees; then the command acts on it.
    window->task_list->setFocus();
    QTest::keyClick(window->task_list, Qt::Key_Space);
    QCOMPARE(
        window->task_list->selectionModel()->selectedIndexes(), QModelIndexList { index_of(window->task_list, id) });
    answerer.seen.clear();
    // For the delete these answer the question and the report after it. Marking done asks nothing.
    answerer.queue({ QMessageBox::Yes, QMessageBox::Ok });
    (delete_pressed ? window->delete_button : window->done_button)->click();
    QVERIFY(test_support::writes_landed());
    if (delete_pressed)
        QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);
    else
        QCOMPARE(sql_value(QStringLiteral("SELECT status FROM tasks WHERE id = ?"), { id }).toString(), DONE);
    window->hide();
}

void TestAllTasks::a_row_whose_task_is_gone_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("done") << QStringLiteral("done");
    QTest::newRow("delete") << QStringLiteral("delete");
    QTest::newRow("open") << QStringLiteral("open");
}

// The list holds ids that were read earlier, so a row can outlive its task. Done, delete and open
// each have to notice this, say it once and search again.
void TestAllTasks::a_row_whose_task_is_gone()
{
    QFETCH(QString, action);

    // Rows far down are read only when shown: a task deleted before then leaves its row behind.
    QVERIFY(insert_many_tasks(200));
    open_window();
    QCOMPARE(row_count(window->task_list), 200);
    // Far enough down that its page has not been read when the window opens; a page read earlier
    // would still show the task's old text.
    constexpr int ROW = 150;
    // Newest first, row 0 is task 200, so row 150 is task 50.
    const qint64 gone = 200 - ROW;
    QVERIFY(sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { gone }));
    const QModelIndex row = row_index(window->task_list, ROW);
    // Asking for the text makes the model read the page now, after the task was deleted.
    QCOMPARE(text_of(row), MISSING_TEXT);
    QCOMPARE(
        QAccessible::queryAccessibleInterface(window->task_list)->child(ROW)->text(QAccessible::Name), MISSING_TEXT);
    QVERIFY(row.data(GoneRole).toBool());
    // Task 50 had a past follow-up date and would have been peach; a row without a task takes no
    // colour.
    QCOMPARE(background_of(row).style(), Qt::NoBrush);
    // Its neighbours read in the same page are whole.
    QVERIFY(text_of(row_index(window->task_list, ROW + 1)).contains(QStringLiteral("task %1\n").arg(gone - 1)));
    QVERIFY(!row_index(window->task_list, ROW + 1).data(GoneRole).toBool());

    window->task_list->setCurrentIndex(row);
    // The second column is the statuses of all tasks joined into one text, so comparing it later
    // shows whether any of them was changed.
    const QString before
        = sql_rows(QStringLiteral("SELECT COUNT(*), GROUP_CONCAT(status) FROM tasks")).value(0).value(1).toString();
    ModalAnswerer answerer(QMessageBox::Yes);
    if (action == QLatin1String("done"))
        window->done_button->click();
    else if (action == QLatin1String("delete"))
        window->delete_button->click();
    else
        window->open_detail(row);
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    // Said once, nothing else asked or written, no window opened, and the row is taken away.
    QCOMPARE(texts_of(answerer.seen), QStringList { ERROR_TITLE + QLatin1Char('|') + MISSING_TEXT });
    QCOMPARE(sql_rows(QStringLiteral("SELECT COUNT(*), GROUP_CONCAT(status) FROM tasks")).value(0).value(1).toString(),
        before);
    // 200 tasks less the one the test deleted itself: the delete button must not have removed
    // another.
    QCOMPARE(sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 199);
    QVERIFY(!window->detail_window);
    QCOMPARE(row_count(window->task_list), 199);
    QVERIFY(!listed_ids(window->task_list).contains(gone));
}

// Reading pages fails while the ids are already known. That must not look like a deleted task, and
// it must not raise one box per page.
void TestAllTasks::a_page_that_cannot_be_read()
{
    QVERIFY(insert_many_tasks(200));
    open_window();
    QCOMPARE(row_count(window->task_list), 200);
    // The ids stay in the model; from here on each page it tries to read fails.
    QVERIFY(sql_exec(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_aside")));

    ModalAnswerer answerer;
    // Two pages that cannot be read: their rows say so, keep their ids, and the window says it once,
    // from the event loop rather than in the middle of a paint.
    for (const int row : { 150, 100 }) {
        QCOMPARE(text_of(row_index(window->task_list, row)), UNREAD_TEXT);
        QCOMPARE(row_index(window->task_list, row).data(Qt::UserRole).toLongLong(), qint64(200 - row));
        // "Could not be read" and "no longer exists" are different states: the task may well be
        // there.
        QVERIFY(!row_index(window->task_list, row).data(GoneRole).toBool());
    }
    // data() has been called for both pages and no box is up yet. It waits for the event loop,
    // because a box opened while the view paints would run events in the middle of that paint.
    QVERIFY(answerer.seen.isEmpty());
    QTRY_COMPARE(answerer.seen.size(), 1);
    // Gives a second box, one for the other page, the chance to show itself before the count is
    // compared again.
    QCoreApplication::processEvents();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, ERROR_TITLE);
    QVERIFY(answerer.seen[0].text.startsWith(STORAGE_ERROR_START));

    // Once the database is back, a refresh shows every row again.
    QVERIFY(sql_exec(QStringLiteral("ALTER TABLE tasks_aside RENAME TO tasks")));
    window->refresh_button->click();
    QVERIFY(settled(window.get()));
    QVERIFY(text_of(row_index(window->task_list, 150)).contains(QStringLiteral("task 50\n")));
    QCOMPARE(answerer.seen.size(), 1);
}

// Compares the browser's list with a plain QListWidget filled from the same tasks, first by the
// place of a row and then pixel by pixel. The browser's view works out its rows in its own way,
// and this shows that nothing of that can be seen.
void TestAllTasks::looks_like_a_list_of_items()
{
    // Under the program's theme every row kind is as tall as the others, and the list draws exactly
    // what a list of items, each measured by the same delegate, with the same gap, draws.
    const QString theme = test_support::theme_sheet();
    // With an empty sheet both lists would be drawn without the theme, and the comparison would
    // not cover it.
    QVERIFY(!theme.isEmpty());
    const test_support::SheetGuard guard(theme);

    // One task of each kind follows: done, overdue, awaiting and plain open, the last with Persian
    // digits in its title.
    insert_task({ { "title", "done" }, { "sender", "S" }, { "status", DONE }, { "done_date", "1404/02/03" } });
    insert_task(
        { { "title", "overdue" }, { "sender", "S" }, { "status", OPEN }, { "next_follow_date", days_from_today(-1) } });
    insert_task({ { "title", "awaiting" }, { "sender", "رضا" }, { "status", AWAITING },
        { "next_follow_date", days_from_today(1) } });
    insert_task({ { "title", "نامه ۱۲" }, { "status", OPEN } });
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Row 1 is selected here and in the other list below, so the drawing of a selected row is
    // compared as well.
    window->task_list->setCurrentIndex(row_index(window->task_list, 1));

    QListWidget items;
    // This list is a window of its own and inherits nothing from the browser, so the direction and
    // the gap have to be set by hand to match it.
    items.setLayoutDirection(Qt::RightToLeft);
    items.setItemDelegate(new TaskRowDelegate(&items));
    items.setSpacing(2);
    const Result<std::vector<TaskRow>> rows = search_tasks(QString(), ALL);
    QVERIFY(rows.ok());
    // Goes through the same steps as a browser row, kind first and then text, so a difference in
    // the picture comes from the view and not from the contents.
    for (const TaskRow& row : *rows) {
        const RowKind kind = row_kind(row, today());
        items.addItem(make_task_item(row, browser_row_text(row, kind), kind));
    }
    items.resize(window->task_list->size());
    items.show();
    QVERIFY(QTest::qWaitForWindowExposed(&items));
    items.setCurrentRow(1);
    QCoreApplication::processEvents();

    // The last row's place depends on the height of each row and gap above it, so an error in any
    // of them shows here with numbers, before the pictures are compared.
    QCOMPARE(window->task_list->visualRect(row_index(window->task_list, 3)), items.visualItemRect(items.item(3)));
    const QImage shown = window->task_list->viewport()->grab().toImage();
    const QImage expected = items.viewport()->grab().toImage();
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(shown == expected);
    items.hide();
    window->hide();
}

void TestAllTasks::one_task_cannot_raise_every_row_data()
{
    QTest::addColumn<QString>("title_sql");

    // In the rows below, hex(zeroblob(n)) gives n pairs of zeros and replace() puts the wanted
    // text in place of each pair. With n = 3, "000000" becomes three copies. This builds huge
    // titles inside SQLite without passing them as parameters.
    QTest::newRow("two lines") << QStringLiteral("'first line' || char(10) || 'second line'");
    QTest::newRow("5000 lines") << QStringLiteral("replace(hex(zeroblob(5000)), '00', 'خط' || char(10))");
    QTest::newRow("100,000 emoji") << QStringLiteral("replace(hex(zeroblob(100000)), '00', '🔥')");
    QTest::newRow("100,000 combining marks")
        << QStringLiteral("'a' || replace(hex(zeroblob(100000)), '00', char(769))");
}

// Rows are alike in height: one task's long title shows as one line of its row, and can neither blank
// the list nor push every other row apart.
void TestAllTasks::one_task_cannot_raise_every_row()
{
    QFETCH(QString, title_sql);

    constexpr int COUNT = 30001;
    QVERIFY(insert_many_tasks(COUNT));
    // The rows' height around task 20 without its long title, then with it.
    QList<int> heights;
    // The first pass measures the row with its short title and the second with the long one. The
    // window is opened anew each time, so nothing measured in the first pass is carried over.
    for (const bool long_title : { false, true }) {
        if (long_title)
            QVERIFY(
                sql_exec(QStringLiteral("UPDATE tasks SET title = ") + title_sql + QStringLiteral(" WHERE id = 20")));
        open_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(settled(window.get()));
        const QModelIndex tall = index_of(window->task_list, 20);
        QVERIFY(tall.isValid());
        // Below the first batch of rows laid out: shown once the layout has reached it.
        QTRY_VERIFY_WITH_TIMEOUT(window->task_list->visualRect(tall).isValid(), 10000);
        window->task_list->scrollTo(tall, QAbstractItemView::PositionAtCenter);
        // A paint or a pending event can still move the layout, so a few rounds let it come to
        // rest before the height is taken.
        for (int i = 0; i < 3; ++i) {
            window->task_list->viewport()->grab();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(window->task_list->visualRect(tall).isValid(), 10000);
        heights << window->task_list->visualRect(tall).height();
        // The height is the same for the row with the long title and for the newest task at the
        // top.
        QCOMPARE(window->task_list->visualRect(row_index(window->task_list, 0)).height(), heights.last());
        // The first pass only supplies the height to compare with; the checks below concern the
        // long title.
        if (!long_title)
            continue;

        // The row shows the title's start on one line.
        const QString shown = tall.data(Qt::DisplayRole).toString();
        // Five lines have four line breaks between them. A title of 5000 lines that was shown as
        // it is would add thousands.
        QCOMPARE(shown.count(QLatin1Char('\n')), 4);
        // The text given to the view is cut short too, since laying out a line of 100,000
        // characters would be slow even if most of it were hidden.
        QVERIFY(shown.size() < 1000);
        // Every task can still be reached.
        QVERIFY(window->task_list->verticalScrollBar()->maximum() > 0);
        window->task_list->setFocus();
        window->task_list->setCurrentIndex(row_index(window->task_list, 0));
        QTest::keyClick(window->task_list, Qt::Key_End);
        QCOMPARE(window->task_list->currentIndex().row(), COUNT - 1);
        const QModelIndex last = window->task_list->model()->index(COUNT - 1, 0);
        QVERIFY(window->task_list->viewport()->rect().intersects(window->task_list->visualRect(last)));
        window->hide();
    }
    QCOMPARE(heights.last(), heights.first());
}

void TestAllTasks::reloads_run_on_the_worker_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("refresh") << QStringLiteral("refresh");
    QTest::newRow("done") << QStringLiteral("done");
    QTest::newRow("delete") << QStringLiteral("delete");
}

// A reload is a search like a typed one, whose time grows with the data: the click returns with the
// search still under way, and the list follows once it is done.
void TestAllTasks::reloads_run_on_the_worker()
{
    QFETCH(QString, action);
    const qint64 first = insert_task({ { "title", "first" } });
    const qint64 second = insert_task({ { "title", "second" } });
    open_window();
    QCOMPARE(listed_ids(window->task_list), (QList<qint64> { second, first }));
    window->task_list->setCurrentIndex(index_of(window->task_list, second));
    // Written after the list was loaded, so its place in the list at the end shows that the reload
    // read the database again and did not just change the rows it had.
    const qint64 third = insert_task({ { "title", "third" } });

    ModalAnswerer answerer(QMessageBox::Yes);
    if (action == QLatin1String("refresh"))
        window->refresh_button->click();
    else if (action == QLatin1String("done"))
        window->done_button->click();
    else
        window->delete_button->click();
    // The click returns with its work under way: the search of a refresh, or the write of a done or a
    // delete, after which the store's announcement has the list searched again.
    if (action == QLatin1String("refresh"))
        QVERIFY(window->searching());
    else
        QVERIFY(window->write->busy());
    // For the refresh there is no write to wait for; for the other two the search starts only
    // after this.
    QVERIFY(test_support::writes_landed());
    QVERIFY(settled(window.get()));
    // The task marked done stays, because the filter is on "all"; the deleted one goes. The third
    // task is on top in either case.
    const QList<qint64> expected
        = action == QLatin1String("delete") ? QList<qint64> { third, first } : QList<qint64> { third, second, first };
    QCOMPARE(listed_ids(window->task_list), expected);
}

void TestAllTasks::a_long_search_is_searched_not_refused_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("found");

    // The same letter as in the description of the task to find, so whatever length is left after
    // the cut still matches it.
    const QString letters = QString(25000, QChar(u'ب'));
    QTest::newRow("25,000 Persian letters") << letters << true;
    // The different letter at the very end is cut away with the rest; if it were searched, nothing
    // would be found.
    QTest::newRow("32,000 characters") << QString(32000, QChar(u'ب')) + QStringLiteral("ج") << true;
    // The wildcard counts towards the length like any character, so one letter less is left after
    // it.
    QTest::newRow("wildcards and 25,000 letters") << QStringLiteral("%") + letters << true;
    QTest::newRow("not there") << QString(25000, QChar(u'پ')) << false;
}

// The field takes a phrase, not a document: a long paste is cut where the field shows it, and what
// is left is searched like any text, never reported as a database error.
void TestAllTasks::a_long_search_is_searched_not_refused()
{
    QFETCH(QString, pasted);
    QFETCH(bool, found);
    // 300 letters in a row hold the cut text as long as the field's limit is no longer than that.
    // The limit told in the tooltip is 200.
    const qint64 id = insert_task({ { "title", "long" }, { "description", QString(300, QChar(u'ب')) } });
    insert_task({ { "title", "other" } });
    open_window();
    QCOMPARE(window->search_input->maxLength(), SEARCH_TEXT_MAX_LENGTH);
    QVERIFY(window->search_input->toolTip().contains(QStringLiteral("200")));

    ModalAnswerer answerer;
    window->search_input->setText(pasted);
    QVERIFY(settled(window.get()));
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));
    // The limit also holds for text set by the program, not just for typing, so the field shows
    // exactly what is searched.
    QCOMPARE(window->search_input->text(), pasted.left(SEARCH_TEXT_MAX_LENGTH));
    QCOMPARE(listed_ids(window->task_list), found ? QList<qint64> { id } : QList<qint64> {});
}

void TestAllTasks::the_browser_never_waits_for_a_foreign_lock_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("scroll") << QStringLiteral("scroll");
    QTest::newRow("done") << QStringLiteral("done");
    QTest::newRow("delete") << QStringLiteral("delete");
}

// While another instance holds the write lock, rows not read yet show a neutral placeholder instead
// of freezing the window, and their text appears once the lock is gone, without a reload. Done and
// Delete wait for the lock as every write does, then say it failed and change nothing.
void TestAllTasks::the_browser_never_waits_for_a_foreign_lock()
{
    QFETCH(QString, action);
    QVERIFY(insert_many_tasks(300));
    open_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QModelIndex top = row_index(window->task_list, 0);
    // Read before the lock is taken, so the first page is known and the rows far below it are not.
    QVERIFY(text_of(top).contains(QStringLiteral("task 300\n")));
    window->task_list->setCurrentIndex(top);
    // Ordered by id, so the first entry is task 1, the one that the other instance changes when it
    // commits.
    const QList<QVariantList> before = sql_rows(QStringLiteral("SELECT id, status, priority FROM tasks ORDER BY id"));

    test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
    QVERIFY(lock.ok());
    ModalAnswerer answerer(QMessageBox::Yes);
    if (action == QLatin1String("scroll")) {
        const int pages_read = static_cast<TaskPageModel*>(window->task_list->model())->pages_read();
        window->task_list->scrollToBottom();
        QCoreApplication::processEvents();
        // Row 250 of 300 is task 50. Its page was not read before the lock, so the model has the
        // id but no text for it.
        const QModelIndex far = row_index(window->task_list, 250);
        QCOMPARE(text_of(far), TaskPageModel::PENDING_TEXT);
        QCOMPARE(background_of(far).style(), Qt::NoBrush);
        QCOMPARE(far.data(Qt::UserRole).toLongLong(), qint64(50));
        QVERIFY(!far.data(GoneRole).toBool());
        // The model did try to read and gave up at once: the attempt counts as a page read,
        // although the row still shows the placeholder.
        QVERIFY(static_cast<TaskPageModel*>(window->task_list->model())->pages_read() > pages_read);
        QVERIFY(answerer.seen.isEmpty());
        // The commit has to go through, so the browser must not hold a lock of its own while it
        // waits.
        QVERIFY(lock.finish(OTHER_INSTANCE_WRITES));
        QTRY_VERIFY(text_of(row_index(window->task_list, 250)).contains(QStringLiteral("task 50\n")));
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));
        window->hide();
        return;
    }
    (action == QLatin1String("done") ? window->done_button : window->delete_button)->click();
    // Returns once the write has given up waiting for the lock, which is held until after the
    // checks on the boxes.
    QVERIFY(test_support::writes_landed());
    const QStringList seen = texts_of(answerer.seen);
    QVERIFY(!seen.isEmpty());
    // The last box is compared because a delete asks its question first, while a done goes
    // straight to the error.
    QVERIFY2(seen.last().startsWith(ERROR_TITLE + QLatin1Char('|') + STORAGE_ERROR_START), qPrintable(seen.last()));
    QVERIFY(lock.finish(OTHER_INSTANCE_WRITES));
    QList<QVariantList> expected = before;
    expected[0][2] = 7; // the other instance's own change
    // Apart from that one priority the table is as before: the write that failed left nothing
    // behind.
    QCOMPARE(sql_rows(QStringLiteral("SELECT id, status, priority FROM tasks ORDER BY id")), expected);
    QCOMPARE(row_count(window->task_list), 300);
    window->hide();
}

void TestAllTasks::a_search_waiting_on_a_lock_ends_with_the_window_data()
{
    QTest::addColumn<bool>("destroyed"); // as quitting does; else only closed
    QTest::newRow("window closed") << false;
    QTest::newRow("program quits") << true;
}

// A search stuck behind another instance's lock lets go of the database as soon as its window is
// closed, well within the five seconds it would otherwise wait, and the other instance commits.
void TestAllTasks::a_search_waiting_on_a_lock_ends_with_the_window()
{
    QFETCH(bool, destroyed);
    QVERIFY(insert_many_tasks(10));
    open_window();
    window->show();
    test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
    QVERIFY(lock.ok());
    ModalAnswerer answerer;
    window->search_input->setText(QStringLiteral("task"));
    // The connection counted here is the worker's, opened for the search. Waiting for it makes
    // sure that the search is at the database, not still waiting to start.
    QTRY_COMPARE(DbSession::open_connections(), 1);
    QVERIFY(window->searching());
    if (destroyed) {
        tester.reset();
        window.reset();
        // Checked without any wait: destroying the window has to end the search and close its
        // connection before it returns, since the program may exit right after.
        QCOMPARE(DbSession::open_connections(), 0);
    } else {
        window->close();
        // Closing does not have to wait for the worker, so the connection gets a moment to go. 2.5
        // seconds is half of what the search would wait for the lock if nobody stopped it.
        QTRY_COMPARE_WITH_TIMEOUT(DbSession::open_connections(), 0, 2500);
    }
    QVERIFY(lock.finish(OTHER_INSTANCE_WRITES));
    QCoreApplication::processEvents();
    // A search stopped by closing is no error and must not be reported as one.
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));
    if (destroyed)
        return;
    // Shown again, it searches again.
    window->show();
    QVERIFY(settled(window.get()));
    // The text "task" is still in the field, and all ten titles hold it.
    QCOMPARE(row_count(window->task_list), 10);
    window->hide();
}

void TestAllTasks::a_wildcard_search_ends_with_the_window_data()
{
    QTest::addColumn<bool>("destroyed"); // as quitting does; else only closed
    QTest::newRow("window closed") << false;
    QTest::newRow("program quits") << true;
}

// Three descriptions of 10 MB and a typed run of letters that matches at every place of them before
// it fails: LIKE needed the better part of a minute here, in calls that nothing interrupts. Closing
// the browser or quitting ends the search within the store's usual wait of five seconds.
void TestAllTasks::a_wildcard_search_ends_with_the_window()
{
    QFETCH(bool, destroyed);
    for (int i = 0; i < 3; ++i) {
        // Five million letters of two bytes each in UTF-8, which makes the 10 MB.
        QVERIFY(sql_exec(QStringLiteral("INSERT INTO tasks (title, description) "
                                        "VALUES ('huge', replace(hex(zeroblob(5000000)), '00', 'ا'))")));
    }
    open_window();
    window->show();
    QVERIFY(settled(window.get()));
    auto* search = window->findChild<TaskSearch*>();
    QVERIFY(search);
    // Counts the answers sent by the search, so the end of the test can tell a search that was
    // stopped from one that ran to its end.
    QSignalSpy delivered(search, &TaskSearch::finished);
    ModalAnswerer answerer;
    // 190 letters that match at nearly every place, one character of any kind, then a letter that
    // the descriptions do not hold. Each start therefore costs close to 200 comparisons before it
    // fails. At 192 characters the text stays below the field's limit, which the comparison after
    // it makes sure of.
    const QString typed = QString(190, QChar(u'ا')) + QStringLiteral("_ب");
    window->search_input->setText(typed);
    QCOMPARE(window->search_input->text(), typed);
    QTRY_COMPARE(DbSession::open_connections(), 1);
    QVERIFY(window->searching());
    QElapsedTimer ending;
    ending.start();
    // Destroying blocks until the worker has ended, so the time is taken around it. Closing
    // returns earlier, so there the wait itself has the limit.
    if (destroyed) {
        tester.reset();
        window.reset();
        QCOMPARE(DbSession::open_connections(), 0);
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
    } else {
        window->close();
        QTRY_COMPARE_WITH_TIMEOUT(DbSession::open_connections(), 0, 5000);
        QCoreApplication::processEvents();
        // Stopped, not finished: no list was delivered.
        QCOMPARE(delivered.count(), 0);
    }
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts_of(answerer.seen).join(QLatin1Char('\n'))));
}

// One finished signal goes to several receivers with the same list of ids. A receiver that moved
// the ids out would leave the next one with an empty list.
void TestAllTasks::every_receiver_sees_the_same_ids()
{
    const qint64 first = insert_task({ { "title", "first" } });
    const qint64 second = insert_task({ { "title", "second" } });
    open_window();
    auto* search = window->findChild<TaskSearch*>();
    QVERIFY(search);
    std::vector<std::vector<qint64>> received;
    for (int i = 0; i < 2; ++i) {
        connect(search, &TaskSearch::finished, window.get(),
            [&received](const Result<void>&, const std::vector<qint64>& ids) { received.push_back(ids); });
    }
    // The letter is in both titles, so the answer has two ids and an emptied list would stand out.
    window->search_input->setText(QStringLiteral("s"));
    QVERIFY(settled(window.get()));
    QCOMPARE(received.size(), std::size_t(2));
    QCOMPARE(received[0], (std::vector<qint64> { second, first }));
    QCOMPARE(received[1], received[0]);
    QCOMPARE(listed_ids(window->task_list), (QList<qint64> { second, first }));
}

// A browser opened on a database without an index builds it beside the window, with a line saying how far
// it is and a button that stops it; a browser opened later goes on with it, and searches then go through
// it with the same rows.
void TestAllTasks::the_search_index_is_built_beside_the_window()
{
    // 2500 tasks, of which every third is done; the searches below count on these numbers.
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                                    "INSERT INTO tasks (title, sender, status) SELECT 'نامه ' || i, 'علي', "
                                    "CASE WHEN i % 3 THEN 'باز' ELSE 'انجام شد' END FROM n")));
    QVERIFY(!search_index::ready());
    open_window();
    auto* build = window->findChild<SearchIndexBuild*>();
    QVERIFY(build);
    // Only looked at, the browser builds nothing.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!build->running());
    // No file either: opening and showing the window must not start the work.
    QVERIFY(!QFileInfo::exists(search_index::index_file()));
    QVERIFY(build);
    // The button pressed as soon as the line first shows, before anything else the build sends.
    int reports = 0;
    bool line_shown = false;
    QString line;
    // Runs at each progress report, but only the first one looks at the widgets and presses the
    // button. The state is stored in variables because the line is hidden again by the time the
    // test goes on.
    connect(build, &SearchIndexBuild::progress, window.get(), [&]() {
        if (reports++ > 0)
            return;
        line_shown = window->index_progress->isVisible() && window->index_cancel_button->isVisible();
        line = window->index_progress->text();
        // Pressed from inside the report, so the build is told to stop before it can send another
        // one.
        QTest::mouseClick(window->index_cancel_button, Qt::LeftButton);
    });
    // The first search the index could answer reads every task and has the index built.
    window->search_input->setText(QStringLiteral("نامه 7"));
    QTRY_VERIFY(reports > 0);
    QVERIFY(line_shown);
    QVERIFY2(line.contains(QStringLiteral("نمایهٔ جستجو")), qPrintable(line));
    // Its figures in the digits of every other counter of the program.
    QVERIFY2(line.contains(QRegularExpression(QStringLiteral("[0-9]+٪ \\([0-9]+ از [0-9]+ کار\\)"))), qPrintable(line));
    QVERIFY(!build->running());
    // Leaves time for a report that was already on its way; the count must still be one after it.
    QTest::qWait(50);
    QCOMPARE(reports, 1);
    QVERIFY(!window->index_progress->isVisible());
    QVERIFY(!window->index_cancel_button->isVisible());
    // Stopped by the user: a search that reads every task does not start it again.
    window->search_input->setText(QStringLiteral("نامه 12"));
    QTRY_VERIFY(!window->searching());
    QVERIFY(!build->running());
    // Numbers that begin with 12 up to 2500: 12, 120 to 129 and 1200 to 1299, so 1 + 10 + 100 =
    // 111.
    QCOMPARE(window->task_list->model()->rowCount(), 111);

    // Replaces the first browser. The choice to stop the build belonged to that window, so a
    // search in the new one may ask for it again.
    open_window();
    // The earlier pointer went with the old window, so the build object is looked up again.
    build = window->findChild<SearchIndexBuild*>();
    QSignalSpy finished(build, &SearchIndexBuild::finished);
    window->show();
    window->search_input->setText(QStringLiteral("نامه 7"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(finished.first().first().value<Result<void>>().ok());
    QVERIFY(search_index::ready());
    QVERIFY(!window->index_progress->isVisible());
    window->status_filter->setCurrentText(DONE);
    window->search_input->setText(QStringLiteral("نامه 12"));
    QTRY_VERIFY(!window->searching());
    // The multiples of three among the 111: 12 itself, four from 120 to 129 and 34 from 1200 to
    // 1299, which makes 39.
    QCOMPARE(window->task_list->model()->rowCount(), 39);
    // The newest of them: 1299 is 3 times 433, so it is done.
    QCOMPARE(window->task_list->model()->index(0, 0).data(Qt::UserRole).toLongLong(), 1299);
}

// Tasks whose ids another program made text cannot be indexed: the line says so and stays, the search
// reads every task, and no build is asked for again.
void TestAllTasks::an_index_that_gives_way_says_so_once()
{
    QVERIFY(sql_exec(QStringLiteral("DROP TABLE tasks")));
    // The same twelve columns as usual, but the id is text. Such ids as "T1" cannot be read as the
    // whole numbers that the index goes by.
    QVERIFY(
        sql_exec(QStringLiteral("CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL, task_type TEXT, "
                                "sender TEXT, create_date TEXT, deadline TEXT, next_follow_date TEXT, "
                                "description TEXT, file_path TEXT, status TEXT, priority INTEGER, done_date TEXT)")));
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 41) "
                                    "INSERT INTO tasks (id, title, status) SELECT 'T' || i, 'کار شماره ' || i, 'باز' "
                                    "FROM n")));
    // Has to be set before the build runs. It also makes the warning a requirement: the test fails
    // if no such message is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("search index")));
    open_window();
    auto* build = window->findChild<SearchIndexBuild*>();
    QSignalSpy finished(build, &SearchIndexBuild::finished);
    window->show();
    window->search_input->setText(QStringLiteral("کار شماره"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    // "Refused" is told apart from an ordinary failure: trying again would not help while the ids
    // are text.
    QVERIFY(finished.first().first().value<Result<void>>().refused());
    QVERIFY(window->index_progress->isVisible());
    // The line names the cause, the ids of the tasks, and stays in view, while the button is gone
    // because there is nothing left to stop.
    QVERIFY2(window->index_progress->text().contains(QStringLiteral("شناسهٔ کارها")),
        qPrintable(window->index_progress->text()));
    QCOMPARE(test_support::heard_name(window->index_progress), window->index_progress->text());
    QVERIFY(!window->index_cancel_button->isVisible());
    QTRY_VERIFY(!window->searching());
    QCOMPARE(window->task_list->model()->rowCount(), 41);

    // A second search that has to read every task, which would normally ask for the index; the
    // count of finished builds must stay at one.
    window->search_input->setText(QStringLiteral("شماره 1"));
    QTRY_VERIFY(!window->searching());
    QVERIFY(!build->running());
    QCOMPARE(finished.size(), 1);
    QVERIFY(window->index_progress->isVisible());
}

// A long answer from the index lists its first rows at once and the rest after them: the rows shown stay,
// and the whole list is the search's answer in its order.
void TestAllTasks::first_rows_stay_while_the_rest_come()
{
    QVERIFY(sql_exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                                    "INSERT INTO tasks (title) SELECT 'پرونده ' || i FROM n")));
    std::atomic<bool> cancelled { false };
    // Built here, before the window opens, so that the search below is answered from the index at
    // once. The flag is never set, so the build runs to its end.
    QVERIFY(search_index::bring_up_to_date(&cancelled, {}).ok());
    open_window();
    window->show();
    auto* search = window->findChild<TaskSearch*>();
    QSignalSpy first(search, &TaskSearch::first_rows);
    QSignalSpy inserted(window->task_list->model(), &QAbstractItemModel::rowsInserted);
    window->search_input->setText(QStringLiteral("پرونده"));
    QTRY_VERIFY(!window->searching());
    // One early batch and one insertion for the remainder. More insertions would mean that the
    // list was put together piece by piece.
    QCOMPARE(first.size(), 1);
    QCOMPARE(inserted.size(), 1);
    std::vector<qint64> expected;
    // The same search made directly, without the window, gives the full order to compare with.
    QVERIFY(search_task_ids(QStringLiteral("پرونده"), ALL, &expected).ok());
    QCOMPARE(expected.size(), size_t(600));
    QCOMPARE(window->task_list->model()->rowCount(), 600);
    // Every 97th row is compared: 0, 97, 194 and so on to 582. These seven are spread over the
    // whole list, so the first rows and those added later are both covered.
    for (int row = 0; row < 600; row += 97)
        QCOMPARE(window->task_list->model()->index(row, 0).data(Qt::UserRole).toLongLong(), expected[size_t(row)]);
}

// Supplies main() with an application object, which the widgets need. The include after it brings
// in the generated code for the test class, which is declared in this source file and not in a
// header.
QTEST_MAIN(TestAllTasks)
#include "tst_all_tasks.moc"
