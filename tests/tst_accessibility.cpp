// One walk over every window: each control has a name a screen reader can speak, Tab follows what
// the eye reads (top to bottom, and right to left in the Persian windows), and Escape leaves the picker.

#include "app/backups/backup.h"
#include "app/store/tasks.h"
#include "forms/fields/jalali_calendar.h"
#include "forms/task/edit_task.h"
#include "forms/task/followup_form.h"
#include "forms/task/task_form.h"
#include "tests/support/test_support.h"
#include "views/windows/agenda_window.h"
#include "views/windows/all_tasks.h"
#include "views/windows/backups_window.h"
#include "views/windows/deleted_window.h"
#include "views/windows/task_detail.h"
#include "views/windows/ui_main.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <memory>

namespace
{

const QString PICKER_NAME = QStringLiteral("انتخاب تاریخ");
const QString CALENDAR_ICON = QStringLiteral("\U0001F4C5");

bool is_control(QWidget* widget)
{
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
        || qobject_cast<QTextEdit*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QListWidget*>(widget);
}

QString describe(const QWidget* widget)
{
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        text = edit->placeholderText();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

QString spoken_name(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// What a screen reader makes of a text: pictographs and variation selectors are not words, and the
// line breaks and spaces around words are not either.
QString spoken(const QString& text)
{
    QString words;
    for (const QChar ch : text) {
        const bool pictograph = ch.category() == QChar::Symbol_Other || ch.isSurrogate() || ch == QChar(0xFE0F);
        if (!pictograph)
            words += ch;
    }
    return words.simplified();
}

QAccessibleInterface* accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// What a day button of Khordad 1405 is called: its number, and on a day off why. The month begins on
// Friday 2026-05-22; the 14th and the 15th are official holidays.
QString khordad_1405_name(int day)
{
    const QString comma = QStringLiteral("\u060C ");
    QStringList reasons;
    if (day % 7 == 1)
        reasons << QStringLiteral("جمعه");
    if (day == 14)
        reasons << QStringLiteral("رحلت امام خمینی");
    if (day == 15)
        reasons << QStringLiteral("قیام ۱۵ خرداد");
    return reasons.isEmpty() ? QString::number(day) : QString::number(day) + comma + reasons.join(comma);
}

// Something to say: a name of emoji or punctuation alone reads as nothing useful.
bool speakable(const QString& name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar ch) { return ch.isLetterOrNumber(); });
}

// What Tab can reach, in the order the eye reads it: rows from top to bottom (widgets whose heights
// overlap share a row), and within a row from the reading side.
QList<QWidget*> visual_order(QWidget* window)
{
    QList<QWidget*> reachable;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy())
            reachable << widget;
    }
    auto rect_of = [window](QWidget* widget) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); };
    std::stable_sort(reachable.begin(), reachable.end(),
        [&](QWidget* a, QWidget* b) { return rect_of(a).top() < rect_of(b).top(); });

    QList<QList<QWidget*>> rows;
    int row_bottom = -1;
    for (QWidget* widget : reachable) {
        const QRect rect = rect_of(widget);
        if (rows.isEmpty() || rect.top() > row_bottom) {
            rows.append(QList<QWidget*>());
            row_bottom = rect.bottom();
        }
        rows.last() << widget;
        row_bottom = std::max(row_bottom, rect.bottom());
    }
    const bool right_to_left = window->layoutDirection() == Qt::RightToLeft;
    QList<QWidget*> order;
    for (QList<QWidget*>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [&](QWidget* a, QWidget* b) {
            return right_to_left ? rect_of(a).right() > rect_of(b).right() : rect_of(a).left() < rect_of(b).left();
        });
        order << row;
    }
    return order;
}

// How the table below tells a control apart: by the name a screen reader speaks, and for the date
// picker buttons, which all speak the same name, by the field they fill as well.
QString stop_name(QWidget* widget)
{
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = spoken_name(widget);
    if (name == PICKER_NAME)
        name += QStringLiteral(": ") + widget->accessibleDescription();
    return name;
}

QStringList stop_names(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (QWidget* widget : widgets)
        names << stop_name(widget);
    return names;
}

QString names_of(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (QWidget* widget : widgets)
        names << describe(widget);
    return names.join(QStringLiteral(", "));
}

} // namespace

class TestAccessibility final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void every_control_has_a_spoken_name_data();
    void every_control_has_a_spoken_name();
    void tab_follows_the_visual_order_data();
    void tab_follows_the_visual_order();
    void escape_closes_the_picker_data();
    void escape_closes_the_picker();
    void labels_are_heard_as_shown_data();
    void labels_are_heard_as_shown();
    void detail_values_are_heard_with_their_captions();
    void picker_days_are_heard_with_their_dates();
    void lists_to_choose_from_are_heard_with_their_captions_data();
    void lists_to_choose_from_are_heard_with_their_captions();

private:
    void window_table();
    std::unique_ptr<QWidget> open_window(const QString& name);

    std::unique_ptr<test_support::TempDataFolder> data;
    qint64 task_id = 0;
};

void TestAccessibility::initTestCase()
{
    test_support::start_up_like_the_program();
}

void TestAccessibility::init()
{
    QVERIFY(test_support::begin_window_test(data));
    // A task with an attachment on disk and a follow-up, so that every control of the detail window is live.
    const QString attachment = QDir(data->root()).filePath(QStringLiteral("scan.pdf"));
    QFile file(attachment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    task_id = test_support::insert_task({ { QStringLiteral("title"), QStringLiteral("نامه") },
        { QStringLiteral("next_follow_date"), QStringLiteral("1403/01/01") },
        { QStringLiteral("file_path"), attachment } });
    QVERIFY(task_id > 0);
    QVERIFY(add_followup(task_id,
        { QStringLiteral("1402/12/20"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("1403/01/01") })
                .ok());
}

void TestAccessibility::cleanup()
{
    test_support::end_window_test(data);
}

std::unique_ptr<QWidget> TestAccessibility::open_window(const QString& name)
{
    if (name == QLatin1String("home"))
        return std::make_unique<MainPage>();
    if (name == QLatin1String("new task"))
        return std::make_unique<TaskForm>();
    if (name == QLatin1String("edit"))
        return std::make_unique<EditTask>(task_id);
    if (name == QLatin1String("follow-up"))
        return std::make_unique<FollowUpForm>(task_id);
    if (name == QLatin1String("picker")) {
        // A month of 31 days, whatever today is, so that the table can name every day.
        auto picker = std::make_unique<JalaliCalendar>();
        picker->year = 1405;
        picker->month = 3;
        picker->draw_calendar();
        return picker;
    }
    if (name == QLatin1String("detail"))
        return std::make_unique<TaskDetail>(task_id);
    if (name == QLatin1String("all tasks"))
        return std::make_unique<AllTasks>();
    if (name == QLatin1String("deleted tasks"))
        return std::make_unique<DeletedWindow>();
    if (name == QLatin1String("backups")) {
        // One copy, so that the list has a row to be heard.
        if (!create_backup())
            qWarning("no backup to list");
        return std::make_unique<BackupsWindow>();
    }
    return std::make_unique<AgendaWindow>();
}

void TestAccessibility::window_table()
{
    // calendar_buttons: how many "📅" buttons the window holds. tab_order: the controls that Tab
    // reaches, in the order it reaches them, as stop_name() names them.
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("calendar_buttons");
    QTest::addColumn<QStringList>("tab_order");

    const QString pick = PICKER_NAME + QStringLiteral(": ");
    const QString create_date = QStringLiteral("تاریخ ایجاد");
    const QString letter_date = QStringLiteral("تاریخ نامه");
    const QString deadline = QStringLiteral("مهلت نهایی");
    const QString next_date = QStringLiteral("تاریخ پیگیری بعدی");
    const QString title = QStringLiteral("عنوان کار");
    const QString type = QStringLiteral("نوع کار");
    const QString sender = QStringLiteral("فرستنده / شخص مرتبط");
    const QString description = QStringLiteral("توضیحات");
    const QString repeat = QStringLiteral("تکرار:");
    QStringList picker_order { QStringLiteral("ماه قبل"), QStringLiteral("ماه بعد") };
    for (int day = 1; day <= 31; ++day)
        picker_order << khordad_1405_name(day);

    QTest::newRow("home") << "home" << 0
                          << QStringList { QStringLiteral("➕ ثبت کار جدید"), QStringLiteral("📅 تقویم کارها"),
                                 QStringLiteral("📁 همه کارها"), QStringLiteral("پشتیبان\u200cها") };
    // Right to left: in a date row the picker button stands right of the date it fills.
    QTest::newRow("new task") << "new task" << 4
                              << QStringList { title, type, sender, pick + create_date, create_date, pick + letter_date,
                                     letter_date, pick + deadline, deadline, pick + next_date, next_date, repeat,
                                     description, QStringLiteral("انتخاب فایل"), QStringLiteral("ذخیره کار") };
    QTest::newRow("edit") << "edit" << 3
                          << QStringList { title, type, sender, create_date, pick + create_date, deadline,
                                 pick + deadline, next_date, pick + next_date, repeat, description,
                                 QStringLiteral("انتخاب فایل جدید"), QStringLiteral("ذخیره تغییرات") };
    QTest::newRow("follow-up") << "follow-up" << 2
                               << QStringList { QStringLiteral("تاریخ پیگیری"), pick + QStringLiteral("تاریخ پیگیری"),
                                      QStringLiteral("شخص پیگیری شده / مخاطب"), QStringLiteral("نتیجه پیگیری"),
                                      next_date, pick + next_date, QStringLiteral("ذخیره پیگیری") };
    QTest::newRow("picker") << "picker" << 0 << picker_order;
    QTest::newRow("detail") << "detail" << 0
                            << QStringList { description, QStringLiteral("باز کردن فایل ضمیمه"),
                                   QStringLiteral("تاریخچه پیگیری\u200cها"), QStringLiteral("ثبت پیگیری جدید"),
                                   QStringLiteral("انجام شد"), QStringLiteral("ویرایش کار"),
                                   QStringLiteral("چاپ یا PDF این کار") };
    QTest::newRow("all tasks") << "all tasks" << 0
                               << QStringList { QStringLiteral("جستجو در عنوان، شخص یا توضیحات"),
                                      QStringLiteral("فیلتر وضعیت"), QStringLiteral("فهرست کارها"),
                                      QStringLiteral("بروزرسانی فهرست"),
                                      QStringLiteral("علامت انجام شد برای کار انتخاب\u200cشده"),
                                      QStringLiteral("حذف کار انتخاب\u200cشده"),
                                      QStringLiteral("خروجی CSV از فهرست کارها"),
                                      QStringLiteral("کارهای حذف\u200cشده") };
    QTest::newRow("deleted tasks") << "deleted tasks" << 0
                                   << QStringList { QStringLiteral("فهرست کارهای حذف\u200cشده"),
                                          QStringLiteral("بازگردانی"), QStringLiteral("حذف همیشگی"),
                                          QStringLiteral("خالی کردن") };
    QTest::newRow("agenda") << "agenda" << 0
                            << QStringList { QStringLiteral("روز قبل"), QStringLiteral("روز بعد"),
                                   QStringLiteral("ثبت کار جدید"), QStringLiteral("کارهای این روز"),
                                   QStringLiteral("بروزرسانی"), QStringLiteral("چاپ یا PDF کارهای این روز") };
    QTest::newRow("backups") << "backups" << 0
                             << QStringList { QStringLiteral("فهرست نسخه\u200cهای پشتیبان"),
                                    QStringLiteral("بازگردانی نسخهٔ انتخاب\u200cشده"),
                                    QStringLiteral("پشتیبان\u200cگیری از اطلاعات کنونی") };
}

void TestAccessibility::every_control_has_a_spoken_name_data()
{
    window_table();
}

void TestAccessibility::every_control_has_a_spoken_name()
{
    QFETCH(QString, window);
    QFETCH(int, calendar_buttons);

    const std::unique_ptr<QWidget> shown = open_window(window);
    shown->show();
    QStringList unnamed;
    int controls = 0;
    int calendar_buttons_seen = 0;
    // Hidden controls count too: a screen reader meets them as soon as they appear.
    for (QWidget* widget : shown->findChildren<QWidget*>()) {
        if (!is_control(widget))
            continue;
        ++controls;
        const QString name = spoken_name(widget);
        if (!speakable(name))
            unnamed << describe(widget) + QStringLiteral(" -> \"") + name + QLatin1Char('"');
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && button->text() == CALENDAR_ICON) {
            ++calendar_buttons_seen;
            QCOMPARE(name, PICKER_NAME);
        }
    }
    QVERIFY(controls > 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    QCOMPARE(calendar_buttons_seen, calendar_buttons);
    shown->close();
}

void TestAccessibility::tab_follows_the_visual_order_data()
{
    window_table();
}

void TestAccessibility::tab_follows_the_visual_order()
{
    QFETCH(QString, window);
    QFETCH(QStringList, tab_order);

    const std::unique_ptr<QWidget> shown = open_window(window);
    // Tall enough that nothing scrolls: what the eye reads is then what the geometry says.
    shown->resize(shown->width(), std::max(shown->height(), 1400));
    shown->show();
    QApplication::setActiveWindow(shown.get());
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));

    // The table is what the eye reads: top to bottom, and from the reading side within a row.
    const QList<QWidget*> expected = visual_order(shown.get());
    QVERIFY2(stop_names(expected) == tab_order,
        qPrintable(QStringLiteral("read: %1\ntable: %2")
                       .arg(stop_names(expected).join(QStringLiteral(" | ")), tab_order.join(QStringLiteral(" | ")))));
    QVERIFY(expected.size() >= 2);
    QMap<QTextEdit*, QString> texts;
    for (QTextEdit* edit : shown->findChildren<QTextEdit*>())
        texts.insert(edit, edit->toPlainText());

    // Press Tab from the first control, as a keyboard user would, and note where the focus lands.
    expected.first()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), expected.first());
    QList<QWidget*> walked = { expected.first() };
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget();
    }
    QVERIFY2(
        walked == expected, qPrintable(QStringLiteral("Tab: %1\nread: %2").arg(names_of(walked), names_of(expected))));
    // One more Tab goes round to the first control again, and Shift+Tab walks the same way back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), expected.first());
    QList<QWidget*> walked_back;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        walked_back.prepend(QApplication::focusWidget());
    }
    QVERIFY2(walked_back == expected,
        qPrintable(QStringLiteral("Shift+Tab: %1\nread: %2").arg(names_of(walked_back), names_of(expected))));
    // Tab moved on from every text box instead of typing into it.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        QCOMPARE(it.key()->toPlainText(), it.value());
    shown->close();
}

void TestAccessibility::escape_closes_the_picker_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("new task") << "new task";
    QTest::newRow("edit") << "edit";
    QTest::newRow("follow-up") << "follow-up";
}

void TestAccessibility::escape_closes_the_picker()
{
    QFETCH(QString, window);

    const std::unique_ptr<QWidget> shown = open_window(window);
    shown->show();
    const QList<DateInput*> fields = shown->findChildren<DateInput*>();
    QVERIFY(!fields.isEmpty());
    for (DateInput* field : fields) {
        const QString before = field->text();
        int pickers_seen = 0;
        bool still_open_after_escape = false;
        // Escape is pressed on the picker; a picker still there at the next look failed to close and is
        // rejected, so that the test fails instead of hanging.
        test_support::ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
            if (!qobject_cast<JalaliCalendar*>(modal) || ++pickers_seen > 1) {
                still_open_after_escape = true;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return;
            }
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        field->calendar_button->setFocus();
        QTest::keyClick(field->calendar_button, Qt::Key_Space);
        QCOMPARE(pickers_seen, 1);
        QVERIFY(!still_open_after_escape);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(field->text(), before);
    }
    shown->close();
}

void TestAccessibility::labels_are_heard_as_shown_data()
{
    window_table();
}

// A label's accessible name replaces its text for a screen reader: a name that differs from what is
// shown hides the shown text from whoever listens.
void TestAccessibility::labels_are_heard_as_shown()
{
    QFETCH(QString, window);

    const std::unique_ptr<QWidget> shown = open_window(window);
    shown->show();
    QStringList misheard;
    int labels = 0;
    for (QLabel* label : shown->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++labels;
        const QString name = accessible(label)->text(QAccessible::Name);
        if (spoken(name) != spoken(label->text()))
            misheard << QStringLiteral("\"%1\" heard as \"%2\"").arg(label->text(), name);
    }
    QVERIFY(labels > 0);
    QVERIFY2(misheard.isEmpty(), qPrintable(misheard.join(QStringLiteral("; "))));
    shown->close();
}

// The detail window's title and six values are heard as shown, each with its caption.
void TestAccessibility::detail_values_are_heard_with_their_captions()
{
    QVERIFY(test_support::sql_exec(
        QStringLiteral("UPDATE tasks SET task_type = ?, sender = ?, status = ? WHERE id = ?"),
        { QStringLiteral("جلسه"), QStringLiteral("اداره کل امور مالی"), QStringLiteral("در انتظار پیگیری"), task_id }));
    TaskDetail detail(task_id);
    detail.show();
    QAccessibleInterface* title = accessible(detail.title_label);
    QCOMPARE(spoken(title->text(QAccessible::Name)), QStringLiteral("نامه"));
    QCOMPARE(title->text(QAccessible::Description), QStringLiteral("عنوان کار"));

    const QList<std::pair<QString, QString>> expected = {
        { QStringLiteral("نوع کار"), QStringLiteral("جلسه") },
        { QStringLiteral("فرستنده"), QStringLiteral("اداره کل امور مالی") },
        { QStringLiteral("پیگیری بعدی"), QStringLiteral("1403/01/01") },
        { QStringLiteral("وضعیت"), QStringLiteral("در انتظار پیگیری") },
    };
    for (const auto& [caption, value] : expected) {
        QLabel* label = detail.info_fields.value(caption);
        QVERIFY(label);
        QAccessibleInterface* iface = accessible(label);
        QCOMPARE(iface->text(QAccessible::Name), value);
        QCOMPARE(iface->text(QAccessible::Description), caption);
        // The caption's label still names it for whoever follows the relation.
        const auto labelled_by = iface->relations(QAccessible::Label);
        QVERIFY(std::any_of(labelled_by.cbegin(), labelled_by.cend(), [&](const auto& relation) {
            return relation.first->text(QAccessible::Name) == caption + QStringLiteral(":");
        }));
    }
    detail.close();
}

// Each day is heard with its date, and a day off with why it is off.
void TestAccessibility::picker_days_are_heard_with_their_dates()
{
    JalaliCalendar picker;
    picker.year = 1405;
    picker.month = 3;
    picker.draw_calendar();
    picker.show();
    int days = 0;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 0; column < 7; ++column) {
            QLayoutItem* item = picker.days_layout->itemAtPosition(row, column);
            if (!item)
                continue;
            auto* button = qobject_cast<QPushButton*>(item->widget());
            QVERIFY(button);
            ++days;
            QAccessibleInterface* iface = accessible(button);
            QCOMPARE(iface->text(QAccessible::Name), khordad_1405_name(days));
            QCOMPARE(
                iface->text(QAccessible::Description), QStringLiteral("1405/03/%1").arg(days, 2, 10, QLatin1Char('0')));
        }
    }
    QCOMPARE(days, 31);
    picker.close();
}

void TestAccessibility::lists_to_choose_from_are_heard_with_their_captions_data()
{
    window_table();
}

// On Linux a screen reader hears a combo box by its current choice ("همه"); its caption has to come
// from a label that names it or from its description.
void TestAccessibility::lists_to_choose_from_are_heard_with_their_captions()
{
    QFETCH(QString, window);

    const std::unique_ptr<QWidget> shown = open_window(window);
    shown->show();
    for (QComboBox* box : shown->findChildren<QComboBox*>()) {
        QAccessibleInterface* iface = accessible(box);
        const bool labelled = !iface->relations(QAccessible::Label).isEmpty();
        QVERIFY2(labelled || speakable(iface->text(QAccessible::Description)),
            qPrintable(QStringLiteral("the list showing \"%1\" has no caption").arg(box->currentText())));
    }
    shown->close();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
