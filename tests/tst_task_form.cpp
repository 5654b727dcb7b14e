#include "forms/task_form.h"

#include "app/paths.h"
#include "app/store/tasks.h"
#include "forms/jalali_calendar.h"
#include "platform/jalali_date.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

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
const QString LETTER = QStringLiteral("نامه");
const QString CHOOSE_FILE = QStringLiteral("\U0001F4CE انتخاب فایل");
const QString CHANGE_FILE = QStringLiteral("\U0001F4CE تغییر فایل");
const QString FILE_DIALOG_TITLE = QStringLiteral("انتخاب فایل");

const QString ROW_SQL = QStringLiteral("SELECT title, task_type, sender, create_date, deadline, next_follow_date, "
                                       "description, file_path, status FROM tasks");

qint64 task_count()
{
    return test_support::sql_value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toLongLong();
}

using test_support::file_dialog_answers;

} // namespace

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

private:
    std::unique_ptr<test_support::TempDataFolder> data;
    std::unique_ptr<TaskForm> form;
};

void TestTaskForm::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestTaskForm::init()
{
    QVERIFY(test_support::begin_window_test(data));
    form = std::make_unique<TaskForm>();
}

void TestTaskForm::cleanup()
{
    form.reset();
    test_support::end_window_test(data);
}

void TestTaskForm::window_as_laid_out()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("ثبت کار جدید"));
    QCOMPARE(form->size(), QSize(560, 650));
    QCOMPARE(form->minimumSize(), QSize(500, 500));
    QCOMPARE(form->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!form->parentWidget());

    auto* window_layout = qobject_cast<QVBoxLayout*>(form->layout());
    QVERIFY(window_layout);
    QCOMPARE(window_layout->contentsMargins(), QMargins(0, 0, 0, 0));
    auto* scroll = qobject_cast<QScrollArea*>(window_layout->itemAt(0)->widget());
    QVERIFY(scroll);
    QVERIFY(scroll->widgetResizable());
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* content = qobject_cast<QVBoxLayout*>(scroll->widget()->layout());
    QVERIFY(content);
    QCOMPARE(content->contentsMargins(), QMargins(22, 22, 22, 22));
    QCOMPARE(content->spacing(), 10);

    // The rows from top to bottom, each with its text.
    auto* heading = qobject_cast<QLabel*>(content->itemAt(0)->widget());
    QVERIFY(heading);
    QCOMPARE(heading->text(), form->windowTitle());
    QCOMPARE(heading->alignment(), Qt::AlignCenter);
    QCOMPARE(heading->styleSheet(),
        QStringLiteral("font-size: 22px;\nfont-weight: bold;\ncolor: #102A43;\nmargin-bottom: 8px;"));
    const QList<QPair<QLabel*, QString>> captions = {
        { form->title_label, QStringLiteral("عنوان کار") },
        { form->type_label, QStringLiteral("نوع کار") },
        { form->sender_label, QStringLiteral("فرستنده / شخص مرتبط") },
        { form->create_date_label, QStringLiteral("تاریخ ایجاد") },
        { form->letter_date_label, QStringLiteral("تاریخ نامه") },
        { form->deadline_label, QStringLiteral("مهلت نهایی") },
        { form->follow_label, QStringLiteral("تاریخ پیگیری بعدی") },
        { form->desc_label, QStringLiteral("توضیحات") },
    };
    const QList<QWidget*> fields = { form->title_input, form->type_input, form->sender_input, form->create_date_input,
        form->letter_date_input, form->deadline_input, form->follow_input, form->desc_input };
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(content->itemAt(1 + 2 * i)->widget(), captions[i].first);
        QCOMPARE(captions[i].first->text(), captions[i].second);
        QCOMPARE(captions[i].first->styleSheet(), QStringLiteral("font-weight: bold;"));
        QCOMPARE(content->itemAt(2 + 2 * i)->widget(), fields[i]);
    }
    QCOMPARE(content->itemAt(17)->widget(), form->file_name_label);
    QVERIFY(content->itemAt(18)->spacerItem());
    QCOMPARE(content->count(), 19);

    QCOMPARE(form->title_input->placeholderText(),
        QStringLiteral("مثلا\u064B: پیگیری پاسخ "
                       "نامه اداره ..."));
    QCOMPARE(form->sender_input->placeholderText(),
        QStringLiteral("نام شخص، اداره، "
                       "شرکت و ..."));
    QCOMPARE(form->desc_input->placeholderText(),
        QStringLiteral("هر توضیحی که لازم "
                       "است ..."));
    for (QWidget* fixed : { static_cast<QWidget*>(form->title_input), static_cast<QWidget*>(form->type_input),
             static_cast<QWidget*>(form->sender_input) }) {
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
        QCOMPARE(field->layout()->itemAt(0)->widget(), field->calendar_button);
        QCOMPARE(field->calendar_button->objectName(), QStringLiteral("calendarButton"));
        QCOMPARE(field->calendar_button->size(), QSize(34, 34));
        QCOMPARE(field->input->placeholderText(), QStringLiteral("1405/06/01"));
    }

    QCOMPARE(form->file_name_label->text(),
        QStringLiteral("فایلی انتخاب نشده "
                       "است"));
    QCOMPARE(form->file_name_label->styleSheet(), QStringLiteral("color: #5A6B7B;\nfont-size: 12px;"));
    QVERIFY(!form->selected_file.has_value());

    // The button row, outside the scroll area.
    auto* buttons = qobject_cast<QHBoxLayout*>(window_layout->itemAt(1)->layout());
    QVERIFY(buttons);
    QCOMPARE(buttons->spacing(), 15);
    QCOMPARE(buttons->contentsMargins(), QMargins(15, 10, 15, 15));
    QCOMPARE(buttons->itemAt(0)->widget(), form->file_button);
    QCOMPARE(buttons->itemAt(1)->widget(), form->save_button);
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
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().startsWith(QLatin1String("qt_"))
            && !qobject_cast<QScrollBar*>(widget) && widget != scroll)
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
}

void TestTaskForm::at_the_minimum_size_the_fields_scroll_and_the_buttons_stay()
{
    form->resize(form->minimumSize());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* scroll = form->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // The content is as wide as the viewport: nothing is cut off at the side.
    QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
    for (QPushButton* button : { form->file_button, form->save_button }) {
        const QRect in_window(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        QVERIFY(form->rect().contains(in_window));
    }
    // Scrolled to the bottom, the last field is in view and the buttons have not moved.
    const QPoint save_at = form->save_button->mapTo(form.get(), QPoint(0, 0));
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
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->title_input->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->title_input));

    auto* scroll = form->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
        int fields = 0;
        // Round the form once, back to the title.
        for (int stop = 0; stop < 50; ++stop) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QWidget* next = QApplication::focusWidget();
            if (next == form->title_input)
                break;
            // The focused field is in view: all of it, or for the description its first lines,
            // where the cursor is.
            if (scroll->isAncestorOf(next)) {
                ++fields;
                const QRect in_viewport(
                    next->mapTo(scroll->viewport(), QPoint(0, 0)), QSize(next->width(), qMin(next->height(), 42)));
                QVERIFY2(scroll->viewport()->rect().contains(in_viewport), next->metaObject()->className());
            }
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->title_input));
        // Type, sender, four dates with their picker buttons and the description; the buttons below
        // the fields do not scroll.
        QCOMPARE(fields, 11);
    }
    QVERIFY(form->desc_input->toPlainText().isEmpty());
    form->hide();
}

void TestTaskForm::blank_titles_are_refused_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "    ";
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
    ModalAnswerer answerer;
    QTest::mouseClick(form->save_button, Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().class_name, QStringLiteral("QMessageBox"));
    QCOMPARE(answerer.seen.first().title, ERROR_TITLE);
    QCOMPARE(answerer.seen.first().text, BLANK_TITLE_TEXT);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(task_count(), 0);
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
    for (int column : { 2, 4, 5, 6 }) {
        QVERIFY2(!row[column].isNull(), qPrintable(QString::number(column)));
        QCOMPARE(row[column].toString(), QString());
    }
    QCOMPARE(row[3].toString(), JalaliDate::today().to_text());
    QVERIFY(row[7].isNull());
    QCOMPARE(row[8].toString(), STATUS_OPEN);
}

void TestTaskForm::every_field_is_stored_as_entered()
{
    const QString attachment = QDir(data->root()).filePath(QStringLiteral("scan 1.pdf"));
    {
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList answers = { attachment };
    ModalAnswerer answerer(QMessageBox::Ok, file_dialog_answers(&answers));

    form->show();
    form->title_input->setText(QStringLiteral("جلسه هفتگی"));
    form->type_input->setCurrentIndex(2);
    form->sender_input->setText(QStringLiteral(" شرکت "));
    form->create_date_input->input->clear();
    // Nothing of the letter date reaches the task.
    form->letter_date_input->input->setText(QStringLiteral("1404/11/11"));
    form->deadline_input->input->setText(QStringLiteral("not a date"));
    // Typed on a Persian keyboard: stored in ASCII digits, so the agenda finds it.
    form->follow_input->input->setFocus();
    for (const QChar ch : QStringLiteral("۱۴۰۵/۰۲/۰۳"))
        QTest::sendKeyEvent(QTest::Click, form->follow_input->input, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    form->desc_input->setText(QStringLiteral("<b>مهم</b> است"));
    QTest::mouseClick(form->file_button, Qt::LeftButton);
    QTest::mouseClick(form->save_button, Qt::LeftButton);

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[0].title, FILE_DIALOG_TITLE);
    QCOMPARE(answerer.seen[1].title, SUCCESS_TITLE);
    const QList<QVariantList> rows = test_support::sql_rows(ROW_SQL);
    QCOMPARE(rows.size(), 1);
    const QVariantList expected = { QStringLiteral("جلسه هفتگی"), QStringLiteral("جلسه"), QStringLiteral(" شرکت "),
        QString(""), QStringLiteral("not a date"), QStringLiteral("1405/02/03"), QStringLiteral("مهم است"), attachment,
        STATUS_OPEN };
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.first()[i].toString(), expected[i].toString());
    QVERIFY(!rows.first()[3].isNull());
}

void TestTaskForm::chosen_file_survives_a_cancelled_dialog()
{
    const QString first = QDir(data->root()).filePath(QStringLiteral("نامه اول.docx"));
    {
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList answers = { first, QString() };
    ModalAnswerer answerer(QMessageBox::Ok, file_dialog_answers(&answers));
    form->show();

    QTest::mouseClick(form->file_button, Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().class_name, QStringLiteral("QFileDialog"));
    QCOMPARE(answerer.seen.first().title, FILE_DIALOG_TITLE);
    QCOMPARE(form->selected_file.value_or(QString()), first);
    QCOMPARE(form->file_button->text(), CHANGE_FILE);
    QCOMPARE(form->file_name_label->text(), QStringLiteral("نامه اول.docx"));

    QTest::mouseClick(form->file_button, Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY(answers.isEmpty());
    QCOMPARE(form->selected_file.value_or(QString()), first);
    QCOMPARE(form->file_button->text(), CHANGE_FILE);
    QCOMPARE(form->file_name_label->text(), QStringLiteral("نامه اول.docx"));

    form->title_input->setText(QStringLiteral("x"));
    QTest::mouseClick(form->save_button, Qt::LeftButton);
    QCOMPARE(test_support::sql_value(QStringLiteral("SELECT file_path FROM tasks")).toString(), first);
}

QTEST_MAIN(TestTaskForm)
#include "tst_task_form.moc"
