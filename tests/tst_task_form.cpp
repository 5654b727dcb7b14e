/*
 * Drives the new-task window the way a user would, by typing into its fields, clicking its buttons
 * and answering the dialogs that open, then reads the task tables back by SQL. init() prepares the
 * data folder and builds a new form before each test function and each data row, and cleanup()
 * takes both down in the opposite order, so tests share no form state. The layout tests measure
 * the shown window; the saving tests set up a signal spy or a ModalAnswerer before the click that
 * opens a dialog, then call writes_landed() before reading the tables. ROW_SQL fixes the column
 * order that the saving tests rely on when they index a row.
 */
#include "forms/task/task_form.h"

#include "app/store/paths.h"
#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <memory>

using test_support::ModalAnswerer;

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString BLANK_TITLE_TEXT = QStringLiteral("لطفا\u064B عنوان کار "
                                                "را وارد کنید");
const QString SUCCESS_TITLE = QStringLiteral("موفق");
const QString SUCCESS_TEXT = QStringLiteral("کار با موفقیت "
                                            "ذخیره شد");
// The first entry of the type list, and so also the type stored when the user leaves that box
// alone.
const QString LETTER = QStringLiteral("نامه");
const QString CHOOSE_FILE = QStringLiteral("\U0001F4CE انتخاب فایل");
// The file button's text also shows state: CHOOSE_FILE until a file is picked, this one
// afterwards, including after a later dialog is cancelled.
const QString CHANGE_FILE = QStringLiteral("\U0001F4CE تغییر فایل");
const QString FILE_DIALOG_TITLE = QStringLiteral("انتخاب فایل");

// Rows are read by position: 0 title, 1 type, 2 sender, 3 creation date, 4 deadline, 5 follow-up,
// 6 description, 7 file path, 8 status. Moving or inserting a column means renumbering the checks
// in title_only_save() and every_field_is_stored_as_entered().
const QString ROW_SQL = QStringLiteral("SELECT title, task_type, sender, create_date, deadline, next_follow_date, "
                                       "description, file_path, status FROM tasks");

// COUNT(*) yields one row even for an empty table, so no tasks reads as 0 and not as a missing
// value.
qint64 task_count()
{
    return test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toLongLong();
}

using test_support::file_dialog_answers;

} // namespace

// Qt Test runs the private slots as tests, apart from the reserved names initTestCase, init and
// cleanup. A slot ending in _data is not a test itself: it supplies the rows for the slot of the
// same name, which then runs once per row with init() and cleanup() around each run.
class TestTaskForm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window_as_laid_out();
    void at_the_minimum_size_the_fields_scroll_and_the_buttons_stay();
    void tab_scrolls_each_field_into_view();
    void blank_titles_are_refused_data();
    void blank_titles_are_refused();
    void title_only_save_data();
    void title_only_save();
    void every_field_is_stored_as_entered();
    void chosen_file_survives_a_cancelled_dialog();
    void repeat_choice_is_kept_beside_the_task_data();
    void repeat_choice_is_kept_beside_the_task();

private:
    // Declared before the form so that, should the object be destroyed with both still set, the
    // form goes first and the data folder after it.
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<TaskForm> form;
};

void TestTaskForm::initTestCase()
{
    // Runs once, ahead of the first init(), so the program-wide set-up is in place before any form
    // is built.
    test_support::start_up_like_the_program();
}

void TestTaskForm::init()
{
    // A failed check returns from init() before the form is built, and Qt Test then skips the test
    // function, so no test body runs with a null form.
    QVERIFY(test_support::begin_window_test(data));
    form = std::make_unique<TaskForm>();
}

void TestTaskForm::cleanup()
{
    // The form goes before its data folder is wound up, so no window is left using it. Resetting
    // is harmless if init() stopped early and left the pointer null.
    form.reset();
    test_support::end_window_test(data);
}

void TestTaskForm::window_as_laid_out()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("ثبت کار جدید"));
    // Size and minimum are read before show(), while no window manager has had a chance to alter
    // them.
    QCOMPARE(form->size(), QSize(560, 650));
    QCOMPARE(form->minimumSize(), QSize(500, 500));
    QCOMPARE(form->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!form->parentWidget());

    // What the window shows, read as a user reads it: the form's column scrolls, the buttons stand in a
    // row under it, and nothing else is shown.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QList<QScrollArea*> scrolls = form->findChildren<QScrollArea*>();
    QCOMPARE(scrolls.size(), 1);
    QScrollArea* scroll = scrolls.first();
    QVERIFY(scroll->widgetResizable());
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QWidget* content = scroll->widget();
    // Positions are taken relative to the scrolled content and not to the window, so the scroll
    // offset does not enter the margins and gaps measured below.
    const auto in_content
        = [content](const QWidget* widget) { return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size()); };
    // The column fills the window's width and starts at its top, the row of buttons aside.
    const QRect window = form->rect();
    QCOMPARE(test_support::rect_in_window(scroll).topLeft(), QPoint(0, 0));
    QCOMPARE(test_support::rect_in_window(scroll).right(), window.right());

    // The column from top to bottom, each caption over its field, after the heading that repeats the
    // window's title; the heading is found by what it says.
    const QList<QLabel*> headings = test_support::labels_saying(content, form->windowTitle());
    QCOMPARE(headings.size(), 1);
    QLabel* heading = headings.first();
    // The order is significant: entry i captions entry i of the fields list, and the screen reader
    // checks further down pick captions by number, such as 3 to 6 for the four dates and 7 for the
    // repeat.
    const QList<QPair<QLabel*, QString>> captions = {
        { form->title_label, QStringLiteral("عنوان کار") },
        { form->type_label, QStringLiteral("نوع کار") },
        { form->sender_label, QStringLiteral("فرستنده / شخص مرتبط") },
        { form->create_date_label, QStringLiteral("تاریخ ایجاد") },
        { form->letter_date_label, QStringLiteral("تاریخ نامه") },
        { form->deadline_label, QStringLiteral("مهلت نهایی") },
        { form->follow_label, QStringLiteral("تاریخ پیگیری بعدی") },
        { form->repeat_label, QStringLiteral("تکرار:") },
        { form->desc_label, QStringLiteral("توضیحات") },
    };
    const QList<QWidget*> fields = { form->title_input, form->type_input, form->sender_input, form->create_date_input,
        form->letter_date_input, form->deadline_input, form->follow_input, form->repeat_input, form->desc_input };
    // Becomes the expected column: the heading, nine pairs of caption and field, then the file
    // name label, 20 widgets in all. The margin, gap and resize checks all walk this one list.
    QList<QWidget*> column = { heading };
    for (int i = 0; i < captions.size(); ++i) {
        column << captions[i].first << fields[i];
        QCOMPARE(captions[i].first->text(), captions[i].second);
        QCOMPARE(captions[i].first->styleSheet(), QStringLiteral("font-weight: bold;"));
    }
    column << form->file_name_label;
    QList<QList<QWidget*>> rows;
    for (QWidget* widget : column)
        rows << QList<QWidget*> { widget };
    // The helper returns an empty string when the order holds; otherwise its text becomes the
    // failure message. Every widget is a row of its own here, so two fields placed side by side do
    // not pass as a column.
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
    QList<QWidget*> shown = test_support::shown_children(content);
    QList<QWidget*> expected = column;
    // Sorting both lists by pointer turns the comparison into one of sets: a missing or an extra
    // widget fails, whatever order the children were created in.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    // A margin of 22 round the column and 10 between its rows, each as wide as the column.
    QCOMPARE(in_content(heading).top(), 22);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a content
    // height of 100 and a label at top 58 that is 20 high, bottom() is 77, and 100 - 1 - 77 leaves
    // 22 free rows.
    QCOMPARE(content->height() - 1 - in_content(form->file_name_label).bottom(), 22);
    for (int i = 0; i < column.size(); ++i) {
        QCOMPARE(in_content(column[i]).left(), 22);
        QCOMPARE(content->width() - 1 - in_content(column[i]).right(), 22);
        if (i > 0)
            QCOMPARE(test_support::gap_below(column[i - 1], column[i]), 10);
    }
    // Where the window is taller than the column, the room left over goes below it: the rows keep
    // their place at the top.
    const QList<QRect> at_first_size = [&] {
        // Copies of the rectangles, taken before the resize, so the later comparison is against
        // the first layout and not against the widgets as they then stand.
        QList<QRect> rects;
        for (QWidget* widget : column)
            rects << in_content(widget);
        return rects;
    }();
    // Not all of the 300 reaches the column. The button row takes its 42, the 15 under it and the
    // gap of 10 plus the layout's spacing, while the column's own margin of 22 counts as free
    // room: 300 - 67 + 22 = 255 less the spacing, which is why the check below asks for more than
    // 200.
    form->resize(window.width(), content->height() + 300);
    // Delivers the layout requests waiting for any widget at once, so the geometry read next is
    // settled without running the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY2(content->height() - 1 - in_content(form->file_name_label).bottom() > 200,
        qPrintable(QStringLiteral("column to %1 of %2")
                       .arg(in_content(form->file_name_label).bottom())
                       .arg(content->height())));
    for (int i = 0; i < column.size(); ++i) {
        QCOMPARE(in_content(column[i]).top(), at_first_size[i].top());
        QCOMPARE(in_content(column[i]).height(), at_first_size[i].height());
    }
    // The button checks below compare against the window rectangle taken at the first size, so
    // that size has to be restored before they run.
    form->resize(window.size());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QCOMPARE(heading->text(), form->windowTitle());
    QCOMPARE(heading->alignment(), Qt::AlignCenter);
    QCOMPARE(heading->styleSheet(),
        QStringLiteral("font-size: 22px;\nfont-weight: bold;\ncolor: #102A43;\nmargin-bottom: 8px;"));
    QCOMPARE(form->title_input->placeholderText(),
        QStringLiteral("مثلا\u064B: پیگیری پاسخ "
                       "نامه اداره ..."));
    QCOMPARE(form->sender_input->placeholderText(),
        QStringLiteral("نام شخص، اداره، "
                       "شرکت و ..."));
    QCOMPARE(form->desc_input->placeholderText(),
        QStringLiteral("هر توضیحی که لازم "
                       "است ..."));
    // The casts give the list one element type; the three pointers are of different classes and
    // would not deduce to a common one.
    for (QWidget* fixed : { static_cast<QWidget*>(form->title_input), static_cast<QWidget*>(form->type_input),
             static_cast<QWidget*>(form->sender_input) }) {
        // An equal minimum and maximum means the height is fixed, so the layout can neither
        // stretch nor squeeze the field.
        QCOMPARE(fixed->minimumHeight(), 40);
        QCOMPARE(fixed->maximumHeight(), 40);
    }
    QCOMPARE(form->desc_input->minimumHeight(), 120);
    QCOMPARE(form->desc_input->maximumHeight(), 120);
    QVERIFY(form->title_input->text().isEmpty());
    QVERIFY(form->sender_input->text().isEmpty());

    QVERIFY(!form->type_input->isEditable());
    QStringList types;
    for (int i = 0; i < form->type_input->count(); ++i)
        types << form->type_input->itemText(i);
    // The order matters beyond appearance: every_field_is_stored_as_entered() selects index 2 and
    // expects the third name here in the database.
    QCOMPARE(types,
        QStringList({ LETTER, QStringLiteral("تماس"), QStringLiteral("جلسه"), QStringLiteral("یادداشت"),
            QStringLiteral("سایر") }));
    QCOMPARE(form->type_input->currentText(), LETTER);

    // Dates: the new-task presentation, today in the creation date only.
    QCOMPARE(form->create_date_input->text(), JalaliDate::today().to_text());
    for (DateInput* field :
        { form->create_date_input, form->letter_date_input, form->deadline_input, form->follow_input }) {
        if (field != form->create_date_input)
            QVERIFY(field->text().isEmpty());
        // The new-task variant of the date field: the calendar button, then the line edit.
        const QList<QWidget*> row = { field->calendar_button, field->input };
        QVERIFY2(
            test_support::one_row_right_to_left(row).isEmpty(), qPrintable(test_support::one_row_right_to_left(row)));
        // The gap is only meaningful once the row check above has passed, which places the button
        // at the right and the line edit to its left.
        QCOMPARE(test_support::gap_beside(field->calendar_button, field->input), 8);
        QCOMPARE(field->calendar_button->objectName(), QStringLiteral("calendarButton"));
        QCOMPARE(field->calendar_button->size(), QSize(34, 34));
        QCOMPARE(field->input->placeholderText(), QStringLiteral("1405/06/01"));
    }

    QCOMPARE(form->file_name_label->text(),
        QStringLiteral("فایلی انتخاب نشده "
                       "است"));
    QCOMPARE(form->file_name_label->styleSheet(), QStringLiteral("color: #5A6B7B;\nfont-size: 12px;"));
    // No choice is an unset optional and not an empty path; in title_only_save() the matching
    // column is NULL.
    QVERIFY(!form->selected_file.has_value());

    // The button row, under the scroll area and outside it, read right to left.
    const QList<QWidget*> button_row = { form->file_button, form->save_button };
    QVERIFY2(test_support::one_row_right_to_left(button_row).isEmpty(),
        qPrintable(test_support::one_row_right_to_left(button_row)));
    const QList<QList<QWidget*>> window_rows = { { scroll }, button_row };
    QVERIFY2(test_support::rows_top_to_bottom(window_rows).isEmpty(),
        qPrintable(test_support::rows_top_to_bottom(window_rows)));
    shown = test_support::shown_children(form.get());
    expected = button_row;
    expected << scroll;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QCOMPARE(test_support::gap_beside(form->file_button, form->save_button), 15);
    // The row reads from the right, so the file button, listed first, is held against the right
    // margin and the save button against the left one.
    QCOMPARE(test_support::rect_in_window(form->file_button).right(), window.right() - 15);
    QCOMPARE(test_support::rect_in_window(form->save_button).left(), window.left() + 15);
    // The spacing is asked of the layout and not written as a number, because Qt takes it from the
    // current style when none has been set.
    QCOMPARE(test_support::gap_below(scroll, form->save_button), form->layout()->spacing() + 10);
    QCOMPARE(test_support::rect_in_window(form->save_button).bottom(), window.bottom() - 15);
    QCOMPARE(form->file_button->text(), CHOOSE_FILE);
    QCOMPARE(form->save_button->text(), QStringLiteral("\U0001F4BE ذخیره کار"));
    QCOMPARE(form->file_button->objectName(), QStringLiteral("secondaryButton"));
    QCOMPARE(form->save_button->objectName(), QStringLiteral("primaryButton"));
    for (QPushButton* button : { form->file_button, form->save_button }) {
        QCOMPARE(button->minimumHeight(), 42);
        QCOMPARE(button->maximumHeight(), 42);
        QVERIFY(!scroll->isAncestorOf(button));
    }

    // Only the style sheet's hooks carry object names (Qt's own inner widgets aside).
    QStringList names;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // findChildren() goes through all levels, so the calendar button of each date field is
        // found. The same name therefore appears four times in the sorted result, once per date
        // field.
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            names << widget->objectName();
    }
    names.sort();
    QCOMPARE(names,
        QStringList({ QStringLiteral("calendarButton"), QStringLiteral("calendarButton"),
            QStringLiteral("calendarButton"), QStringLiteral("calendarButton"), QStringLiteral("primaryButton"),
            QStringLiteral("secondaryButton") }));

    // Everything a keyboard reaches has a name a screen reader can say.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // TabFocus is one bit of the focus policy and is also part of StrongFocus and WheelFocus,
        // so the mask catches those widgets too. Scroll bars and the scroll area itself are left
        // out because they hold no entry to announce.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().startsWith(QLatin1String("qt_"))
            && !qobject_cast<QScrollBar*>(widget) && widget != scroll)
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
    // What a screen reader says of each: a field is heard by its caption, a label by its text.
    QList<std::pair<QWidget*, QString>> heard = {
        { heading, form->windowTitle() },
        { form->title_input, captions[0].second },
        // Qt speaks a combo box's choice as its name, and its caption through the caption's relation.
        { form->type_input, LETTER },
        { form->sender_input, captions[2].second },
        { form->create_date_input->input, captions[3].second },
        { form->letter_date_input->input, captions[4].second },
        { form->deadline_input->input, captions[5].second },
        { form->follow_input->input, captions[6].second },
        { form->repeat_input, QStringLiteral("بدون تکرار") },
        { form->desc_input, captions[8].second },
        { form->file_name_label, form->file_name_label->text() },
        { form->file_button, QStringLiteral("انتخاب فایل") },
        { form->save_button, QStringLiteral("ذخیره کار") },
    };
    // Each caption label is added with its own text, so labels and fields go through the same
    // check.
    for (const auto& [caption, text] : captions)
        heard << std::pair<QWidget*, QString> { caption, text };
    for (DateInput* field :
        { form->create_date_input, form->letter_date_input, form->deadline_input, form->follow_input })
        heard << std::pair<QWidget*, QString> { field->calendar_button, QStringLiteral("انتخاب تاریخ") };
    for (const auto& [widget, name] : heard)
        QCOMPARE(test_support::heard_name(widget), name);
    // heard_name() yields the choice for the two combo boxes, so their captions are checked apart,
    // both as the accessible name and through the label's buddy.
    QCOMPARE(form->type_input->accessibleName(), captions[1].second);
    QCOMPARE(form->type_label->buddy(), form->type_input);
    QCOMPARE(form->repeat_input->accessibleName(), captions[7].second);
    QCOMPARE(form->repeat_label->buddy(), form->repeat_input);
    form->hide();
}

void TestTaskForm::at_the_minimum_size_the_fields_scroll_and_the_buttons_stay()
{
    form->resize(form->minimumSize());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* scroll = form->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // The fields must not fit at this size; otherwise the scrolling below would have nothing to
    // show.
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // The content is as wide as the viewport: nothing is cut off at the side.
    QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
    for (QPushButton* button : { form->file_button, form->save_button }) {
        // Mapped to window coordinates, so the button must lie wholly inside the window and not
        // just inside its parent.
        const QRect in_window(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        QVERIFY(form->rect().contains(in_window));
    }
    // Scrolled to the bottom, the last field is in view and the buttons have not moved.
    const QPoint save_at = form->save_button->mapTo(form.get(), QPoint(0, 0));
    // The save button's place was noted before this jump. Were the button inside the scrolled
    // content, it would move up with the fields and the last comparison would fail.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const QRect label_in_viewport(
        form->file_name_label->mapTo(scroll->viewport(), QPoint(0, 0)), form->file_name_label->size());
    QVERIFY(scroll->viewport()->rect().contains(label_in_viewport));
    QCOMPARE(form->save_button->mapTo(form.get(), QPoint(0, 0)), save_at);
    form->hide();
}

// The order Tab follows is checked with every other window's in the accessibility test; here,
// that at the smallest size it scrolls whatever it reaches into view, going forward and back.
void TestTaskForm::tab_scrolls_each_field_into_view()
{
    form->resize(form->minimumSize());
    form->show();
    // Exposure is not enough here: QApplication::focusWidget() is null while no window of the
    // program is active, and the key clicks below are sent to that widget.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->title_input->setFocus();
    // Polled, as the focus change may arrive a little after the call.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->title_input));

    auto* scroll = form->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // With no scroll range every field would be in view from the start and the loop would prove
    // nothing.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // The first pass goes forward and the second back: QWidget treats Tab with Shift as a step to
    // the previous widget. Both start from the title, since the first pass must end there.
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
        int fields = 0;
        // Round the form once, back to the title.
        for (int stop = 0; stop < 50; ++stop) {
            // The key goes to whichever widget has the focus now, so each one handles Tab itself.
            // A description box that took it as text would keep the focus, and the last check of
            // this test would find a tab in it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QWidget* next = QApplication::focusWidget();
            // The usual way out. The limit of 50 stops a walk that never returns to the title, and
            // the comparison after the loop then reports where the focus was left.
            if (next == form->title_input)
                break;
            // The focused field is in view: all of it, or for the description its first lines,
            // where the cursor is.
            if (scroll->isAncestorOf(next)) {
                // The title is not counted, as the loop breaks before reaching this point. The
                // total is 1 type + 1 sender + 4 dates × 2 stops + 1 repeat + 1 description = 12
                // in each direction.
                ++fields;
                // A field 40 high is checked whole, while the description, 120 high, is cut to its
                // top 42.
                const QRect in_viewport(
                    next->mapTo(scroll->viewport(), QPoint(0, 0)), QSize(next->width(), qMin(next->height(), 42)));
                QVERIFY2(scroll->viewport()->rect().contains(in_viewport), next->metaObject()->className());
            }
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->title_input));
        // Type, sender, four dates with their picker buttons, the repeat and the description; the
        // buttons below the fields do not scroll.
        QCOMPARE(fields, 12);
    }
    QVERIFY(form->desc_input->toPlainText().isEmpty());
    form->hide();
}

void TestTaskForm::blank_titles_are_refused_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "    ";
    // A test for plain spaces alone would let this title through; the tab and U+00A0 have to count
    // as blank as well.
    QTest::newRow("tab and no-break space") << QStringLiteral("\t\u00A0 ");
}

void TestTaskForm::blank_titles_are_refused()
{
    QFETCH(QString, title);

    form->show();
    form->title_input->setText(title);
    form->sender_input->setText(QStringLiteral("اداره"));
    form->deadline_input->input->setText(QStringLiteral("1405/02/02"));
    QSignalSpy saved(form.get(), &TaskForm::task_saved);
    // Has to exist before the click, because the click opens a modal dialog and does not return
    // until something closes it.
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    // The table is read only once this has succeeded, as a count of 0 would mean little with a
    // write still pending.
    QVERIFY(test_support::writes_landed());

    // A failed QCOMPARE leaves the function, so first() below is not reached with an empty list.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().class_name, QStringLiteral("QMessageBox"));
    QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
    QCOMPARE(answerer.seen.first().text, BLANK_TITLE_TEXT);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(task_count(), 0);
    // A refusal leaves the window open with its entries untouched, the whitespace title included,
    // so the user can correct it without retyping the rest.
    QVERIFY(form->isVisible());
    QCOMPARE(form->title_input->text(), title);
    QCOMPARE(form->sender_input->text(), QStringLiteral("اداره"));
    QCOMPARE(form->deadline_input->text(), QStringLiteral("1405/02/02"));
    form->hide();
}

void TestTaskForm::title_only_save_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << QStringLiteral("پیگیری نامه");
    // Outer spaces must survive saving: whitespace decides whether a title is blank but is not
    // stripped from one that is accepted.
    QTest::newRow("spaces kept") << QStringLiteral("  پیگیری  ");
}

void TestTaskForm::title_only_save()
{
    QFETCH(QString, title);

    form->show();
    form->title_input->setText(title);
    QSignalSpy saved(form.get(), &TaskForm::task_saved);
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    QCOMPARE(answerer.seen.first().text, SUCCESS_TEXT);
    QCOMPARE(saved.count(), 1);
    QVERIFY(!form->isVisible());

    const QList<QVariantList> rows = test_support::sql_rows(ROW_SQL);
    QCOMPARE(rows.size(), 1);
    const QVariantList& row = rows.first();
    QCOMPARE(row[0].toString(), title);
    QCOMPARE(row[1].toString(), LETTER);
    // Sender, deadline, follow-up and description were left empty and are stored as empty strings.
    // The NULL check is needed on its own, because toString() gives an empty string for NULL too.
    for (int column : { 2, 4, 5, 6 }) {
        QVERIFY2(!row[column].isNull(), qPrintable(QString::number(column)));
        QCOMPARE(row[column].toString(), QString());
    }
    QCOMPARE(row[3].toString(), JalaliDate::today().to_text());
    // Unlike the text columns, a missing attachment is NULL.
    QVERIFY(row[7].isNull());
    QCOMPARE(row[8].toString(), STATUS_OPEN);
}

void TestTaskForm::every_field_is_stored_as_entered()
{
    const QString attachment = QDir(data->root()).filePath(QStringLiteral("scan 1.pdf"));
    {
        // The inner scope closes the file before the dialog is answered, leaving an empty file at
        // the path that will be chosen.
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Declared before the answerer because file_dialog_answers() is handed its address; it
    // therefore outlives the answerer that uses it.
    QStringList answers = { attachment };
    ModalAnswerer answerer(QMessageBox::Ok, file_dialog_answers(&answers));

    form->show();
    form->title_input->setText(QStringLiteral("جلسه هفتگی"));
    form->type_input->setCurrentIndex(2);
    form->sender_input->setText(QStringLiteral(" شرکت "));
    // Removes the date of today that the form fills in. The row must then hold an empty string,
    // neither today's date nor NULL.
    form->create_date_input->input->clear();
    // Nothing of the letter date reaches the task.
    form->letter_date_input->input->setText(QStringLiteral("1404/11/11"));
    // The deadline is stored as typed, even when it is no date at all.
    form->deadline_input->input->setText(QStringLiteral("not a date"));
    // Typed on a Persian keyboard: stored in ASCII digits, so the agenda finds it.
    form->follow_input->input->setFocus();
    // Each character is sent as a key event carrying its own text under Key_unknown, so it arrives
    // as typing and not as a programmatic setText(). The ten characters come back from the
    // database as 1405/02/03.
    for (const QChar ch : QStringLiteral("۱۴۰۵/۰۲/۰۳"))
        QTest::sendKeyEvent(QTest::Click, form->follow_input->input, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    // QTextEdit::setText() recognises the markup and turns it into formatting, so the stored
    // description is the bare text without the tags.
    form->desc_input->setText(QStringLiteral("<b>مهم</b> است"));
    QTest::mouseClick(form->file_button, Qt::LeftButton);
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].title, FILE_DIALOG_TITLE);
    QCOMPARE(answerer.seen[1].title, SUCCESS_TITLE);
    const QList<QVariantList> rows = test_support::sql_rows(ROW_SQL);
    QCOMPARE(rows.size(), 1);
    // In ROW_SQL order. The comparison through toString() cannot tell NULL from an empty string,
    // so the cleared creation date gets its own check at the end.
    const QVariantList expected = { QStringLiteral("جلسه هفتگی"), QStringLiteral("جلسه"), QStringLiteral(" شرکت "),
        QString(""), QStringLiteral("not a date"), QStringLiteral("1405/02/03"), QStringLiteral("مهم است"), attachment,
        STATUS_OPEN };
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.first()[i].toString(), expected[i].toString());
    QVERIFY(!rows.first()[3].isNull());
}

// The choices in their order, "بدون تکرار" first and chosen; a choice is stored beside the task, from
// the follow-up date it starts on, and no choice stores nothing.
void TestTaskForm::repeat_choice_is_kept_beside_the_task_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("stored"); // empty: no rule

    QTest::newRow("none") << QStringLiteral("بدون تکرار") << QString();
    QTest::newRow("daily") << QStringLiteral("هر روز") << QStringLiteral("daily");
    QTest::newRow("weekly") << QStringLiteral("هر هفته") << QStringLiteral("weekly");
    QTest::newRow("monthly") << QStringLiteral("هر ماه") << QStringLiteral("monthly");
    QTest::newRow("yearly") << QStringLiteral("هر سال") << QStringLiteral("yearly");
}

void TestTaskForm::repeat_choice_is_kept_beside_the_task()
{
    QFETCH(QString, choice);
    QFETCH(QString, stored);

    QStringList items;
    for (int i = 0; i < form->repeat_input->count(); ++i)
        items << form->repeat_input->itemText(i);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(items,
        (QStringList { QStringLiteral("بدون تکرار"), QStringLiteral("هر روز"), QStringLiteral("هر هفته"),
            QStringLiteral("هر ماه"), QStringLiteral("هر سال") }));
    QCOMPARE(form->repeat_input->currentText(), QStringLiteral("بدون تکرار"));
    QCOMPARE(form->repeat_label->text(), QStringLiteral("تکرار:"));
    // Heard as its choice, with its caption through the caption's relation, as the type is.
    QCOMPARE(form->repeat_input->accessibleName(), QStringLiteral("تکرار:"));
    QCOMPARE(form->repeat_label->buddy(), form->repeat_input);

    ModalAnswerer answerer;
    form->show();
    form->title_input->setText(QStringLiteral("گزارش ماهانه"));
    form->follow_input->input->setText(QStringLiteral("1405/06/31"));
    // Selects by visible text; the item list was compared above, so each choice in the data rows
    // has an entry to match.
    form->repeat_input->setCurrentText(choice);
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);

    // The join makes a rule count only if its task_id belongs to an existing task, so a rule
    // stored under a wrong id would show up as no rows.
    const QList<QVariantList> rules = test_support::sql_rows(
        QStringLiteral("SELECT r.rule, r.first_follow_date FROM task_repeats r JOIN tasks t ON t.id = r.task_id"));
    // The row without a repeat must leave the table empty, not hold a rule with an empty name.
    if (stored.isEmpty()) {
        QCOMPARE(rules.size(), 0);
        return;
    }
    QCOMPARE(rules, (QList<QVariantList> { { stored, QStringLiteral("1405/06/31") } }));
}

void TestTaskForm::chosen_file_survives_a_cancelled_dialog()
{
    const QString first = QDir(data->root()).filePath(QStringLiteral("نامه اول.docx"));
    {
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // One answer per dialog, in order: the path for the first, then an empty string that stands
    // for cancelling the second.
    QStringList answers = { first, QString() };
    ModalAnswerer answerer(QMessageBox::Ok, file_dialog_answers(&answers));
    form->show();

    QTest::mouseClick(form->file_button, Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().class_name, QStringLiteral("QFileDialog"));
    QCOMPARE(answerer.seen.first().title, FILE_DIALOG_TITLE);
    // value_or() turns an unset choice into an empty string, so a missing path fails the
    // comparison instead of being read through an empty optional.
    QCOMPARE(form->selected_file.value_or(QString()), first);
    QCOMPARE(form->file_button->text(), CHANGE_FILE);
    QCOMPARE(form->file_name_label->text(), QStringLiteral("نامه اول.docx"));

    QTest::mouseClick(form->file_button, Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 2);
    // Both answers are used up, which shows that the second click did ask again and that the
    // unchanged path below is the result of the cancelled dialog.
    QVERIFY(answers.isEmpty());
    QCOMPARE(form->selected_file.value_or(QString()), first);
    QCOMPARE(form->file_button->text(), CHANGE_FILE);
    QCOMPARE(form->file_name_label->text(), QStringLiteral("نامه اول.docx"));

    form->title_input->setText(QStringLiteral("x"));
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());
    // The full path reaches the database, although the label shows just the file name.
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT file_path FROM tasks")).toString(), first);
}

// Supplies main() with the application object and runs the class. The .moc file is included after
// it because a Q_OBJECT class declared in a source file needs its generated code compiled in that
// same file.
QTEST_MAIN(TestTaskForm)
#include "tst_task_form.moc"
