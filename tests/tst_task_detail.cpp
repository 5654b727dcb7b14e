/*
 * Exercises the task detail window against a real store in a temporary folder: rows are put in
 * with plain SQL, a TaskDetail is built on a task's id, and the tests then compare what it shows,
 * opens and writes with what is stored. A CountingList beside it stands for the other open windows
 * and counts the store's announcements, so a test can tell that one action led to one reload or to
 * none. Message boxes are answered by a ModalAnswerer that must exist before the action that opens
 * them. Writes started by a click are followed by writes_landed() before the results are looked
 * at. Long texts reach their views in parts, so their tests look at the window both before the
 * event loop has run and after complete() turns true.
 */
#include "views/windows/task_detail.h"

#include "app/store/changes.h"
#include "app/store/connection.h"
#include "app/store/paths.h"
#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/windows/list_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

using test_support::ModalAnswerer;
using test_support::SeenModal;

namespace
{

// The texts below are compared whole with what the window and its boxes say, so a change of
// wording in the program has to be made here too.
const QString ERROR_TITLE = QStringLiteral("خطا");
const QString MISSING_TEXT = QStringLiteral("این کار دیگر "
                                            "وجود ندارد");
const QString CONFIRM_TITLE = QStringLiteral("تأیید");
const QString CONFIRM_TEXT = QStringLiteral("آیا این کار انجام "
                                            "شده است؟");
const QString DONE_TITLE = QStringLiteral("انجام شد");
const QString DONE_TEXT = QStringLiteral("کار با موفقیت بسته شد");
// Expected for a NULL path, for an empty one and for a path whose file is gone: the label does not
// tell these apart.
const QString NO_FILE_TEXT = QStringLiteral("\U0001F4CE فایل ضمیمه: ندارد");
const QString FILE_PREFIX = QStringLiteral("\U0001F4CE فایل ضمیمه: ");
const QString NOT_FOUND_TEXT = QStringLiteral("فایل پیدا نشد");
// Shown when a task has no follow-ups. A window on a task that is gone shows an empty history
// instead, which window_on_a_missing_task() checks.
const QString NO_HISTORY = QStringLiteral("هنوز پیگیری "
                                          "ثبت نشده است.");
// The keys of info_fields, in the order the rows stand from top to bottom. Tests also use
// positions in this list: 1 is the sender, 4 the next follow-up and 5 the status. Expected value
// lists follow the same order, so inserting or moving a name shifts all of these.
const QStringList FIELD_NAMES = { QStringLiteral("نوع کار"), QStringLiteral("فرستنده"), QStringLiteral("تاریخ ایجاد"),
    QStringLiteral("مهلت نهایی"), QStringLiteral("پیگیری بعدی"), QStringLiteral("وضعیت") };

// A list window that reads again whenever the store announces a change, as the real ones do, and only
// counts it; a test looks around at each one.
class CountingList final : public ListWindow
{
public:
    CountingList() { connect(StoreChanges::instance(), &StoreChanges::changed, this, &CountingList::load_tasks); }
    void load_tasks() override
    {
        // Counted before the hook runs, so a hook that reads loads finds the current announcement
        // included. An empty std::function throws when called, hence the check.
        ++loads;
        if (on_load)
            on_load();
    }
    int loads = 0;
    // Left empty by tests that only count. mark_done() sets it to look at the window and the boxes
    // at the very moment of the announcement, which later checks could not reconstruct.
    std::function<void()> on_load;
};

using test_support::OpenedUrls;

// Inserts a task with the given columns and returns its id. The title has a default that a
// caller's own title replaces, since QVariantMap::insert() overwrites an existing key:
// add_task({}) stores "پاسخ اداره", which the rows of big_content_is_whole_and_bounded_data() that
// leave the title alone rely on.
qint64 add_task(const QVariantMap& columns)
{
    QVariantMap all = { { QStringLiteral("title"), QStringLiteral("پاسخ اداره") } };
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        all.insert(it.key(), it.value());
    return test_support::insert_task(all);
}

// Returns void because QVERIFY leaves the function with a bare return. A failed insert is recorded
// as a failure of the test but ends this helper alone; the calling test goes on to its next line.
void add_followup_row(
    qint64 task_id, const QVariant& date, const QVariant& person, const QVariant& result, const QVariant& next)
{
    QVERIFY(test_support::sql_exec(QStringLiteral("INSERT INTO followups (task_id, follow_date, person, result, "
                                                  "next_follow_date) VALUES (?, ?, ?, ?, ?)"),
        { task_id, date, person, result, next }));
}

// The columns by position: 0 is the status, 1 the done date, 2 the next follow-up date. A task
// that is gone gives an empty list, so indexing the result with [] needs a row known to exist;
// value() tolerates its absence.
QVariantList task_state(qint64 id)
{
    const QList<QVariantList> rows = test_support::sql_rows(
        QStringLiteral("SELECT status, done_date, next_follow_date FROM tasks WHERE id = ?"), { id });
    return rows.isEmpty() ? QVariantList() : rows.first();
}

// Makes the folder with its parents and a one-byte file in it, and returns the file's path, or an
// empty string if the file can't be opened for writing. The file is closed when the QFile goes out
// of scope, so it is complete on disk for the caller.
QString make_file(const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("x");
    return path;
}

// Reads the values in the order of FIELD_NAMES, not in the order of the container, so that the
// result can be compared with a plain list. A name missing from info_fields would give a null
// label here, so a renamed field crashes instead of failing a comparison.
QStringList shown_values(const TaskDetail& detail)
{
    QStringList values;
    for (const QString& name : FIELD_NAMES)
        values << detail.info_fields.value(name)->text();
    return values;
}

} // namespace

// Qt Test runs the private slots as tests: initTestCase() once, then init() and cleanup() around
// each test and around each row of a data-driven one. A slot ending in _data supplies the rows of
// the slot named before the ending. The window, the list and the folder are members because a
// failed check returns from the test at once, and cleanup() still has to take them down.
class TestTaskDetail final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void big_content_is_whole_and_bounded_data();
    void big_content_is_whole_and_bounded();

    void window_as_laid_out();
    void long_texts_stand_at_the_right();
    void fields_show_the_stored_task_data();
    void fields_show_the_stored_task();
    void history_lists_the_followups_data();
    void history_lists_the_followups();
    void attachment_rules_data();
    void attachment_rules();
    void file_gone_after_the_load();
    void window_on_a_missing_task();
    void mark_done_data();
    void mark_done();
    void repeat_line_data();
    void repeat_line();
    void repeating_task_done_here_comes_back();
    void mark_done_of_a_deleted_task_changes_nothing();
    void mark_done_storage_error_keeps_the_window();
    void followup_button_replaces_the_form_whose_save_this_window_reads();
    void edit_button_opens_the_form_whose_save_this_window_reads();
    void description_reads_as_the_store_reads_it_data();
    void description_reads_as_the_store_reads_it();
    void long_history_is_read_in_order();
    void long_history_waits_out_another_instances_lock();
    void closing_while_the_text_comes_in();
    void long_texts_are_heard_as_stored_data();
    void long_texts_are_heard_as_stored();
    void label_text_cuts_what_a_label_lays_out_data();
    void label_text_cuts_what_a_label_lays_out();

private:
    // Holds the temporary data folder of the running test. It is declared before the list and the
    // window, so it is also destroyed after them if the object goes away with them still set.
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<CountingList> list;
    std::unique_ptr<TaskDetail> detail;
};

void TestTaskDetail::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestTaskDetail::init()
{
    // When a check fails in init(), Qt Test leaves out the test itself, so no test body runs
    // without its folder and store.
    QVERIFY(test_support::begin_window_test(data));
    list = std::make_unique<CountingList>();
}

void TestTaskDetail::cleanup()
{
    // The order matters: the window may still be taking in a long description or history from the
    // store, so it goes before the list and before the folder that holds the database.
    detail.reset();
    list.reset();
    test_support::end_window_test(data);
}

// Checks the layout by where the widgets are on screen, not by which layout objects hold them, so
// the window may be built differently as long as it looks the same. The task has no repeat rule,
// no file and no follow-ups.
void TestTaskDetail::window_as_laid_out()
{
    const qint64 id = add_task({});
    detail = std::make_unique<TaskDetail>(id);

    QCOMPARE(detail->windowTitle(), QStringLiteral("جزئیات کار"));
    QCOMPARE(detail->size(), QSize(500, 500));
    QCOMPARE(detail->minimumSize(), QSize(450, 400));
    QCOMPARE(detail->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!detail->parentWidget());
    QCOMPARE(detail->task_id, id);

    // What the window shows, read as a user reads it: the scrolled fields, then the three buttons outside
    // them one under another, and printing last; nothing else.
    detail->show();
    // Sizes and positions mean something only after the window has been shown and laid out, so the
    // geometry checks below have to come after this.
    QVERIFY(QTest::qWaitForWindowExposed(detail.get()));
    const QList<QScrollArea*> scrolls = detail->findChildren<QScrollArea*>();
    QCOMPARE(scrolls.size(), 1);
    QScrollArea* scroll = scrolls.first();
    QVERIFY(scroll->widgetResizable());
    const QList<QPushButton*> buttons
        = { detail->follow_button, detail->done_button, detail->edit_button, detail->print_button };
    // Each inner list is one row of the window. rows_top_to_bottom() gives back a description of
    // what is out of order, or an empty string, which is why its result serves both as the
    // condition and as the failure message.
    QList<QList<QWidget*>> rows = { { scroll } };
    QList<QWidget*> expected = { scroll };
    for (QPushButton* button : buttons) {
        rows << QList<QWidget*> { button };
        expected << button;
        QVERIFY(!scroll->isAncestorOf(button));
        // As wide as the fields above them.
        QCOMPARE(test_support::rect_in_window(button).left(), test_support::rect_in_window(scroll).left());
        QCOMPARE(test_support::rect_in_window(button).right(), test_support::rect_in_window(scroll).right());
    }
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
    QList<QWidget*> shown = test_support::shown_children(detail.get());
    // The order was checked above; here both lists are sorted by address so that they compare as
    // sets. A widget shown in the window but not expected fails the comparison, as does an
    // expected one that is missing.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QCOMPARE(detail->follow_button->text(), QStringLiteral("\u2795 ثبت پیگیری جدید"));
    QCOMPARE(detail->done_button->text(), QStringLiteral("\u2714 انجام شد"));
    QCOMPARE(detail->edit_button->text(), QStringLiteral("\u270F\uFE0F ویرایش کار"));
    QCOMPARE(detail->print_button->text(), QStringLiteral("🖨 چاپ"));
    for (QPushButton* button : { detail->follow_button, detail->done_button }) {
        // An equal minimum and maximum fixes the height. The edit button below has Qt's default
        // maximum instead, so its height is left to the layout.
        QCOMPARE(button->minimumHeight(), 35);
        QCOMPARE(button->maximumHeight(), 35);
        QCOMPARE(button->height(), 35);
    }
    QCOMPARE(detail->edit_button->maximumHeight(), QWIDGETSIZE_MAX);

    // The fields, top to bottom: the title, the grid's rows with each name right of its value, the
    // description under its heading, the attachment's line and button, the history under its heading.
    // The headings are found by what they say.
    QLabel* description_heading = nullptr;
    QLabel* history_heading = nullptr;
    // Each pair holds the address of a pointer declared above and the text to look for, so the
    // assignment at the end of the loop fills description_heading and history_heading. The size is
    // compared first because first() must not be called on an empty list.
    for (const auto& [heading, text] : { std::pair { &description_heading, QStringLiteral("توضیحات:") },
             std::pair { &history_heading, QStringLiteral("تاریخچه پیگیری\u200Cها:") } }) {
        const QList<QLabel*> found = test_support::labels_saying(scroll->widget(), text);
        QCOMPARE(found.size(), 1);
        *heading = found.first();
    }
    // Built up twice: column holds the rows for the check of their order, in_column the same
    // widgets flat for the check that nothing else is shown. The repeat line is in neither, since
    // its label is hidden for a task without a rule.
    QList<QList<QWidget*>> column = { { detail->title_label } };
    QList<QWidget*> in_column = { detail->title_label };
    QCOMPARE(detail->info_fields.size(), 6);
    QList<QLabel*> names;
    for (const QString& field : FIELD_NAMES) {
        const QList<QLabel*> found = test_support::labels_saying(scroll->widget(), field + QStringLiteral(":"));
        QCOMPARE(found.size(), 1);
        QLabel* name = found.first();
        QLabel* value = detail->info_fields.value(field);
        QVERIFY(value);
        const QList<QWidget*> row = { name, value };
        // The name comes first in the row and the value second, which in this right-to-left window
        // means that the name stands to the right.
        QVERIFY2(
            test_support::one_row_right_to_left(row).isEmpty(), qPrintable(test_support::one_row_right_to_left(row)));
        column << row;
        in_column << row;
        names << name;
        QCOMPARE(name->styleSheet(), QStringLiteral("font-weight:bold;"));
        QCOMPARE(value->styleSheet(),
            QStringLiteral("background:#ffffff;\nborder:1px solid #d5dce5;\nborder-radius:8px;\npadding:8px;"));
    }
    // A grid: the names share one column and the values another.
    for (int row = 1; row < FIELD_NAMES.size(); ++row) {
        // Rows 1 to 5 are compared with row 0 at both edges, so the columns must agree in width as
        // well as in where they start.
        const QRect name = test_support::rect_in_window(names[row]);
        const QRect value = test_support::rect_in_window(detail->info_fields.value(FIELD_NAMES[row]));
        const QRect first_name = test_support::rect_in_window(names.first());
        const QRect first_value = test_support::rect_in_window(detail->info_fields.value(FIELD_NAMES.first()));
        QCOMPARE(name.left(), first_name.left());
        QCOMPARE(name.right(), first_name.right());
        QCOMPARE(value.left(), first_value.left());
        QCOMPARE(value.right(), first_value.right());
    }
    // The casts give the elements one common type; without them the compiler could not deduce the
    // type of the list from labels, text views and a button.
    for (QWidget* widget : { static_cast<QWidget*>(description_heading), static_cast<QWidget*>(detail->description),
             static_cast<QWidget*>(detail->file_label), static_cast<QWidget*>(detail->open_file_button),
             static_cast<QWidget*>(history_heading), static_cast<QWidget*>(detail->history) }) {
        column << QList<QWidget*> { widget };
        in_column << widget;
    }
    QVERIFY2(test_support::rows_top_to_bottom(column).isEmpty(), qPrintable(test_support::rows_top_to_bottom(column)));
    shown = test_support::shown_children(scroll->widget());
    std::sort(shown.begin(), shown.end());
    std::sort(in_column.begin(), in_column.end());
    QCOMPARE(shown, in_column);
    // The buddy ties a heading to the view below it, which is how assistive technology learns that
    // the heading names that view.
    QCOMPARE(description_heading->buddy(), detail->description);
    QCOMPARE(history_heading->buddy(), detail->history);

    QCOMPARE(detail->title_label->styleSheet(), QStringLiteral("font-size:16px;\nfont-weight:bold;"));
    QVERIFY(detail->description->isReadOnly());
    // Equal limits again: the view keeps 70 pixels whatever the length of its text and scrolls
    // inside them. The history below does the same with 120.
    QCOMPARE(detail->description->minimumHeight(), 70);
    QCOMPARE(detail->description->maximumHeight(), 70);
    QVERIFY(detail->history->isReadOnly());
    QCOMPARE(detail->history->minimumHeight(), 120);
    QCOMPARE(detail->history->maximumHeight(), 120);
    QCOMPARE(detail->open_file_button->text(),
        QStringLiteral("\U0001F4C2 باز کردن فایل "
                       "ضمیمه"));

    // No object names of ours, and every button and field has a name a screen reader can say.
    for (QWidget* widget : detail->findChildren<QWidget*>()) {
        // Qt gives its own inner widgets, such as the viewport of a scroll area, names that start
        // with "qt_". These are left out here and in the next loop.
        if (!widget->objectName().startsWith(QLatin1String("qt_")))
            QVERIFY2(widget->objectName().isEmpty(), qPrintable(widget->objectName()));
    }
    for (QWidget* widget : detail->findChildren<QWidget*>()) {
        // focusPolicy() is a set of bits, so the test for TabFocus also catches StrongFocus and
        // WheelFocus, which contain it. Scroll bars are passed over because they are parts of the
        // views that own them.
        if ((widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QScrollBar*>(widget)
            && !widget->objectName().startsWith(QLatin1String("qt_")))
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
    // The title and the values are heard as they are shown, their captions as descriptions.
    for (auto field = detail->info_fields.cbegin(); field != detail->info_fields.cend(); ++field) {
        // With an accessible name set, a screen reader would say that name in place of the label's
        // text. Left empty, the value itself is heard and the caption goes into the description.
        QVERIFY((*field)->accessibleName().isEmpty());
        QCOMPARE((*field)->accessibleDescription(), field.key());
    }
    QVERIFY(detail->title_label->accessibleName().isEmpty());
    QVERIFY(!detail->title_label->accessibleDescription().isEmpty());
    // What a screen reader says of each control and heading.
    const QList<std::pair<QWidget*, QString>> heard = {
        { detail->title_label, detail->title_label->text() },
        { description_heading, QStringLiteral("توضیحات:") },
        { detail->description, QStringLiteral("توضیحات") },
        { detail->open_file_button, QStringLiteral("باز کردن فایل ضمیمه") },
        { history_heading, QStringLiteral("تاریخچه پیگیری\u200Cها:") },
        { detail->history, QStringLiteral("تاریخچه پیگیری\u200Cها") },
        { detail->follow_button, QStringLiteral("ثبت پیگیری جدید") },
        { detail->done_button, QStringLiteral("انجام شد") },
        { detail->edit_button, QStringLiteral("ویرایش کار") },
        { detail->print_button, QStringLiteral("چاپ یا PDF این کار") },
    };
    for (const auto& [widget, name] : heard)
        QCOMPARE(test_support::heard_name(widget), name);
    for (QLabel* value : std::as_const(detail->info_fields))
        QCOMPARE(test_support::heard_name(value), value->text());
    detail->hide();
}

void TestTaskDetail::fields_show_the_stored_task_data()
{
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("description");

    // The title and the description carry tags, an entity, a line break and spaces at their ends,
    // and are expected back character for character. Trimming, collapsing of spaces or rich text
    // would each make this row fail.
    QTest::newRow("every field") << QVariantMap(
        { { QStringLiteral("title"), QStringLiteral("  نامه به <b>اداره</b>  ") },
            { QStringLiteral("task_type"), QStringLiteral("تماس") },
            { QStringLiteral("sender"), QStringLiteral("شرکت نمونه") },
            { QStringLiteral("create_date"), QStringLiteral("1405/01/10") },
            { QStringLiteral("deadline"), QStringLiteral("1405/02/01") },
            { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/20") },
            { QStringLiteral("status"), STATUS_AWAITING },
            { QStringLiteral("description"),
                QStringLiteral("<b>مهم</b> &amp; فوری\n  خط "
                               "دوم  ") } })
                                 << QStringLiteral("  نامه به <b>اداره</b>  ")
                                 << QStringList({ QStringLiteral("تماس"), QStringLiteral("شرکت نمونه"),
                                        QStringLiteral("1405/01/10"), QStringLiteral("1405/02/01"),
                                        QStringLiteral("1405/01/20"), STATUS_AWAITING })
                                 << QStringLiteral("<b>مهم</b> &amp; فوری\n  خط دوم  ");

    // Given explicitly in both rows below, because add_task() would otherwise put in its default
    // title.
    const QString blank_title = QStringLiteral("بی\u200Cنام");
    QVariantMap empty_texts = { { QStringLiteral("title"), blank_title } };
    // QString("") is empty but not null and is stored as an empty text. The row after this one
    // stores real NULLs in the same columns; both must be shown the same way, as "-" in the fields
    // and as nothing in the description.
    for (const QString& column : { QStringLiteral("task_type"), QStringLiteral("sender"), QStringLiteral("create_date"),
             QStringLiteral("deadline"), QStringLiteral("next_follow_date"), QStringLiteral("status"),
             QStringLiteral("description") })
        empty_texts.insert(column, QString(""));
    QTest::newRow("empty texts") << empty_texts << blank_title << QStringList(6, QStringLiteral("-")) << QString();

    QVariantMap nulls = { { QStringLiteral("title"), blank_title } };
    // Takes the same columns as the row above, except the title, and gives each a QVariant that
    // has a type but no value, which the SQL driver stores as NULL.
    for (auto it = empty_texts.cbegin(); it != empty_texts.cend(); ++it) {
        if (it.key() != QLatin1String("title"))
            nulls.insert(it.key(), QVariant(QMetaType::fromType<QString>()));
    }
    QTest::newRow("NULL columns of an older database")
        << nulls << blank_title << QStringList(6, QStringLiteral("-")) << QString();
}

void TestTaskDetail::fields_show_the_stored_task()
{
    QFETCH(QVariantMap, columns);
    QFETCH(QString, title);
    QFETCH(QStringList, values);
    QFETCH(QString, description);

    const qint64 id = add_task(columns);
    QVERIFY(id > 0);
    // Set up before the window is built, so a box opened by the constructor would be answered and
    // seen instead of blocking the test. None is expected.
    ModalAnswerer answerer;
    detail = std::make_unique<TaskDetail>(id);

    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(detail->title_label->text(), QStringLiteral("\U0001F4CC ") + title);
    QCOMPARE(detail->title_label->textFormat(), Qt::PlainText);
    QCOMPARE(shown_values(*detail), values);
    // A QLabel left to detect the format itself would render a text such as <b>…</b> as bold, so
    // the plain format has to be set on each value.
    for (QLabel* value : detail->info_fields)
        QCOMPARE(value->textFormat(), Qt::PlainText);
    // What is shown is what is stored: tags and entities included, never rendered.
    QCOMPARE(detail->description->toPlainText(), description);
    // Opening the window only reads, so the store announces nothing and the other lists don't
    // reload.
    QCOMPARE(list->loads, 0);
}

void TestTaskDetail::history_lists_the_followups_data()
{
    QTest::addColumn<QList<QVariantList>>("followups");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QList<QVariantList>() << NO_HISTORY;

    // Each row is a list of date, person, result and next date, in the order add_followup_row()
    // takes them. An entry of the expected text starts with a line break and ends with a dashed
    // line and an empty line, so entries can simply be joined one after another.
    QTest::newRow("one") << QList<QVariantList>({ { QStringLiteral("1405/01/12"), QStringLiteral("آقای رضایی"),
        QStringLiteral("قرار شد نامه را "
                       "بفرستند"),
        QStringLiteral("1405/01/19") } })
                         << QStringLiteral("\nپیگیری شماره "
                                           "1\n\nتاریخ: 1405/01/12\n\nشخص: آقای "
                                           "رضایی\n\nنتیجه:\nقرار "
                                           "شد نامه را "
                                           "بفرستند\n\nپیگیری "
                                           "بعدی: 1405/01/19\n\n----------------\n\n");

    // Numbered in the order recorded, whatever their dates; results keep their line breaks; NULLs
    // (rows of older versions) show as nothing.
    QTest::newRow("several, multi-line, NULLs")
        << QList<QVariantList>({ { QStringLiteral("1405/03/01"), QStringLiteral("دفتر"),
                                     QStringLiteral("خط یک\nخط "
                                                    "دو\n\nخط چهار"),
                                     QStringLiteral("1405/03/05") },
               { QStringLiteral("1405/02/01"), QVariant(QMetaType::fromType<QString>()),
                   QVariant(QMetaType::fromType<QString>()), QStringLiteral("1405/02/09") },
               { QString(""), QStringLiteral(" مدیر "), QStringLiteral("تمام"), QString("") } })
        << QStringLiteral("\nپیگیری شماره "
                          "1\n\nتاریخ: 1405/03/01\n\nشخص: "
                          "دفتر\n\nنتیجه:\nخط یک\nخط "
                          "دو\n\nخط "
                          "چهار\n\nپیگیری بعدی: "
                          "1405/03/05\n\n----------------\n\n"
                          "\nپیگیری شماره "
                          "2\n\nتاریخ: 1405/02/01\n\nشخص: "
                          "\n\nنتیجه:\n\n\nپیگیری "
                          "بعدی: "
                          "1405/02/09\n\n----------------\n\n"
                          "\nپیگیری شماره "
                          "3\n\nتاریخ: \n\nشخص:  مدیر "
                          "\n\nنتیجه:\nتمام\n\nپیگیری "
                          "بعدی: "
                          "\n\n----------------\n\n");
}

void TestTaskDetail::history_lists_the_followups()
{
    QFETCH(QList<QVariantList>, followups);
    QFETCH(QString, expected);

    // The other task's follow-up is recorded first, so the table is not empty even in the row
    // without follow-ups, and this task's first entry is number 1 though it is the second row of
    // the table. The numbers must come from counting this task's entries, not from row ids.
    const qint64 id = add_task({});
    const qint64 other = add_task({});
    // Another task's follow-up never shows here.
    add_followup_row(
        other, QStringLiteral("1405/01/01"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("1405/01/02"));
    for (const QVariantList& row : followups)
        add_followup_row(id, row[0], row[1], row[2], row[3]);

    detail = std::make_unique<TaskDetail>(id);
    QCOMPARE(detail->history->toPlainText(), expected);
}

void TestTaskDetail::attachment_rules_data()
{
    // A word for the case rather than a path: Qt Test calls this slot before init() has made the
    // temporary folder for a row, so the path can only be built in the test itself.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("NULL path") << "null" << NO_FILE_TEXT << false;
    QTest::newRow("empty path") << "empty" << NO_FILE_TEXT << false;
    QTest::newRow("file gone") << "gone" << NO_FILE_TEXT << false;
    QTest::newRow("file on disk, name only") << "present" << FILE_PREFIX + QStringLiteral("نامه ۱ final.pdf") << true;
}

void TestTaskDetail::attachment_rules()
{
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(bool, enabled);

    // A folder name with a space, Persian letters and Persian digits, so the path has to survive
    // storing and the conversion to a file URL unharmed.
    const QString folder = QDir(data->root())
                               .filePath(QStringLiteral("پوشه اسناد/سال "
                                                        "۱۴۰۵"));
    QVariant path;
    if (kind == QLatin1String("null"))
        path = QVariant(QMetaType::fromType<QString>());
    else if (kind == QLatin1String("empty"))
        path = QString("");
    else if (kind == QLatin1String("gone"))
        path = QDir(folder).filePath(QStringLiteral("deleted.pdf"));
    else
        path = make_file(folder, QStringLiteral("نامه ۱ final.pdf"));

    OpenedUrls opened;
    // Hands file URLs to the open slot of the recorder, so no real application starts and the URL
    // can be compared. The handler holds for the whole process and is therefore taken off again at
    // the end of the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    detail = std::make_unique<TaskDetail>(add_task({ { QStringLiteral("file_path"), path } }));
    QCOMPARE(detail->file_label->text(), label);
    QCOMPARE(detail->open_file_button->isEnabled(), enabled);
    // The window keeps the stored path also when the file is gone, although the label then says
    // there is none. A NULL path and an empty one both compare equal to an empty string here.
    QCOMPARE(detail->file_path.value_or(QString()), path.toString());

    {
        ModalAnswerer answerer;
        // Called directly because a click on a disabled button does nothing. The method has to
        // check the file for itself and say that it was not found, whatever state the button is
        // in.
        detail->open_attachment();
        if (enabled) {
            QVERIFY(answerer.seen.isEmpty());
            QCOMPARE(opened.urls, QList<QUrl>({ QUrl::fromLocalFile(path.toString()) }));
        } else {
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
            QCOMPARE(answerer.seen.first().text, NOT_FOUND_TEXT);
            QVERIFY(opened.urls.isEmpty());
        }
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestTaskDetail::file_gone_after_the_load()
{
    const QString path = make_file(QDir(data->root()).filePath(QStringLiteral("docs")), QStringLiteral("scan.png"));
    detail = std::make_unique<TaskDetail>(add_task({ { QStringLiteral("file_path"), path } }));
    QCOMPARE(detail->file_label->text(), FILE_PREFIX + QStringLiteral("scan.png"));
    QVERIFY(QFile::remove(path));

    OpenedUrls opened;
    // The recorder again takes the place of the system's opener; here its list has to stay empty,
    // since the file is gone by the time the button is pressed.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    ModalAnswerer answerer;
    // The label still names the file until the next load; pressing the button says it is gone.
    QTest::mouseClick(detail->open_file_button, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(opened.urls.isEmpty());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().text, NOT_FOUND_TEXT);
    QCOMPARE(detail->file_label->text(), FILE_PREFIX + QStringLiteral("scan.png"));

    detail->load_task();
    QCOMPARE(detail->file_label->text(), NO_FILE_TEXT);
    QVERIFY(detail->open_file_button->isEnabled());
}

void TestTaskDetail::window_on_a_missing_task()
{
    const qint64 id = add_task({ { QStringLiteral("sender"), QStringLiteral("x") } });
    // Inserting and then deleting gives an id that really was a task's and now has no row, as when
    // a task is deleted elsewhere just before its window opens.
    QVERIFY(test_support::sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { id }));

    ModalAnswerer answerer;
    detail = std::make_unique<TaskDetail>(id);
    QVERIFY(answerer.seen.isEmpty());
    // Not even the pin that stands before a title is shown, and the history stays empty instead of
    // saying that no follow-up is recorded. No box is opened either.
    QVERIFY(detail->title_label->text().isEmpty());
    QCOMPARE(shown_values(*detail), QStringList(6, QStringLiteral("-")));
    QVERIFY(detail->description->toPlainText().isEmpty());
    QCOMPARE(detail->file_label->text(), NO_FILE_TEXT);
    QVERIFY(!detail->open_file_button->isEnabled());
    QVERIFY(detail->history->toPlainText().isEmpty());
}

// A repeating task says how often it comes back, under its title; any other task has no such line.
void TestTaskDetail::repeat_line_data()
{
    QTest::addColumn<QVariant>("rule"); // none: no row in task_repeats
    QTest::addColumn<QString>("shown"); // empty: no line

    QTest::newRow("no rule") << QVariant() << QString();
    QTest::newRow("daily") << QVariant(QStringLiteral("daily")) << QStringLiteral("🔁 تکرار: هر روز");
    QTest::newRow("weekly") << QVariant(QStringLiteral("weekly")) << QStringLiteral("🔁 تکرار: هر هفته");
    QTest::newRow("monthly") << QVariant(QStringLiteral("monthly")) << QStringLiteral("🔁 تکرار: هر ماه");
    QTest::newRow("yearly") << QVariant(QStringLiteral("yearly")) << QStringLiteral("🔁 تکرار: هر سال");
    // An unknown rule is treated like none: the window shows no line rather than the raw word from
    // the database.
    QTest::newRow("a rule this release does not know") << QVariant(QStringLiteral("hourly")) << QString();
}

void TestTaskDetail::repeat_line()
{
    QFETCH(QVariant, rule);
    QFETCH(QString, shown);

    const qint64 id = add_task({ { QStringLiteral("next_follow_date"), QStringLiteral("1405/05/05") } });
    // An invalid QVariant stands for a task with no row in task_repeats, the state of a task that
    // does not repeat.
    if (rule.isValid())
        QVERIFY(test_support::sql_exec(
            QStringLiteral("INSERT INTO task_repeats (task_id, rule) VALUES (?, ?)"), { id, rule }));
    detail = std::make_unique<TaskDetail>(id);
    detail->show();
    QVERIFY(QTest::qWaitForWindowExposed(detail.get()));

    QList<QLabel*> lines = test_support::labels_saying(detail.get(), shown);
    // With no line expected, the label still exists and must merely be hidden. The list found
    // above is not used in that case, since a search for an empty text says nothing about this
    // label.
    if (shown.isEmpty()) {
        QVERIFY(!detail->repeat_label->isVisible());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QLabel* line = lines.first();
    QVERIFY(line->isVisible());
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(test_support::heard_name(line), shown);
    // Right under the title, above the fields.
    const QList<QList<QWidget*>> rows
        = { { detail->title_label }, { line }, { detail->info_fields.value(QStringLiteral("نوع کار")) } };
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
}

// Done from here, a repeating task leaves its next occurrence, which the list then shows.
void TestTaskDetail::repeating_task_done_here_comes_back()
{
    const qint64 id = add_task({ { QStringLiteral("next_follow_date"), QStringLiteral("1405/05/05") } });
    QVERIFY(test_support::sql_exec(
        QStringLiteral(
            "INSERT INTO task_repeats (task_id, rule, first_follow_date) VALUES (?, 'weekly', '1405/05/05')"),
        { id }));
    detail = std::make_unique<TaskDetail>(id);
    detail->show();
    // Two boxes are expected. The queued Yes answers the question first; the box that reports
    // success then gets the Ok given here as the standing answer.
    ModalAnswerer answerer(QMessageBox::Ok);
    answerer.queue({ QMessageBox::Yes });
    QTest::mouseClick(detail->done_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(task_state(id).value(0).toString(), STATUS_DONE);
    // The next occurrence is a new row with a higher id. The join also demands that it has a rule
    // of its own, without which it would not come back a second time.
    const QList<QVariantList> next = test_support::sql_rows(
        QStringLiteral(
            "SELECT t.status, t.next_follow_date, r.rule FROM tasks t JOIN task_repeats r ON r.task_id = t.id "
            "WHERE t.id > ?"),
        { id });
    QCOMPARE(next.size(), 1);
    QCOMPARE(next.first().value(0).toString(), STATUS_OPEN);
    QCOMPARE(next.first().value(2).toString(), QStringLiteral("weekly"));
    const JalaliDate follow = JalaliDate::from_text(next.first().value(1).toString());
    // Whole weeks on from the first date, the first of them after today.
    QVERIFY(JalaliDate::today() < follow);
    // JalaliDate is compared with < alone here, so "a week earlier is today or before" is written
    // as a negation. If today is 1405/05/20, the date must be 1405/05/26: it is later than today,
    // 1405/05/19 is not, and 21 days from 1405/05/05 leave no remainder when divided by 7.
    QVERIFY(!(JalaliDate::today() < follow.add_days(-7)));
    QCOMPARE((follow.julian_day() - JalaliDate::from_text(QStringLiteral("1405/05/05")).julian_day()) % 7, 0);
    // Finishing the old task and adding the new one is a single write, so it is announced once.
    QCOMPARE(list->loads, 1);
}

void TestTaskDetail::mark_done_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("answer");

    QTest::newRow("open task, confirmed") << STATUS_OPEN << int(QMessageBox::Yes);
    // The task is already done with an old date; confirming again replaces that date with today's.
    QTest::newRow("done again stamps today") << STATUS_DONE << int(QMessageBox::Yes);
    QTest::newRow("awaiting, confirmed") << STATUS_AWAITING << int(QMessageBox::Yes);
    QTest::newRow("answered no") << STATUS_AWAITING << int(QMessageBox::No);
    QTest::newRow("question closed") << STATUS_OPEN << int(QMessageBox::Cancel);
}

void TestTaskDetail::mark_done()
{
    QFETCH(QString, status);
    QFETCH(int, answer);

    // The old done date and the filled next date are there to be overwritten. Without them a
    // window that stored only the status could pass the checks below, or a refused done could hide
    // a change.
    const qint64 id = add_task(
        { { QStringLiteral("status"), status }, { QStringLiteral("done_date"), QStringLiteral("1400/01/01") },
            { QStringLiteral("next_follow_date"), QStringLiteral("1405/05/05") } });
    const QVariantList before = task_state(id);
    detail = std::make_unique<TaskDetail>(id);
    QSignalSpy marked(detail.get(), &TaskDetail::marked_done);
    detail->show();

    // A box without the wanted button (Cancel here) is closed instead, as with its title-bar button.
    ModalAnswerer answerer(QMessageBox::Ok);
    answerer.queue({ QMessageBox::StandardButton(answer) });
    QList<SeenModal> seen_at_reload;
    bool visible_at_reload = false;
    // Copies the boxes seen so far and the window's visibility at the moment of the announcement.
    // One box at that point means that the question had been answered and the success box had not
    // come yet.
    list->on_load = [&] {
        seen_at_reload = answerer.seen;
        visible_at_reload = detail->isVisible();
    };
    QTest::mouseClick(detail->done_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QVERIFY(!answerer.seen.isEmpty());
    QCOMPARE(answerer.seen.first().title, CONFIRM_TITLE);
    QCOMPARE(answerer.seen.first().text, CONFIRM_TEXT);
    // Any answer but Yes has to leave the three stored columns as they were, make no announcement
    // and keep the window open, with no second box.
    if (answer != QMessageBox::Yes) {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(task_state(id), before);
        QCOMPARE(list->loads, 0);
        QVERIFY(detail->isVisible());
        detail->hide();
        return;
    }

    // Stored: Done, today, and an empty (not NULL) next date.
    const QVariantList after = task_state(id);
    QCOMPARE(after[0].toString(), STATUS_DONE);
    QCOMPARE(after[1].toString(), JalaliDate::today().to_text());
    QVERIFY(!after[2].isNull());
    QCOMPARE(after[2].toString(), QString());
    // The lists read the done as soon as it is stored, while this window is still up; then the box,
    // and the window closes, offering the done to its opener for undoing.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, DONE_TITLE);
    QCOMPARE(answerer.seen[1].text, DONE_TEXT);
    QCOMPARE(list->loads, 1);
    QCOMPARE(seen_at_reload.size(), 1);
    QVERIFY(visible_at_reload);
    QCOMPARE(marked.size(), 1);
    // The signal carries the DoneMark that the store needs to undo the done, and it is sent once
    // even though the window closes right after.
    QCOMPARE(marked.first().first().value<DoneMark>().task_id, id);
    QVERIFY(!detail->isVisible());
}

void TestTaskDetail::mark_done_of_a_deleted_task_changes_nothing()
{
    // The sender is a marker: if the window read the deleted task again after the failure, this
    // field would turn into "-".
    const qint64 id = add_task({ { QStringLiteral("sender"), QStringLiteral("اداره") } });
    detail = std::make_unique<TaskDetail>(id);
    detail->show();
    // Deleted in the all-tasks browser while this window stayed open.
    QVERIFY(test_support::sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { id }));

    ModalAnswerer answerer(QMessageBox::Ok);
    answerer.queue({ QMessageBox::Yes });
    QTest::mouseClick(detail->done_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    // The question is still asked, because the window does not notice the deletion until it tries
    // to write. Only the second box tells of it, and since nothing was stored nothing is
    // announced.
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].title, CONFIRM_TITLE);
    QCOMPARE(answerer.seen[1].title, ERROR_TITLE);
    QCOMPARE(answerer.seen[1].text, MISSING_TEXT);
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);
    QCOMPARE(list->loads, 0);
    QVERIFY(detail->isVisible());
    QCOMPARE(detail->info_fields.value(FIELD_NAMES[1])->text(), QStringLiteral("اداره"));
    detail->hide();
}

void TestTaskDetail::mark_done_storage_error_keeps_the_window()
{
    const qint64 id = add_task({ { QStringLiteral("status"), STATUS_OPEN } });
    detail = std::make_unique<TaskDetail>(id);
    detail->show();
    // The trigger makes SQLite refuse updates of tasks and roll the statement back, while reading
    // goes on working. Its message is a text of its own, so finding it in the box shows that the
    // store's real error reaches the user.
    QVERIFY(test_support::sql_exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tasks "
                                                  "BEGIN SELECT RAISE(ABORT, 'tasks are read-only today'); END")));

    ModalAnswerer answerer(QMessageBox::Ok);
    answerer.queue({ QMessageBox::Yes });
    QTest::mouseClick(detail->done_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, ERROR_TITLE);
    QVERIFY2(
        answerer.seen[1].text.contains(QStringLiteral("tasks are read-only today")), qPrintable(answerer.seen[1].text));
    QCOMPARE(task_state(id)[0].toString(), STATUS_OPEN);
    QCOMPARE(list->loads, 0);
    QVERIFY(detail->isVisible());
    detail->hide();
}

void TestTaskDetail::followup_button_replaces_the_form_whose_save_this_window_reads()
{
    const qint64 id = add_task({ { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") } });
    detail = std::make_unique<TaskDetail>(id);
    detail->show();

    QTest::mouseClick(detail->follow_button, Qt::LeftButton);
    // A QPointer turns null when the form is destroyed, which lets the test see that the replaced
    // form is really deleted and not just hidden.
    QPointer<FollowUpForm> first = detail->followup_window.get();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->task_id, id);
    first->person_input->setText(QStringLiteral("typed, then abandoned"));

    // A second press replaces the form with a new, empty one.
    QTest::mouseClick(detail->follow_button, Qt::LeftButton);
    FollowUpForm* form = detail->followup_window.get();
    // Compared before the pending deletions are carried out. Afterwards the pointer to the old
    // form would be null and the comparison would prove nothing.
    QVERIFY(form != first.data());
    // Objects handed to deleteLater() normally wait for the event loop. This carries the deletions
    // out at once, so the check below does not depend on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(form->isVisible());
    QVERIFY(form->person_input->text().isEmpty());

    // Saved: the store announces it once, and this window reads the task again.
    form->next_input->input->setText(QStringLiteral("1405/02/02"));
    form->result_input->setPlainText(QStringLiteral("انجام شد"));
    {
        ModalAnswerer answerer;
        QTest::mouseClick(form->save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), 1);
    }
    // One save, one announcement, although it adds a follow-up and also changes the next date and
    // the status of the task. The detail window has read the task again as well: entry 1, the new
    // date and the awaiting status are all visible.
    QCOMPARE(list->loads, 1);
    QVERIFY(detail->history->toPlainText().contains(QStringLiteral("پیگیری شماره 1")));
    QCOMPARE(detail->info_fields.value(FIELD_NAMES[4])->text(), QStringLiteral("1405/02/02"));
    QCOMPARE(detail->info_fields.value(FIELD_NAMES[5])->text(), STATUS_AWAITING);
    QVERIFY(!form->isVisible());
    QVERIFY(detail->isVisible());
    detail->hide();
}

void TestTaskDetail::edit_button_opens_the_form_whose_save_this_window_reads()
{
    const qint64 id = add_task({ { QStringLiteral("title"), QStringLiteral("قدیمی") } });
    detail = std::make_unique<TaskDetail>(id);
    detail->show();

    QTest::mouseClick(detail->edit_button, Qt::LeftButton);
    QPointer<EditTask> first = detail->edit_window.get();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->title_input->text(), QStringLiteral("قدیمی"));
    QTest::mouseClick(detail->edit_button, Qt::LeftButton);
    EditTask* form = detail->edit_window.get();
    // Here too the first form is only gone once deferred deletions have run. The second press has
    // replaced it even though nothing was typed into it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    form->title_input->setText(QStringLiteral("جدید"));
    {
        ModalAnswerer answerer;
        QTest::mouseClick(form->save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        QCOMPARE(answerer.seen.size(), 1);
    }
    // The window shows the new title without being reopened, and the edit form closes while this
    // window stays.
    QCOMPARE(detail->title_label->text(), QStringLiteral("\U0001F4CC جدید"));
    QCOMPARE(list->loads, 1);
    QVERIFY(!form->isVisible());
    detail->hide();
}

void TestTaskDetail::big_content_is_whole_and_bounded_data()
{
    // A piece of SQL, not a value: it is put after "UPDATE tasks SET ", so the huge texts are made
    // inside SQLite and need not pass through the test data.
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("followups");
    // The title as its label shows it, after the pin.
    QTest::addColumn<QString>("shown_title");

    QString sixteen_fires;
    for (int i = 0; i < 16; ++i)
        sixteen_fires += QStringLiteral("🔥");
    // hex(zeroblob(n)) gives 2n zeros, and replacing each "00" leaves n copies of the new text:
    // 100000 bytes become 200000 zeros and then 100,000 emoji. The label is expected to keep the
    // first 16 of them.
    QTest::newRow("100,000 emoji in the title") << QStringLiteral("title = replace(hex(zeroblob(100000)), '00', '🔥')")
                                                << 0 << sixteen_fires + QStringLiteral(" …");
    // The letter and 299 marks make up the 300 characters a label keeps. All of them would be
    // drawn on one letter, so here the limit on characters cuts, not one on lines or pictures.
    QTest::newRow("100,000 combining marks in the title")
        << QStringLiteral("title = 'a' || replace(hex(zeroblob(100000)), '00', char(769))") << 0
        << QStringLiteral("a") + QString(299, QChar(0x0301)) + QStringLiteral(" …");
    // One line is 19 characters and a line break, 20 in all; 250000 of them make 5,000,000
    // characters, 10 MB in the two bytes per character of a QString.
    QTest::newRow("10 MB description of short lines")
        << QStringLiteral("description = replace(hex(zeroblob(250000)), '00', 'شرح کامل موضوع نامه' || char(10))") << 0
        << QStringLiteral("پاسخ اداره");
    // There is no line feed in it, but a carriage return and U+2029 in each repetition.
    // QTextDocument itself uses U+2029 between blocks, so the view has to tell the stored ones
    // from its own to copy the text back exactly.
    QTest::newRow("10 MB description on one line") << QStringLiteral(
        "description = replace(hex(zeroblob(500000)), '00', 'شرح ' || char(13) || char(8233) || "
        "'موضوع 🔥 ')") << 0 << QStringLiteral("پاسخ اداره");
    // The history is what is large here. The sender is set only because the UPDATE needs something
    // to assign.
    QTest::newRow("100,000 follow-ups") << QStringLiteral("sender = 'علی'") << 100000 << QStringLiteral("پاسخ اداره");
}

// Whatever a task holds, its window shows it in parts no longer than a screen needs, copies it whole and
// exactly, also before all of it has reached the view, and writes nothing.
void TestTaskDetail::big_content_is_whole_and_bounded()
{
    QFETCH(QString, set);
    QFETCH(int, followups);
    QFETCH(QString, shown_title);

    const qint64 id = add_task({ { QStringLiteral("description"), QStringLiteral("شرح") } });
    QVERIFY(
        test_support::sql_exec(QStringLiteral("UPDATE tasks SET ") + set + QStringLiteral(" WHERE id = ?"), { id }));
    // Counts from 1 to the wanted number and adds a follow-up for each. The recursion always
    // starts with a row for 1, so the last condition is needed to add nothing when the number is
    // 0. The values are bound in the order limit, task id, number.
    QVERIFY(test_support::sql_exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                       "SELECT ?, '1405/01/02', 'علی', 'نتیجه ' || i, '1405/01/03' FROM n WHERE ? > 0"),
        { followups, id, followups }));
    // Read back through SQL, so the window is compared with what is stored and not with a second
    // copy built by the test.
    const QString title
        = test_support::sql_value(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), { id }).toString();
    const QString description
        = test_support::sql_value(QStringLiteral("SELECT description FROM tasks WHERE id = ?"), { id }).toString();
    // The follow-up's number and its result both use %1, and a single arg() fills both places. In
    // the rows without follow-ups the view holds the short notice instead.
    QString history = followups > 0 ? QString() : NO_HISTORY;
    for (int i = 1; i <= followups; ++i)
        history += QStringLiteral("\nپیگیری شماره %1\n\nتاریخ: 1405/01/02\n\nشخص: علی\n\nنتیجه:\nنتیجه "
                                  "%1\n\nپیگیری بعدی: 1405/01/03\n\n----------------\n\n")
                       .arg(i);
    // The database file is kept byte for byte after the last write of the setup and compared once
    // the window is gone, so a write of any kind made by showing, scrolling or copying would be
    // noticed.
    QFile file(DB_FILE);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();

    // A local window that hides the member of the same name. It is destroyed further down, before
    // the file is read again.
    auto detail = std::make_unique<TaskDetail>(id);
    detail->show();

    // Before the event loop has run, a long text has only its start in the view; copying all of it,
    // by keyboard as a user would, still gives the whole stored text.
    const QList<std::pair<LongTextView*, QString>> views
        = { { detail->description, description }, { detail->history, history } };
    for (const auto& [view, whole] : views) {
        // A text that fits in FIRST_CHARS is complete at once; a longer one must not be. The bound
        // on the next line is looser than FIRST_CHARS because characterCount() also counts the
        // separators between the document's blocks.
        QCOMPARE(view->complete(), whole.size() <= LongTextView::FIRST_CHARS);
        QVERIFY(view->document()->characterCount() <= LongTextView::FIRST_CHARS + LongTextView::FIRST_CHARS / 2);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->text() == whole);
        QVERIFY(view->text() == whole);
        // Read to its end while the rest is still coming: the reader stays at the end as it grows.
        QTest::keyClick(view, Qt::Key_End);
    }

    QVERIFY(QTest::qWaitForWindowExposed(detail.get()));
    // The rest arrives through the event loop, which this wait keeps running. The generous limit
    // allows for the 100,000 follow-ups on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(detail->description->complete() && detail->history->complete(), 60000);
    detail->grab();

    // The title shows its start, cut where a label would lay out too much.
    QCOMPARE(detail->title_label->text(), QStringLiteral("\U0001F4CC ") + shown_title);
    // Its menu copies the whole title.
    QCOMPARE(detail->title_label->actions().size(), 1);
    // The label holds only the cut text, so the action has to take the title from elsewhere to
    // copy all of it.
    detail->title_label->actions().constFirst()->trigger();
    QVERIFY(QApplication::clipboard()->text() == title);

    for (const auto& [view, whole] : views) {
        // Held whole, in blocks no longer than a screen needs.
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.length() <= LongTextView::BLOCK_CHARS + 1, qPrintable(QString::number(block.length())));
        QVERIFY(view->text() == whole);
        // The end of the text is on screen, and its last block copies as the stored text's last part.
        QTextCursor last_block(view->document());
        // The End key was pressed while the text was still short. The end of the finished text
        // being inside the viewport shows that the view kept following it as it grew.
        last_block.movePosition(QTextCursor::End);
        QVERIFY(view->viewport()->rect().contains(view->cursorRect(last_block).center()));
        last_block.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        view->setTextCursor(last_block);
        view->copy();
        const QString tail = QApplication::clipboard()->text();
        QCOMPARE(tail.size(), qsizetype(last_block.selectedText().size()));
        QVERIFY(whole.endsWith(tail));
        view->selectAll();
        view->copy();
        QVERIFY(QApplication::clipboard()->text() == whole);
    }
    // A part of the text copied from the middle of the description is that part of the stored text.
    if (description.size() > 5000) {
        // The positions are those of the document, which may hold characters the view put in
        // itself. A copy leaves these out, so slightly fewer than the 1500 selected are accepted,
        // as long as the part is found unchanged in the stored text.
        QTextCursor cursor(detail->description->document());
        cursor.setPosition(3000);
        cursor.setPosition(4500, QTextCursor::KeepAnchor);
        detail->description->setTextCursor(cursor);
        detail->description->copy();
        const QString part = QApplication::clipboard()->text();
        QVERIFY(part.size() >= 1400 && part.size() <= 1500);
        QVERIFY(description.contains(part));
    }
    // Destroyed before the last reading of the file, so that a write made on closing would be
    // found too.
    detail.reset();

    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == stored);
}

void TestTaskDetail::description_reads_as_the_store_reads_it_data()
{
    QTest::addColumn<QString>("value");

    // Left open on purpose: each row adds the text to repeat and the closing bracket, and gets
    // 30,000 copies of it, which is enough for the description to be read in more than one part.
    const QString many = QStringLiteral("replace(hex(zeroblob(30000)), '00', ");
    QTest::newRow("NULL") << QStringLiteral("NULL");
    QTest::newRow("empty") << QStringLiteral("''");
    QTest::newRow("a number") << QStringLiteral("12345");
    QTest::newRow("byte order mark first") << QStringLiteral("char(65279) || ") + many + QStringLiteral("'متن ')");
    // The single "a" shifts the emoji by one. In UTF-16 they take places 1–2, 3–4 and so on, so a
    // cut at an even length falls between two halves; in UTF-8 they take bytes 1–4, 5–8, so a cut
    // at a multiple of four falls inside one.
    QTest::newRow("emoji cut by the first read") << QStringLiteral("'a' || ") + many + QStringLiteral("'🔥')");
    // U+FFFD is also what a decoder puts in for bytes it can't read. Stored as a real character,
    // it must not be taken for a sign of damaged text.
    QTest::newRow("replacement character stored")
        << QStringLiteral("char(65533) || ") + many + QStringLiteral("'شرح' || char(10))");
    // The byte FF never occurs in UTF-8, and in the next row C3 opens a two-byte character that
    // the following "x" does not complete. Reading in parts must decode such bytes just as reading
    // the whole does.
    QTest::newRow("not UTF-8 after the start") << many + QStringLiteral("'شرح ') || CAST(x'ff' AS TEXT) || 'پایان'");
    QTest::newRow("not UTF-8 at the start")
        << QStringLiteral("CAST(x'c3' AS TEXT) || ") + many + QStringLiteral("'x')");
}

// The description read in two parts is the description the store reads whole, whatever its bytes.
void TestTaskDetail::description_reads_as_the_store_reads_it()
{
    QFETCH(QString, value);

    const qint64 id = add_task({});
    QVERIFY(test_support::sql_exec(
        QStringLiteral("UPDATE tasks SET description = ") + value + QStringLiteral(" WHERE id = ?"), { id }));
    // The reference: the record loaded in one go by the store's own function, with its own way of
    // treating NULL and unreadable bytes.
    const Result<TaskRecord> task = load_task(id);
    QVERIFY(task.ok());

    detail = std::make_unique<TaskDetail>(id);
    // text() has to give the whole description before the view has finished taking it in; the copy
    // further down is made once the view is complete.
    QVERIFY(detail->description->text() == task->description);
    QTRY_VERIFY_WITH_TIMEOUT(detail->description->complete(), 60000);
    // An empty text copies nothing: what is on the clipboard then is not from an earlier row.
    QApplication::clipboard()->clear();
    detail->description->selectAll();
    detail->description->copy();
    QVERIFY(QApplication::clipboard()->text() == task->description);
}

// Follow-ups of tasks recorded in turn: this task's history holds its own, numbered in the order
// recorded, across the pages it is read in.
void TestTaskDetail::long_history_is_read_in_order()
{
    const qint64 id = add_task({});
    const qint64 other = add_task({});
    // Rows 1 to 3000 are shared out in turn: those divisible by 3 go to this task, the other 2000
    // to the other one. A page that counted or skipped rows without regard to the task would give
    // wrong numbers or lose entries.
    QVERIFY(test_support::sql_exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                       "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                       "SELECT CASE WHEN i % 3 = 0 THEN ? ELSE ? END, '1405/01/02', 'ش' || i, 'ن' || i, '' FROM n"),
        { id, other }));
    QString expected;
    int number = 0;
    // Row 3 is entry 1, row 6 is entry 2, and so on to row 3000, which is entry 1000. The first
    // arg() fills %1 with the entry's number, the second fills both places of %2 with the row's.
    for (int i = 3; i <= 3000; i += 3) {
        expected += QStringLiteral("\nپیگیری شماره %1\n\nتاریخ: 1405/01/02\n\nشخص: ش%2\n\nنتیجه:\nن%2\n\nپیگیری "
                                   "بعدی: \n\n----------------\n\n")
                        .arg(++number)
                        .arg(i);
    }

    detail = std::make_unique<TaskDetail>(id);
    QVERIFY(!detail->history->complete());
    QTRY_VERIFY_WITH_TIMEOUT(detail->history->complete(), 60000);
    QVERIFY(detail->history->text() == expected);
    QVERIFY(detail->history->toPlainText() == expected);
}

// Another instance writing holds the history's next page back; the window goes on answering meanwhile
// and reads the page once the lock is gone.
void TestTaskDetail::long_history_waits_out_another_instances_lock()
{
    const qint64 id = add_task({});
    QVERIFY(test_support::sql_exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                       "SELECT ?, '', '', i, '' FROM n"),
        { id }));
    QString expected;
    for (int i = 1; i <= 2000; ++i)
        expected += QStringLiteral("\nپیگیری شماره %1\n\nتاریخ: \n\nشخص: \n\nنتیجه:\n%1\n\nپیگیری بعدی: "
                                   "\n\n----------------\n\n")
                        .arg(i);

    // Built before the lock is taken, so the start of the history is already read and only the
    // later pages meet the lock.
    detail = std::make_unique<TaskDetail>(id);
    {
        // An exclusive transaction from a separate connection. It lasts until the end of this
        // block, where the destructor lets it go and the waiting page can be read.
        test_support::ForeignLock lock(DB_FILE, "BEGIN EXCLUSIVE");
        QVERIFY(lock.ok());
        QElapsedTimer waited;
        waited.start();
        // Runs the event loop for 300 ms. If a page were waited for inside the loop, this would
        // return late, and the elapsed time would show it.
        QTest::qWait(300);
        // The event loop was not held by the lock: the wait ended on time, give or take a busy machine.
        QVERIFY(waited.elapsed() < 5000);
        QVERIFY(!detail->history->complete());
        QVERIFY(detail->history->toPlainText().size() < expected.size());
    }
    QTRY_VERIFY_WITH_TIMEOUT(detail->history->complete(), 60000);
    QVERIFY(detail->history->toPlainText() == expected);
}

// The window may close while its views are still taking their text in.
void TestTaskDetail::closing_while_the_text_comes_in()
{
    const qint64 id = add_task({});
    QVERIFY(test_support::sql_exec(
        QStringLiteral("UPDATE tasks SET description = replace(hex(zeroblob(20000)), '00', 'سطر ' || char(10)) "
                       "WHERE id = ?"),
        { id }));
    QVERIFY(test_support::sql_exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO followups (task_id, follow_date, person, result, next_follow_date) "
                       "SELECT ?, '1405/01/02', 'علی', 'نتیجه', '' FROM n"),
        { id }));
    detail = std::make_unique<TaskDetail>(id);
    detail->show();
    QVERIFY(!detail->description->complete());
    QVERIFY(!detail->history->complete());
    // Lets some of the pending work run, so the reload below meets a text that is partly in, and
    // not one that has not begun.
    QCoreApplication::processEvents();
    // A reload starts over while the first text is still coming in.
    detail->load_task();
    QVERIFY(!detail->history->complete());
    detail->close();
    // Work still queued for the views must not reach them after this. The event processing that
    // follows would bring such a call to light.
    detail.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    // An interrupted reading of the history has to give its database connection back, or the file
    // would stay open after the window is gone.
    QCOMPARE(DbSession::open_connections(), 0);
}

// A Persian line starts at the right edge, as the fields above it do: the text views had left
// every line at the left.
void TestTaskDetail::long_texts_stand_at_the_right()
{
    const qint64 id = add_task({ { QStringLiteral("description"), QStringLiteral("شرح کوتاه") } });
    TaskDetail window(id);
    // Tall enough for both views to be in sight without scrolling. With no follow-ups stored, the
    // history shows its one-line notice, so both views hold a short line.
    window.resize(520, 900);
    window.show();
    QApplication::processEvents();
    for (LongTextView* view : { window.description, window.history }) {
        // The first and last pixel columns with something drawn in them; a negative right edge
        // means that nothing was drawn. In a view 480 pixels wide, the text must start after
        // column 240 and reach beyond column 432.
        const auto [left, right] = test_support::ink_columns(view->viewport());
        const int width = view->viewport()->width();
        QVERIFY2(right >= 0, qPrintable(view->accessibleName()));
        // A short line, wholly in the right half, reaching near the right edge.
        QVERIFY2(left > width / 2 && right > width * 9 / 10,
            qPrintable(QStringLiteral("%1: %2..%3 of %4").arg(view->accessibleName()).arg(left).arg(right).arg(width)));
    }
}

void TestTaskDetail::long_texts_are_heard_as_stored_data()
{
    QTest::addColumn<QString>("description");
    // What a screen reader should hear: the stored text, its own separators heard as line breaks.
    QTest::addColumn<QString>("heard");

    const QString lines = QStringLiteral("سطر یک\nسطر دو\n\nسطر چهار");
    QTest::newRow("short lines") << lines << lines;
    QTest::newRow("line ends of other systems")
        << QStringLiteral("نامه\r\nپاسخ\rپایان") << QStringLiteral("نامه\r\nپاسخ\rپایان");
    // Both Unicode separators are heard as a line feed, while the carriage returns of the row
    // above are heard as they are stored.
    QTest::newRow("separators stored") << QStringLiteral("الف\u2028ب\u2029پ") << QStringLiteral("الف\nب\nپ");
    // A line of 2500 letters that the view has to break into several blocks. The breaks it adds
    // must not be heard, only the stored one before the last word.
    const QString long_line = QString(2500, QChar(0x0628)) + QStringLiteral("\nپایان");
    QTest::newRow("a line longer than a block") << long_line << long_line;
    // Five lines of 600 letters with a line feed after each, the last one included, so stored line
    // ends fall near places where the view ends a block itself.
    QString paragraphs;
    for (int i = 0; i < 5; ++i)
        paragraphs += QString(600, QChar(0x0646)) + QLatin1Char('\n');
    QTest::newRow("lines that end blocks") << paragraphs << paragraphs;
}

// The description and the history are heard with the line breaks the stored text has, not with the
// separators the view draws them with.
void TestTaskDetail::long_texts_are_heard_as_stored()
{
    QFETCH(QString, description);
    QFETCH(QString, heard);

    const qint64 id = add_task({ { QStringLiteral("description"), description } });
    add_followup_row(
        id, QStringLiteral("1405/01/02"), QStringLiteral("شخص"), QStringLiteral("خط یک\nخط دو"), QString());
    detail = std::make_unique<TaskDetail>(id);
    detail->show();
    QTRY_VERIFY_WITH_TIMEOUT(detail->description->complete() && detail->history->complete(), 60000);

    // Returns what the two accessibility interfaces say: the text interface and the Value text. If
    // there is no text interface, or if reading from offset 1 is not the whole text less its first
    // character, it returns two empty strings, which then fail the comparisons below.
    const auto heard_in = [](QWidget* view) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
        if (!text)
            return std::pair<QString, QString>();
        const QString all = text->text(0, text->characterCount());
        // Offsets are the view's own: a character a screen reader reads stands where it is drawn.
        const QString from_second = text->text(1, text->characterCount());
        if (from_second != all.mid(1))
            return std::pair<QString, QString>();
        const QString value = iface->text(QAccessible::Value);
        // U+2060 is an invisible character of no width. It may stand in the view's text to keep
        // offsets equal to what is drawn, and it is taken out here because it is not part of the
        // stored text.
        return std::pair<QString, QString>(QString(all).remove(QChar(0x2060)), QString(value).remove(QChar(0x2060)));
    };
    const auto [description_text, description_value] = heard_in(detail->description);
    QCOMPARE(description_text, heard);
    QCOMPARE(description_value, heard);
    const QString history = detail->history->text();
    // The history is compared below with the view's own text(), so this first makes sure that this
    // text has the stored line break in it.
    QVERIFY(history.contains(QStringLiteral("خط یک\nخط دو")));
    const auto [history_text, history_value] = heard_in(detail->history);
    QCOMPARE(history_text, history);
    QCOMPARE(history_value, history);
}

void TestTaskDetail::label_text_cuts_what_a_label_lays_out_data()
{
    // 0 for max_lines and max_chars: the defaults, 6 lines and 300 characters.
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("max_lines");
    QTest::addColumn<int>("max_chars");
    QTest::addColumn<QString>("shown");

    // One emoji takes two UTF-16 units. Sixteen of them are 32 units, far below 300, so in the
    // emoji rows it is the limit of 16 pictures that cuts.
    const QString grin = QStringLiteral("\U0001F600");
    QString sixteen_grins;
    for (int i = 0; i < 16; ++i)
        sixteen_grins += grin;
    QString sixteen_stars;
    for (int i = 0; i < 16; ++i)
        sixteen_stars += QStringLiteral("\u2605");
    const QString be_300(300, QChar(0x0628));

    QTest::newRow("empty") << QString() << 0 << 0 << QString();
    QTest::newRow("short text unchanged") << QStringLiteral("پاسخ اداره") << 0 << 0 << QStringLiteral("پاسخ اداره");
    QTest::newRow("six lines unchanged") << QStringLiteral("1\n2\n3\n4\n5\n6") << 0 << 0
                                         << QStringLiteral("1\n2\n3\n4\n5\n6");
    QTest::newRow("seven lines, cut before the seventh")
        << QStringLiteral("1\n2\n3\n4\n5\n6\n7") << 0 << 0 << QStringLiteral("1\n2\n3\n4\n5\n6 \u2026");
    // The break after "6" opens an empty seventh line, so the text is cut there although nothing
    // visible is lost. The ellipsis takes the place of the break.
    QTest::newRow("a trailing line break is a seventh line")
        << QStringLiteral("1\n2\n3\n4\n5\n6\n") << 0 << 0 << QStringLiteral("1\n2\n3\n4\n5\n6 \u2026");
    QTest::newRow("two lines of three") << QStringLiteral("الف\nب\nپ") << 2 << 0 << QStringLiteral("الف\nب \u2026");
    // A CR LF is one break, counted at its LF: the CR stays with the line before.
    QTest::newRow("CR LF counts once") << QStringLiteral("a\r\nb\r\nc") << 2 << 0 << QStringLiteral("a\r\nb\r \u2026");
    QTest::newRow("a lone CR is no break") << QStringLiteral("a\rb\rc") << 1 << 0 << QStringLiteral("a\rb\rc");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b\u2028c") << 2 << 0 << QStringLiteral("a\u2028b \u2026");
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b\u2029c") << 2 << 0
                                         << QStringLiteral("a\u2029b \u2026");
    QTest::newRow("300 characters unchanged") << be_300 << 0 << 0 << be_300;
    QTest::newRow("301 characters, cut after 300")
        << be_300 + QStringLiteral("پ") << 0 << 0 << be_300 + QStringLiteral(" \u2026");
    QTest::newRow("five characters of eight") << QStringLiteral("abcdefgh") << 0 << 5 << QStringLiteral("abcde \u2026");
    QTest::newRow("16 emoji unchanged") << sixteen_grins << 0 << 0 << sixteen_grins;
    QTest::newRow("17 emoji, cut after 16")
        << sixteen_grins + grin + QStringLiteral("x") << 0 << 0 << sixteen_grins + QStringLiteral(" \u2026");
    QTest::newRow("17 symbols drawn as pictures, cut after 16")
        << sixteen_stars + QStringLiteral("\u2605") << 0 << 0 << sixteen_stars + QStringLiteral(" \u2026");
    // This row and the next two mark the limits of what counts as a picture: U+2190 does, while
    // U+218F just below it and U+2C00 above the symbols do not, so 17 of those pass uncut.
    QTest::newRow("arrows start the symbols") << QStringLiteral("\u2190").repeated(17) << 0 << 0
                                              << QStringLiteral("\u2190").repeated(16) + QStringLiteral(" \u2026");
    QTest::newRow("below the arrows, letters")
        << QStringLiteral("\u218F").repeated(17) << 0 << 0 << QStringLiteral("\u218F").repeated(17);
    QTest::newRow("above the symbols, letters")
        << QStringLiteral("\u2C00").repeated(17) << 0 << 0 << QStringLiteral("\u2C00").repeated(17);
    // Sixteen hearts, each followed by U+FE0F. If the selector counted as well there would be 32
    // pictures and the text would be cut.
    QTest::newRow("a variation selector is no picture")
        << QStringLiteral("\u2764\uFE0F").repeated(16) << 0 << 0 << QStringLiteral("\u2764\uFE0F").repeated(16);
    // The emoji takes units 2 and 3. A limit of 3 would keep its first half alone, so the cut
    // moves back to "ab"; the limit of 4 in the next row ends exactly behind the pair and keeps
    // it.
    QTest::newRow("the cut never splits a surrogate pair")
        << QStringLiteral("ab\U0001F600cd") << 0 << 3 << QStringLiteral("ab \u2026");
    QTest::newRow("a whole pair before the cut stays")
        << QStringLiteral("ab\U0001F600cd") << 0 << 4 << QStringLiteral("ab\U0001F600 \u2026");
}

// A label lays out all of its text each time it is sized: what reaches it is cut to lines, characters
// and pictures a window can show.
void TestTaskDetail::label_text_cuts_what_a_label_lays_out()
{
    QFETCH(QString, value);
    QFETCH(int, max_lines);
    QFETCH(int, max_chars);
    QFETCH(QString, shown);

    // With both zeros, the call leaves the limits out and so tests the defaults label_text()
    // itself has. When one limit is given, the other is written out as 6 or 300, which has to be
    // kept equal to those defaults.
    if (max_lines == 0 && max_chars == 0)
        QCOMPARE(label_text(value), shown);
    else
        QCOMPARE(label_text(value, max_lines == 0 ? 6 : max_lines, max_chars == 0 ? 300 : max_chars), shown);
}

// Widgets need a QApplication, which this form of the main function creates. The generated file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestTaskDetail)
#include "tst_task_detail.moc"
