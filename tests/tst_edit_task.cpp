/*
 * Drives the edit form as a user does and compares the stored row before and after a save. A test
 * adds a row with add_task(), opens the form on its id, changes fields, clicks save with a
 * ModalAnswerer ready for the boxes, and waits for writes_landed() before reading the database.
 * The rule behind much of it is that a save writes what the user changed and leaves other values
 * as stored, down to their SQLite type. The last tests put a detail window and a counting list
 * beside the form to see which of them a save reaches.
 */
#include "forms/task/edit_task.h"

#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"
#include "views/windows/list_window.h"
#include "views/windows/task_detail.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using test_support::ModalAnswerer;
using test_support::sql_exec;
using test_support::sql_value;

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString BLANK_TITLE_TEXT = QStringLiteral("عنوان کار را وارد کنید");
const QString MISSING_TEXT = QStringLiteral("این کار دیگر "
                                            "وجود ندارد");
const QString SUCCESS_TITLE = QStringLiteral("موفق");
const QString SUCCESS_TEXT = QStringLiteral("تغییرات ذخیره شد");
const QString CHOOSE_FILE = QStringLiteral("\U0001F4CE انتخاب فایل جدید");
const QString LETTER = QStringLiteral("نامه");
// Stands for SQL NULL in the compared lists, so that NULL and empty text, which toString() would
// make equal, stay different.
const QString NULL_MARK = QStringLiteral("<NULL>");
// In the order of the form's list. The first is also what the form shows for a stored type that it
// does not know.
const QStringList TYPES
    = { LETTER, QStringLiteral("تماس"), QStringLiteral("جلسه"), QStringLiteral("یادداشت"), QStringLiteral("سایر") };

// Every column of the task as text, NULL shown as <NULL>.
QStringList stored_task(qint64 id)
{
    // The order of the SELECT matters, since tests pick single columns by position: 0 is the
    // title, 6 the description, 7 the file path. A task that does not exist gives an empty list.
    QStringList values;
    const QList<QVariantList> rows = test_support::sql_rows(
        QStringLiteral("SELECT title, task_type, sender, create_date, deadline, next_follow_date, description, "
                       "file_path, status, priority, done_date FROM tasks WHERE id = ?"),
        { id });
    if (!rows.isEmpty()) {
        for (const QVariant& value : rows.first())
            values << (value.isNull() ? NULL_MARK : value.toString());
    }
    return values;
}

// A null value that still has the type QString, stored as SQL NULL. It is not the same as
// QString(""), which is stored as empty text.
QVariant null_text()
{
    return QVariant(QMetaType::fromType<QString>());
}

using test_support::file_dialog_answers;

// A list window that reads nothing and counts how often it is told to load, so a test can show
// that a save does not reload the lists.
class CountingList final : public ListWindow
{
public:
    void load_tasks() override { ++loads; }
    int loads = 0;
};

// Calls back when a watched event reaches a matching object, before the object itself handles it.
class EventWatch final : public QObject
{
public:
    // Installed on the application, the filter sees events for its objects before they are
    // delivered. The callback therefore runs while the watched object is still in its earlier
    // state.
    EventWatch(QEvent::Type type, std::function<bool(QObject*)> match, std::function<void()> callback)
        : type_(type)
        , match_(std::move(match))
        , callback_(std::move(callback))
    {
        qApp->installEventFilter(this);
    }
    // The filter is removed with the watch, whose callbacks refer to locals of the test. Copying
    // is ruled out because the application holds the address of this very object.
    ~EventWatch() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(EventWatch)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type_ && match_(watched))
            callback_();
        // False lets the event go on to its receiver: the watch observes and never swallows
        // anything.
        return false;
    }

private:
    QEvent::Type type_;
    std::function<bool(QObject*)> match_;
    std::function<void()> callback_;
};

} // namespace

// Each test opens its form into the member, so that cleanup() destroys it even after a failed
// check. Slots ending in _data fill the table for the test of the same name, which then runs once
// for each row.
class TestEditTask final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window_as_laid_out();
    void load_fills_every_field_data();
    void load_fills_every_field();
    void save_writes_the_eight_columns();
    void repeat_is_shown_and_saved_alone_data();
    void repeat_is_shown_and_saved_alone();
    void blank_titles_are_refused_data();
    void blank_titles_are_refused();
    void file_path_kept_or_replaced_data();
    void file_path_kept_or_replaced();
    void markup_looking_description_round_trips();
    void untouched_values_stay_as_stored_data();
    void untouched_values_stay_as_stored();
    void a_type_picked_on_purpose_is_stored();
    void deleted_task_is_not_reported_saved();
    void save_is_read_by_the_detail_window_only();

private:
    qint64 add_task(const QVariantMap& columns);

    // Declared before the form and so destroyed after it.
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<EditTask> form;
};

qint64 TestEditTask::add_task(const QVariantMap& columns)
{
    // Gives a title to tasks whose title does not matter. Inserting an existing key into the map
    // replaces its value, so a title passed by the caller wins over this one.
    QVariantMap all = { { QStringLiteral("title"), QStringLiteral("پاسخ اداره") } };
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        all.insert(it.key(), it.value());
    return test_support::insert_task(all);
}

void TestEditTask::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestEditTask::init()
{
    QVERIFY(test_support::begin_window_test(data));
}

void TestEditTask::cleanup()
{
    // The form goes first, so that it is not still open on the data folder when the folder is
    // handed over.
    form.reset();
    test_support::end_window_test(data);
}

void TestEditTask::window_as_laid_out()
{
    const qint64 id = add_task({});
    form = std::make_unique<EditTask>(id);

    QCOMPARE(form->windowTitle(), QStringLiteral("ویرایش کار"));
    QCOMPARE(form->size(), QSize(500, 650));
    QCOMPARE(form->layoutDirection(), Qt::RightToLeft);
    // Without a parent it is a window of its own and not a part of another one.
    QVERIFY(!form->parentWidget());
    QCOMPARE(form->task_id, id);

    // One column, top to bottom: each caption over its field, then the two buttons; nothing else shown.
    form->show();
    // Positions can be compared once the window is exposed; before that the layout may not have
    // placed the fields.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Captions and fields run in parallel: caption number i belongs above field number i, so a new
    // field needs an entry at the same place in both lists.
    const QStringList captions = { QStringLiteral("عنوان کار"), QStringLiteral("نوع کار"),
        QStringLiteral("فرستنده / شخص مرتبط"), QStringLiteral("تاریخ ایجاد"), QStringLiteral("مهلت نهایی"),
        QStringLiteral("تاریخ پیگیری بعدی"), QStringLiteral("تکرار:"), QStringLiteral("توضیحات") };
    const QList<QWidget*> fields = { form->title_input, form->type_input, form->sender_input, form->create_date_input,
        form->deadline_input, form->follow_input, form->repeat_input, form->desc_input };
    QList<QWidget*> expected;
    QList<QList<QWidget*>> rows;
    for (int i = 0; i < captions.size(); ++i) {
        QList<QLabel*> labels;
        // Direct children only, so a label inside a composite field such as the date input is not
        // taken for a caption. Exactly one match shows that no caption is missing or doubled.
        for (QLabel* label : form->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->text() == captions[i])
                labels << label;
        }
        QCOMPARE(labels.size(), 1);
        // Caption and field are rows of their own, which makes the check demand one column and not
        // a caption beside its field.
        rows << QList<QWidget*> { labels.first() } << QList<QWidget*> { fields[i] };
        expected << labels.first() << fields[i];
    }
    rows << QList<QWidget*> { form->file_button } << QList<QWidget*> { form->save_button };
    expected << form->file_button << form->save_button;
    // The helper returns an empty text when the order is right and a description of the problem
    // otherwise, which becomes the failure message.
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
    // Both lists are sorted by address, since only membership counts here; the order was checked
    // above. Anything visible but not expected makes the lists differ.
    QList<QWidget*> shown = test_support::shown_children(form.get());
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QCOMPARE(form->file_button->text(), CHOOSE_FILE);
    QCOMPARE(form->save_button->text(), QStringLiteral("\U0001F4BE ذخیره تغییرات"));

    QStringList types;
    for (int i = 0; i < form->type_input->count(); ++i)
        types << form->type_input->itemText(i);
    QCOMPARE(types, TYPES);
    QVERIFY(!form->desc_input->isReadOnly());
    QCOMPARE(form->desc_input->maximumHeight(), 120);
    // The edit variant of the date field: line edit, then the style sheet's calendar button.
    for (DateInput* field : { form->create_date_input, form->deadline_input, form->follow_input }) {
        // The window reads from right to left, so the line edit comes first at the right and the
        // calendar button follows at its left.
        const QList<QWidget*> row = { field->input, field->calendar_button };
        QVERIFY2(
            test_support::one_row_right_to_left(row).isEmpty(), qPrintable(test_support::one_row_right_to_left(row)));
        QCOMPARE(field->calendar_button->objectName(), QStringLiteral("calendarButton"));
    }

    // Whatever can be reached with the Tab key needs a name for a screen reader. Widgets that Qt
    // creates for itself have object names starting with "qt_" and are left out.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().startsWith(QLatin1String("qt_")))
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
    form->hide();
}

void TestEditTask::load_fills_every_field_data()
{
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<QStringList>("shown"); // title, type, sender, three dates, description, file button

    // The title keeps its outer spaces and the description its indentation. Of the file path the
    // button shows the last part, so "/nowhere/اسناد/قرارداد.pdf" appears as "قرارداد.pdf", and
    // the file does not have to exist.
    QTest::newRow("every field") << QVariantMap({ { QStringLiteral("title"), QStringLiteral("  جلسه هفتگی ") },
        { QStringLiteral("task_type"), QStringLiteral("یادداشت") },
        { QStringLiteral("sender"), QStringLiteral("واحد مالی") },
        { QStringLiteral("create_date"), QStringLiteral("1404/12/01") },
        { QStringLiteral("deadline"), QStringLiteral("1405/01/15") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/05") },
        { QStringLiteral("description"), QStringLiteral("خط یک\n  خط دو") },
        { QStringLiteral("file_path"), QStringLiteral("/nowhere/اسناد/قرارداد.pdf") } })
                                 << QStringList({ QStringLiteral("  جلسه هفتگی "), QStringLiteral("یادداشت"),
                                        QStringLiteral("واحد مالی"), QStringLiteral("1404/12/01"),
                                        QStringLiteral("1405/01/15"), QStringLiteral("1405/01/05"),
                                        QStringLiteral("خط یک\n  خط دو"), QStringLiteral("قرارداد.pdf") });
    // A type outside the list shows the first entry, and an empty creation date stays empty
    // instead of turning into today. An empty path leaves the button with its caption.
    QTest::newRow("odd type, empty creation date")
        << QVariantMap({ { QStringLiteral("task_type"), QStringLiteral("فکس") },
               { QStringLiteral("create_date"), QString("") }, { QStringLiteral("file_path"), QString("") } })
        << QStringList({ QStringLiteral("پاسخ اداره"), LETTER, QString(), QString(), QString(), QString(), QString(),
               CHOOSE_FILE });
    // Types are matched exactly: "سایر " with a space at the end is not "سایر" and falls back to
    // the first entry.
    QTest::newRow("type with a trailing space is odd too")
        << QVariantMap({ { QStringLiteral("task_type"), QStringLiteral("سایر ") } })
        << QStringList({ QStringLiteral("پاسخ اداره"), LETTER, QString(), QString(), QString(), QString(), QString(),
               CHOOSE_FILE });
    // NULL must look like an empty field, with no error and no leftover word. Only the title has a
    // value in this row.
    QTest::newRow("NULL columns of an older database")
        << QVariantMap({ { QStringLiteral("task_type"), null_text() }, { QStringLiteral("sender"), null_text() },
               { QStringLiteral("create_date"), null_text() }, { QStringLiteral("deadline"), null_text() },
               { QStringLiteral("next_follow_date"), null_text() }, { QStringLiteral("description"), null_text() },
               { QStringLiteral("file_path"), null_text() } })
        << QStringList({ QStringLiteral("پاسخ اداره"), LETTER, QString(), QString(), QString(), QString(), QString(),
               CHOOSE_FILE });
}

void TestEditTask::load_fills_every_field()
{
    QFETCH(QVariantMap, columns);
    QFETCH(QStringList, shown);

    // Created before the form, so that a box raised while loading would be recorded and fail the
    // next check.
    ModalAnswerer answerer;
    form = std::make_unique<EditTask>(add_task(columns));
    QVERIFY(answerer.seen.isEmpty());
    // The same order as the "shown" column, so a failure's index points to the field.
    const QStringList actual = { form->title_input->text(), form->type_input->currentText(), form->sender_input->text(),
        form->create_date_input->text(), form->deadline_input->text(), form->follow_input->text(),
        form->desc_input->toPlainText(), form->file_button->text() };
    QCOMPARE(actual, shown);
}

void TestEditTask::save_writes_the_eight_columns()
{
    // Status, priority and done date get values that a new task would hardly have, so a save that
    // reset them would be noticed.
    const qint64 id = add_task({ { QStringLiteral("task_type"), QStringLiteral("تماس") },
        { QStringLiteral("sender"), null_text() }, { QStringLiteral("deadline"), null_text() },
        { QStringLiteral("description"), null_text() },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") }, { QStringLiteral("status"), STATUS_DONE },
        { QStringLiteral("priority"), 7 }, { QStringLiteral("done_date"), QStringLiteral("1405/01/02") } });
    // A second task, to catch a save that writes to more rows than its own.
    const qint64 other = add_task({ { QStringLiteral("sender"), QStringLiteral("دست نخورده") } });
    const QStringList other_before = stored_task(other);
    form = std::make_unique<EditTask>(id);
    form->show();

    form->title_input->setText(QStringLiteral("  عنوان تازه  "));
    // Index 2 is "جلسه", as the expected row below has it.
    form->type_input->setCurrentIndex(2);
    form->sender_input->setText(QStringLiteral(" شهرداری "));
    form->create_date_input->input->setText(QStringLiteral("1405/01/01"));
    // The form does not check dates: text that is no date is stored as typed.
    form->deadline_input->input->setText(QStringLiteral("not a date"));
    // Emptying a field that held a date is a change, and so is written as empty text.
    form->follow_input->input->clear();
    form->desc_input->setPlainText(QStringLiteral("  شرح\nدو خط  "));
    // Without an answer the modal box after the save would keep the click from returning.
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    QCOMPARE(answerer.seen.first().text, SUCCESS_TEXT);
    // A successful save closes the form, while a refused one leaves it open, as the tests of blank
    // titles and deleted tasks check.
    QVERIFY(!form->isVisible());
    // Written as shown (an emptied date is empty text, not NULL); status, order and done date untouched.
    QCOMPARE(stored_task(id),
        QStringList({ QStringLiteral("  عنوان تازه  "), QStringLiteral("جلسه"), QStringLiteral(" شهرداری "),
            QStringLiteral("1405/01/01"), QStringLiteral("not a date"), QString(""), QStringLiteral("  شرح\nدو خط  "),
            NULL_MARK, STATUS_DONE, QStringLiteral("7"), QStringLiteral("1405/01/02") }));
    QCOMPARE(stored_task(other), other_before);
}

// The stored rule is shown; a changed choice writes the rule alone, and an untouched one writes none,
// even a rule this release does not know.
void TestEditTask::repeat_is_shown_and_saved_alone_data()
{
    QTest::addColumn<QVariant>("rule"); // invalid: none stored
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen"); // empty: left as shown
    QTest::addColumn<QVariant>("stored_after"); // invalid: none

    // An invalid variant stands for "no row in task_repeats", both before and after the save.
    const QVariant none;
    QTest::newRow("monthly to weekly") << QVariant("monthly") << "هر ماه"
                                       << "هر هفته" << QVariant("weekly");
    QTest::newRow("none to yearly") << none << "بدون تکرار"
                                    << "هر سال" << QVariant("yearly");
    QTest::newRow("daily to none") << QVariant("daily") << "هر روز"
                                   << "بدون تکرار" << none;
    QTest::newRow("monthly, untouched") << QVariant("monthly") << "هر ماه" << QString() << QVariant("monthly");
    // The form has no entry for "hourly" and shows the one for no repeat. Saving what is shown
    // would erase the rule, so an untouched choice must not be written.
    QTest::newRow("a word of another release, untouched")
        << QVariant("hourly") << "بدون تکرار" << QString() << QVariant("hourly");
}

void TestEditTask::repeat_is_shown_and_saved_alone()
{
    QFETCH(QVariant, rule);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(QVariant, stored_after);

    // The task's next follow-up, 1405/02/31, differs from the rule's first date, 1405/01/31. That
    // difference tells at the end whether the rule was written anew or left alone.
    const qint64 id = add_task({ { QStringLiteral("next_follow_date"), QStringLiteral("1405/02/31") },
        { QStringLiteral("sender"), null_text() } });
    if (rule.isValid())
        QVERIFY(test_support::sql_exec(
            QStringLiteral("INSERT INTO task_repeats (task_id, rule, first_follow_date) VALUES (?, ?, '1405/01/31')"),
            { id, rule }));
    const QStringList before = stored_task(id);
    form = std::make_unique<EditTask>(id);
    form->show();
    QCOMPARE(form->repeat_input->currentText(), shown);
    // A screen reader gets the choice as the value and the caption as the name, so the two are
    // checked separately.
    QCOMPARE(test_support::heard_name(form->repeat_input), shown);
    QCOMPARE(form->repeat_input->accessibleName(), QStringLiteral("تکرار:"));
    if (!chosen.isEmpty())
        form->repeat_input->setCurrentText(chosen);
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);

    // The task's own row must be identical, including the NULL sender: a changed repeat is no
    // reason to write the other columns.
    QCOMPARE(stored_task(id), before);
    const QList<QVariantList> rules = test_support::sql_rows(
        QStringLiteral("SELECT rule, first_follow_date FROM task_repeats WHERE task_id = ?"), { id });
    // Choosing no repeat removes the row instead of leaving one with an empty rule.
    if (!stored_after.isValid()) {
        QCOMPARE(rules.size(), 0);
        return;
    }
    // A new choice starts from the task's dates; an untouched rule keeps its own.
    const QString first = chosen.isEmpty() ? QStringLiteral("1405/01/31") : QStringLiteral("1405/02/31");
    // From monthly to weekly the row becomes ("weekly", "1405/02/31"). Left alone, "hourly" keeps
    // ("hourly", "1405/01/31").
    QCOMPARE(rules, (QList<QVariantList> { { stored_after, first } }));
}

void TestEditTask::blank_titles_are_refused_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << "";
    // A title of spaces alone counts as blank, although a title with text keeps the spaces around
    // it.
    QTest::newRow("spaces") << "    ";
}

void TestEditTask::blank_titles_are_refused()
{
    QFETCH(QString, title);

    const qint64 id = add_task({ { QStringLiteral("sender"), QStringLiteral("الف") } });
    const QStringList before = stored_task(id);
    form = std::make_unique<EditTask>(id);
    form->show();
    form->title_input->setText(title);
    // A second edit that is valid by itself. It must neither be stored without the title nor
    // disappear from the form.
    form->sender_input->setText(QStringLiteral("ب"));
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
    QCOMPARE(answerer.seen.first().text, BLANK_TITLE_TEXT);
    // Nothing at all is written, and the form stays open with what was typed, so the user can
    // correct the title and save again.
    QCOMPARE(stored_task(id), before);
    QVERIFY(form->isVisible());
    QCOMPARE(form->sender_input->text(), QStringLiteral("ب"));
    form->hide();
}

void TestEditTask::file_path_kept_or_replaced_data()
{
    // "stored" is a QVariant and not a QString, because the first two rows differ only in NULL and
    // empty text.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("picks"); // dialog answers in turn; empty cancels
    // The word "picked" is replaced by a real path in the test. The rows are built before init()
    // runs, when the data folder of the test is not there yet.
    QTest::addColumn<QString>("expected"); // <NULL> for NULL; "picked" for the first picked path

    QTest::newRow("NULL kept") << null_text() << QStringList() << NULL_MARK;
    QTest::newRow("empty kept") << QVariant(QString("")) << QStringList() << QString("");
    QTest::newRow("missing file kept") << QVariant(QStringLiteral("/gone/نامه.pdf")) << QStringList()
                                       << QStringLiteral("/gone/نامه.pdf");
    QTest::newRow("cancelled dialog keeps NULL") << null_text() << QStringList({ QString() }) << NULL_MARK;
    QTest::newRow("NULL replaced") << null_text() << QStringList({ QStringLiteral("picked") })
                                   << QStringLiteral("picked");
    // Two dialogs in one sitting: the first picks a file and the second is cancelled. The cancel
    // must keep the pick and not go back to the old path.
    QTest::newRow("path replaced, later cancel keeps the pick")
        << QVariant(QStringLiteral("/old/a.pdf")) << QStringList({ QStringLiteral("picked"), QString() })
        << QStringLiteral("picked");
}

void TestEditTask::file_path_kept_or_replaced()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, picks);
    QFETCH(QString, expected);

    // A file with a space and Persian letters in its name, created in the test's own folder so
    // that the dialog has something real to choose.
    const QString picked = QDir(data->root()).filePath(QStringLiteral("نامه جدید.docx"));
    {
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The loop variable is a reference, so the placeholder is replaced inside the list that the
    // dialogs are answered from.
    for (QString& pick : picks) {
        if (pick == QLatin1String("picked"))
            pick = picked;
    }
    if (expected == QLatin1String("picked"))
        expected = picked;

    const qint64 id = add_task({ { QStringLiteral("file_path"), stored } });
    form = std::make_unique<EditTask>(id);
    form->show();
    // The answers are taken through a pointer, and the list gets shorter with each dialog. It must
    // therefore outlive the answerer.
    ModalAnswerer answerer(QMessageBox::Ok, file_dialog_answers(&picks));
    // Counted before the clicks, because the list is empty afterwards.
    const int dialogs = picks.size();
    for (int i = 0; i < dialogs; ++i)
        QTest::mouseClick(form->file_button, Qt::LeftButton);
    // Each answer was used, so each click did open a dialog.
    QVERIFY(picks.isEmpty());
    if (expected == picked) {
        QCOMPARE(form->file_button->text(), QStringLiteral("نامه جدید.docx"));
    }
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    // The success box comes after the dialogs: two picks make three boxes. A missing file brings
    // no warning of its own.
    QCOMPARE(answerer.seen.size(), dialogs + 1);
    for (int i = 0; i < dialogs; ++i) {
        QCOMPARE(answerer.seen[i].class_name, QStringLiteral("QFileDialog"));
        QCOMPARE(answerer.seen[i].title, QStringLiteral("انتخاب فایل"));
    }
    QCOMPARE(answerer.seen.last().title, SUCCESS_TITLE);
    // Column 7 of stored_task() is the file path.
    QCOMPARE(stored_task(id)[7], expected);
}

void TestEditTask::markup_looking_description_round_trips()
{
    // Tags, an entity, line breaks and spaces at the end: a field that took this for rich text
    // would lose the tags and turn &amp; into &.
    const QString description = QStringLiteral("<b>مهم</b> &amp; "
                                               "<i>فوری</i>\n<table><tr><td>خانه</td></tr></table>\n "
                                               " پایان  ");
    const qint64 id = add_task({ { QStringLiteral("description"), description } });
    form = std::make_unique<EditTask>(id);
    form->show();
    // Checked before the save, so a failure tells whether loading or saving altered the text.
    QCOMPARE(form->desc_input->toPlainText(), description);

    // Only the title changes; the description goes back exactly as it was stored.
    form->title_input->setText(QStringLiteral("عنوان دیگر"));
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    QCOMPARE(stored_task(id)[0], QStringLiteral("عنوان دیگر"));
    // Column 6 is the description, down to its last spaces.
    QCOMPARE(stored_task(id)[6], description);
}

void TestEditTask::untouched_values_stay_as_stored_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored"); // an SQL expression
    QTest::addColumn<bool>("other_changed"); // another field edited in the same save

    // Each value is an SQL expression, since several cannot be carried by a QString: NULL, bytes
    // that are not UTF-8, a BLOB and a number.
    const struct {
        const char* name;
        const char* column;
        const char* stored;
    } cases[] = {
        { "NULL sender", "sender", "NULL" },
        { "NULL creation date", "create_date", "NULL" },
        { "NULL deadline", "deadline", "NULL" },
        { "NULL next follow-up", "next_follow_date", "NULL" },
        { "NULL description", "description", "NULL" },
        { "NULL type", "task_type", "NULL" },
        { "type outside the list", "task_type", "'ایمیل'" },
        { "title not UTF-8", "title", "CAST(X'61FF62' AS TEXT)" },
        { "sender not UTF-8", "sender", "CAST(X'C3' AS TEXT)" },
        { "description a BLOB", "description", "X'00FF10'" },
        { "deadline a number", "deadline", "14050101" },
    };
    // Each case runs twice, alone and with another field edited, which makes 22 rows from 11
    // cases. The second run catches a save that writes the whole row as soon as one field has
    // changed.
    for (const auto& c : cases) {
        for (const bool other : { false, true }) {
            QTest::addRow("%s, %s", c.name, other ? "another field changed" : "nothing changed")
                << QString::fromLatin1(c.column) << QString::fromUtf8(c.stored) << other;
        }
    }
}

// A save writes only what the user changed: a value left alone goes nowhere, whatever it is.
void TestEditTask::untouched_values_stay_as_stored()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(bool, other_changed);
    const qint64 id = add_task(
        { { QStringLiteral("title"), QStringLiteral("عنوان") }, { QStringLiteral("sender"), QStringLiteral("علی") },
            { QStringLiteral("description"), QStringLiteral("شرح") } });
    // Column name and expression are put into the statement as text, because neither can be a
    // bound parameter.
    QVERIFY(sql_exec(QStringLiteral("UPDATE tasks SET %1 = %2 WHERE id = ?").arg(column, stored), { id }));
    // Type and bytes together, so that a change of type is seen even where the text looks alike.
    // The BLOB gives "blob:00FF10" and NULL gives "null:" with nothing after it.
    const QString value_sql = QStringLiteral("SELECT typeof(%1) || ':' || hex(%1) FROM tasks WHERE id = ?").arg(column);
    const QString before = sql_value(value_sql, { id }).toString();

    form = std::make_unique<EditTask>(id);
    form->show();
    // For NULL and for a type outside the list the form shows the first entry. What is shown then
    // differs from what is stored, and a save must not confuse the two.
    if (column == QLatin1String("task_type"))
        QCOMPARE(form->type_input->currentText(), QStringLiteral("نامه"));
    // The field edited beside the tested one must be another one: the sender when the title is
    // under test, the title otherwise.
    QLineEdit* other = column == QLatin1String("title") ? form->sender_input : form->title_input;
    if (other_changed)
        other->setText(QStringLiteral("تازه"));
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    // Success is reported even when nothing was changed and there was nothing to write.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);

    QCOMPARE(sql_value(value_sql, { id }).toString(), before);
    const QString other_column = column == QLatin1String("title") ? QStringLiteral("sender") : QStringLiteral("title");
    // Guards the other side of the rule: an edited field must arrive as "تازه", and one left alone
    // keeps the value it was given above.
    QCOMPARE(sql_value(QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(other_column), { id }).toString(),
        other_changed ? QStringLiteral("تازه")
                      : (other_column == QLatin1String("title") ? QStringLiteral("عنوان") : QStringLiteral("علی")));
}

// Picking the first type on purpose stores it, though the list showed it for a type it does not hold.
void TestEditTask::a_type_picked_on_purpose_is_stored()
{
    const qint64 id = add_task({ { QStringLiteral("task_type"), QStringLiteral("ایمیل") } });
    form = std::make_unique<EditTask>(id);
    form->show();
    // The first entry is already current, so setCurrentIndex(0) would be no change and the form
    // would hear nothing. Picking it on purpose is told by activated(), which is sent by hand
    // below.
    QCOMPARE(form->type_input->currentIndex(), 0);
    // What the combo tells when the user picks an item, the one shown included.
    Q_EMIT form->type_input->activated(0);
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(answerer.seen.size(), 1);
    // Compare the untouched type in the test above: the same entry is on show, but here it was
    // chosen, so it replaces the stored word.
    QCOMPARE(sql_value(QStringLiteral("SELECT task_type FROM tasks WHERE id = ?"), { id }).toString(),
        QStringLiteral("نامه"));
}

void TestEditTask::deleted_task_is_not_reported_saved()
{
    CountingList list;
    const qint64 id = add_task({ { QStringLiteral("title"), QStringLiteral("قدیمی") } });
    // Opened while the task still exists, so it has the old title to show when the save fails.
    auto detail = std::make_unique<TaskDetail>(id);
    detail->show();
    form = std::make_unique<EditTask>(id);
    form->show();
    // Deleted in the all-tasks browser while both windows stayed open.
    QVERIFY(test_support::sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { id }));

    form->title_input->setText(QStringLiteral("جدید"));
    {
        // The block ends this answerer before the second one is created, so the two never watch
        // for boxes together.
        ModalAnswerer answerer;
        QTest::mouseClick(form->save_button, Qt::LeftButton);
        QVERIFY(test_support::writes_landed());
        // One warning only: no success box.
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
        QCOMPARE(answerer.seen.first().text, MISSING_TEXT);
    }
    // The form stays open with the typed title, which is now the only place where that text
    // exists.
    QVERIFY(form->isVisible());
    QCOMPARE(form->title_input->text(), QStringLiteral("جدید"));
    // Nothing was stored, so there is nothing to read again: the detail window still has its old
    // title and the list was not loaded.
    QCOMPARE(detail->title_label->text(), QStringLiteral("\U0001F4CC قدیمی"));
    QCOMPARE(list.loads, 0);
    // The save must not bring the task back by inserting it.
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);

    // A form opened on a task that is already gone keeps the fields it was built with, silently.
    ModalAnswerer second;
    // With no row to read, the fields keep what the constructor gave them: an empty title and
    // today as the creation date.
    EditTask late(id);
    QVERIFY(second.seen.isEmpty());
    QVERIFY(late.title_input->text().isEmpty());
    QCOMPARE(late.create_date_input->text(), JalaliDate::today().to_text());

    form->hide();
    detail->hide();
}

void TestEditTask::save_is_read_by_the_detail_window_only()
{
    CountingList list;
    const qint64 id = add_task(
        { { QStringLiteral("title"), QStringLiteral("قدیمی") }, { QStringLiteral("sender"), QStringLiteral("الف") } });
    auto detail = std::make_unique<TaskDetail>(id);
    detail->show();
    form = std::make_unique<EditTask>(id);
    form->show();
    form->title_input->setText(QStringLiteral("جدید"));
    form->sender_input->setText(QStringLiteral("ب"));

    // Filled in by the two watches while the click is still being handled, because the order of
    // events could not be told from the final state.
    QString title_at_box;
    bool form_visible_at_box = false;
    QString title_at_close;
    // Runs when a message box is about to appear, before the answerer's reply can close it.
    EventWatch box_shown(
        QEvent::Show, [](QObject* watched) { return qobject_cast<QMessageBox*>(watched) != nullptr; },
        [&] {
            title_at_box = detail->title_label->text();
            form_visible_at_box = form->isVisible();
        });
    // Matches the form alone, since other widgets are hidden in the course of the save as well,
    // the box among them.
    EventWatch form_hidden(
        QEvent::Hide, [&](QObject* watched) { return watched == form.get(); },
        [&] { title_at_close = detail->title_label->text(); });
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    // The detail window reads the change as soon as it is stored, before the box; then the form closes.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    // The detail window has the new title by the time the box appears. Had it read the task only
    // after the box was answered, the old title would be found here.
    QCOMPARE(title_at_box, QStringLiteral("\U0001F4CC جدید"));
    // The form closes after the box has been answered, so it is still visible behind it.
    QVERIFY(form_visible_at_box);
    QCOMPARE(title_at_close, QStringLiteral("\U0001F4CC جدید"));
    QCOMPARE(detail->title_label->text(), QStringLiteral("\U0001F4CC جدید"));
    // The sender was changed too: the whole task is read again, not just the title passed along.
    // The fields are found by their caption.
    QCOMPARE(detail->info_fields.value(QStringLiteral("فرستنده"))->text(), QStringLiteral("ب"));
    // The counting list was open all the while, and the save did not call its load_tasks().
    QCOMPARE(list.loads, 0);
    QVERIFY(!form->isVisible());
    QVERIFY(detail->isVisible());
    detail->hide();
}

// Supplies main() with a QApplication. The .moc include has to stay, because this class and its
// Q_OBJECT live in a .cpp file.
QTEST_MAIN(TestEditTask)
#include "tst_edit_task.moc"
