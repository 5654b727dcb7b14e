/*
 * Drives a FollowUpForm window through a real button click and checks both what the user sees and
 * what reaches the followups and tasks tables. Before every test row, init() inserts one open task
 * and builds a form for its id; cleanup() tears both down. The tests fill the fields, click save,
 * then compare the recorded message box, the saved signal, the window's visibility and the stored
 * rows. The signal spy and the modal answerer have to exist before the click, and writes_landed()
 * has to succeed before the tables are read.
 */
#include "forms/task/followup_form.h"

#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "platform/calendar/jalali_date.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using test_support::ModalAnswerer;

namespace
{

const QString ERROR_TITLE = QStringLiteral("خطا");
const QString BLANK_NEXT_TEXT = QStringLiteral("لطفا\u064B تاریخ پیگیری "
                                               "بعدی را وارد کنید");
const QString MISSING_TEXT = QStringLiteral("این کار دیگر "
                                            "وجود ندارد");
const QString SUCCESS_TITLE = QStringLiteral("موفق");
const QString SUCCESS_TEXT = QStringLiteral("پیگیری ثبت شد");

// save() reads these columns by position, row[0] to row[5], so reordering the list means
// renumbering the checks there.
const QString FOLLOWUP_SQL
    = QStringLiteral("SELECT task_id, follow_date, person, result, next_follow_date, status FROM followups");
// The column order fixes the order of the three-item lists that task_row() results are compared
// with.
const QString TASK_SQL = QStringLiteral("SELECT next_follow_date, status, done_date FROM tasks WHERE id = ?");

// Counts the whole table without filtering by task, so a follow-up stored under a wrong id is
// noticed as well.
qint64 followup_count()
{
    return test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM followups")).toLongLong();
}

// A NULL QVariant turns into an empty string, so without this marker a NULL column and an empty
// one would compare equal.
const QString NULL_MARK = QStringLiteral("<NULL>");

// The task's next date, status and done date as text, NULL shown as <NULL>.
QStringList task_row(qint64 id)
{
    // Stays empty when no task has the id; a comparison with a three-item list then fails normally
    // instead of first() being called on an empty list.
    QStringList values;
    const QList<QVariantList> rows = test_support::sql_rows(TASK_SQL, { id });
    if (!rows.isEmpty()) {
        for (const QVariant& value : rows.first())
            values << (value.isNull() ? NULL_MARK : value.toString());
    }
    return values;
}

} // namespace

class TestFollowUpForm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window_as_laid_out();
    void blank_next_date_is_refused_data();
    void blank_next_date_is_refused();
    void save_data();
    void save();

private:
    // Declared before form, so that if the object is destroyed with both still set, the form goes
    // first, the same order cleanup() uses.
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<FollowUpForm> form;
    qint64 task_id = 0;
};

void TestFollowUpForm::initTestCase()
{
    test_support::start_up_like_the_program();
}

// Qt Test calls this before each test function and again before each data row, so no row sees
// another row's form or task id. A failed check here keeps the test function from running.
void TestFollowUpForm::init()
{
    QVERIFY(test_support::begin_window_test(data));
    // These values are the baseline for the "nothing changed" checks: next date 1405/01/01, status
    // open, and no done date, which task_row() shows as <NULL>.
    task_id = test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("نامه") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") },
        { QStringLiteral("status"), STATUS_OPEN } });
    QVERIFY(task_id > 0);
    // The form needs the id, so the insert comes first. It also means the form already exists when
    // save() later changes or deletes the task.
    form = std::make_unique<FollowUpForm>(task_id);
}

void TestFollowUpForm::cleanup()
{
    // The form goes before the data folder is ended. This also disposes of a window left open when
    // a failed check returned before hide().
    form.reset();
    test_support::end_window_test(data);
}

void TestFollowUpForm::window_as_laid_out()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("ثبت پیگیری جدید"));
    QCOMPARE(form->size(), QSize(500, 500));
    QCOMPARE(form->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!form->parentWidget());
    QCOMPARE(form->task_id, task_id);

    // One column, top to bottom, and nothing else shown.
    form->show();
    // Positions are compared next, so the window has to be on screen with its layout applied.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QList<QWidget*> widgets = { form->date_label, form->date_input, form->person_label, form->person_input,
        form->result_label, form->result_input, form->next_label, form->next_input, form->save_button };
    // Each widget becomes a row of its own, which is what makes the check demand a single column.
    // The helper returns an empty text on success and otherwise the text used as the failure
    // message.
    QList<QList<QWidget*>> rows;
    for (QWidget* widget : widgets)
        rows << QList<QWidget*> { widget };
    QVERIFY2(test_support::rows_top_to_bottom(rows).isEmpty(), qPrintable(test_support::rows_top_to_bottom(rows)));
    QList<QWidget*> shown = test_support::shown_children(form.get());
    QList<QWidget*> expected = widgets;
    // The order of the shown children does not matter here, so both lists are sorted by pointer.
    // Equality then means no widget is missing and no extra one is visible.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QCOMPARE(form->date_label->text(), QStringLiteral("تاریخ پیگیری"));
    QCOMPARE(form->person_label->text(),
        QStringLiteral("شخص پیگیری شده / "
                       "مخاطب"));
    QCOMPARE(form->result_label->text(), QStringLiteral("نتیجه پیگیری"));
    QCOMPARE(form->next_label->text(), QStringLiteral("تاریخ پیگیری بعدی"));
    QCOMPARE(form->save_button->text(), QStringLiteral("ذخیره پیگیری"));

    QCOMPARE(form->date_input->text(), JalaliDate::today().to_text());
    QVERIFY(form->next_input->text().isEmpty());
    QVERIFY(form->person_input->text().isEmpty());
    QVERIFY(form->result_input->toPlainText().isEmpty());
    QVERIFY(!form->result_input->isReadOnly());
    // The follow-up variant of the date field: line edit, then a 45-pixel-wide button.
    for (DateInput* field : { form->date_input, form->next_input }) {
        // Listed from right to left: the line edit is the rightmost item and the button sits to
        // its left.
        const QList<QWidget*> row = { field->input, field->calendar_button };
        QVERIFY2(
            test_support::one_row_right_to_left(row).isEmpty(), qPrintable(test_support::one_row_right_to_left(row)));
        QCOMPARE(field->calendar_button->text(), QStringLiteral("\U0001F4C5"));
        // Equal minimum and maximum widths pin the button at 45 pixels however the layout
        // stretches.
        QCOMPARE(field->calendar_button->minimumWidth(), 45);
        QCOMPARE(field->calendar_button->maximumWidth(), 45);
    }

    // Widgets that Qt creates internally, such as the viewport of a text edit, carry names
    // starting with qt_ and are exempt. All others must have no object name, and those reachable
    // with Tab need an accessible name.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (!widget->objectName().startsWith(QLatin1String("qt_")))
            QVERIFY2(widget->objectName().isEmpty(), qPrintable(widget->objectName()));
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().startsWith(QLatin1String("qt_")))
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
    // The two "\U0001F4C5" buttons say which date they set.
    QVERIFY(form->date_input->calendar_button->accessibleDescription()
        != form->next_input->calendar_button->accessibleDescription());
    form->hide();
}

void TestFollowUpForm::blank_next_date_is_refused_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "   ";
    // U+00A0 counts as whitespace for QChar::isSpace(), so QString::trimmed() removes it just like
    // the tab and the plain space.
    QTest::newRow("tab and no-break space") << QStringLiteral("\t\u00A0 ");
}

// A refused save must leave everything as it was: one error box, no signal, no follow-up row, an
// unchanged task, and a window still open with the typed text in it.
void TestFollowUpForm::blank_next_date_is_refused()
{
    QFETCH(QString, next);

    form->show();
    form->person_input->setText(QStringLiteral("آقای احمدی"));
    form->result_input->setPlainText(QStringLiteral("تماس گرفته شد"));
    form->next_input->input->setText(next);
    // The spy records only signals emitted after its construction, and the click is handled before
    // mouseClick() returns, so both helpers are set up first.
    QSignalSpy saved(form.get(), &FollowUpForm::saved);
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
    QCOMPARE(answerer.seen.first().text, BLANK_NEXT_TEXT);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(followup_count(), 0);
    QCOMPARE(task_row(task_id), QStringList({ QStringLiteral("1405/01/01"), STATUS_OPEN, NULL_MARK }));
    QVERIFY(form->isVisible());
    QCOMPARE(form->person_input->text(), QStringLiteral("آقای احمدی"));
    QCOMPARE(form->result_input->toPlainText(), QStringLiteral("تماس گرفته شد"));
    // The field keeps the raw input: three spaces are still three spaces after the refusal, not a
    // trimmed text.
    QCOMPARE(form->next_input->text(), next);
    form->hide();
}

// Each row gives the starting state, the typed texts and the next date expected in both tables.
// Only the next date is expected trimmed: "  1405/02/10\t " is stored as "1405/02/10", while the
// other fields keep their spaces and line breaks.
void TestFollowUpForm::save_data()
{
    QTest::addColumn<QString>("task_status");
    QTest::addColumn<bool>("delete_task");
    QTest::addColumn<QString>("follow_date"); // null: keep the proposed date
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("stored_next");

    QTest::newRow("plain") << STATUS_OPEN << false << QString() << QStringLiteral("خانم کریمی")
                           << QStringLiteral("پاسخ داده شد") << QStringLiteral("1405/02/10")
                           << QStringLiteral("1405/02/10");
    QTest::newRow("next date trimmed") << STATUS_OPEN << false << QString() << QString() << QString()
                                       << QStringLiteral("  1405/02/10\t ") << QStringLiteral("1405/02/10");
    QTest::newRow("any non-blank text is a next date")
        << STATUS_AWAITING << false << QString() << QString() << QString() << QStringLiteral(" هفته بعد ")
        << QStringLiteral("هفته بعد");
    // QString("") is empty but not null, so save() really clears the field; QString() would leave
    // the proposed date in place.
    QTest::newRow("cleared follow-up date") << STATUS_OPEN << false << QString("") << QString() << QString()
                                            << QStringLiteral("1405/03/01") << QStringLiteral("1405/03/01");
    QTest::newRow("spaces kept around the other fields")
        << STATUS_OPEN << false << QStringLiteral("  1405/01/05 ") << QStringLiteral("  دفتر مدیر  ")
        << QStringLiteral("  خط اول\n\n  خط سوم  \n") << QStringLiteral("1405/03/01") << QStringLiteral("1405/03/01");
    QTest::newRow("done task reopened") << STATUS_DONE << false << QString() << QStringLiteral("x")
                                        << QStringLiteral("دوباره باز شد") << QStringLiteral("1405/04/04")
                                        << QStringLiteral("1405/04/04");
    // The last value is never compared, because save() returns from its deleted-task branch before
    // using stored_next.
    QTest::newRow("task deleted meanwhile") << STATUS_OPEN << true << QString() << QStringLiteral("x")
                                            << QStringLiteral("y") << QStringLiteral("1405/04/04") << QString();
}

void TestFollowUpForm::save()
{
    QFETCH(QString, task_status);
    QFETCH(bool, delete_task);
    QFETCH(QString, follow_date);
    QFETCH(QString, person);
    QFETCH(QString, result);
    QFETCH(QString, next);
    QFETCH(QString, stored_next);

    // Only a task that starts as done gets a done date, 1404/12/29; for other statuses an invalid
    // QVariant is bound, which stores NULL.
    QVERIFY(test_support::sql_exec(QStringLiteral("UPDATE tasks SET status = ?, done_date = ? WHERE id = ?"),
        { task_status, task_status == STATUS_DONE ? QVariant(QStringLiteral("1404/12/29")) : QVariant(), task_id }));
    // A bystander task that must come through unchanged, which would expose an update not limited
    // to the form's task. It is inserted before the delete, while task_id is still taken, so it
    // cannot receive that id.
    const qint64 other = test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("دیگری") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1405/01/01") } });
    if (delete_task)
        QVERIFY(test_support::sql_exec(QStringLiteral("DELETE FROM tasks WHERE id = ?"), { task_id }));

    form->show();
    // Read before any typing, so the stored follow-up date can be compared with exactly what the
    // form offered.
    const QString proposed = form->date_input->text();
    if (!follow_date.isNull())
        form->date_input->input->setText(follow_date);
    form->person_input->setText(person);
    form->result_input->setPlainText(result);
    form->next_input->input->setText(next);
    QSignalSpy saved(form.get(), &FollowUpForm::saved);
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QVERIFY(test_support::writes_landed());

    QCOMPARE(answerer.seen.size(), 1);
    if (delete_task) {
        // Nothing stored: the follow-up would belong to no task.
        QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
        QCOMPARE(answerer.seen.first().text, MISSING_TEXT);
        QCOMPARE(followup_count(), 0);
        QCOMPARE(saved.count(), 0);
        QVERIFY(form->isVisible());
        QCOMPARE(task_row(other), QStringList({ QStringLiteral("1405/01/01"), STATUS_OPEN, NULL_MARK }));
        form->hide();
        return;
    }

    QCOMPARE(answerer.seen.first().title, SUCCESS_TITLE);
    QCOMPARE(answerer.seen.first().text, SUCCESS_TEXT);
    QCOMPARE(saved.count(), 1);
    QVERIFY(!form->isVisible());

    const QList<QVariantList> rows = test_support::sql_rows(FOLLOWUP_SQL);
    QCOMPARE(rows.size(), 1);
    const QVariantList& row = rows.first();
    QCOMPARE(row[0].toLongLong(), task_id);
    QCOMPARE(row[1].toString(), follow_date.isNull() ? proposed : follow_date);
    // A NULL column would also read as an empty string, so the comparison above cannot tell them
    // apart. For the cleared date this check requires a stored empty text rather than NULL.
    QVERIFY(!row[1].isNull());
    QCOMPARE(row[2].toString(), person);
    QVERIFY(!row[2].isNull());
    QCOMPARE(row[3].toString(), result);
    QCOMPARE(row[4].toString(), stored_next);
    // The follow-up is stored as open whatever the task's earlier status was, while the task
    // itself moves to STATUS_AWAITING.
    QCOMPARE(row[5].toString(), STATUS_OPEN);

    // A reopened task keeps the day it was once finished.
    QCOMPARE(task_row(task_id),
        QStringList(
            { stored_next, STATUS_AWAITING, task_status == STATUS_DONE ? QStringLiteral("1404/12/29") : NULL_MARK }));
    QCOMPARE(task_row(other), QStringList({ QStringLiteral("1405/01/01"), STATUS_OPEN, NULL_MARK }));
}

// The class with Q_OBJECT lives in this .cpp, so the generated .moc has to be included after it
// for the meta-object code to be compiled.
QTEST_MAIN(TestFollowUpForm)
#include "tst_followup_form.moc"
