#include "forms/fields/jalali_calendar.h"
#include "platform/calendar/jalali_date.h"
#include "platform/calendar/jalali_holidays.h"
#include "tests/support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

Q_DECLARE_METATYPE(DateInputStyle)

using test_support::ModalAnswerer;

namespace
{

const QString CALENDAR_ICON = QStringLiteral("\U0001F4C5");
const QString PICKER_TITLE = QStringLiteral("انتخاب تاریخ");

// The deleteLater() of a redraw only runs when control is back in an event loop.
void flush_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The day buttons alive in the picker: everything but the two paging buttons.
QList<QPushButton*> day_buttons(const JalaliCalendar& picker)
{
    QList<QPushButton*> result;
    for (QPushButton* button : picker.findChildren<QPushButton*>()) {
        if (button != picker.prev_btn && button != picker.next_btn)
            result << button;
    }
    return result;
}

QPushButton* day_button(const JalaliCalendar& picker, int day)
{
    for (QPushButton* button : day_buttons(picker)) {
        if (button->text() == QString::number(day))
            return button;
    }
    return nullptr;
}

const QStringList INITIALS = { QStringLiteral("ش"), QStringLiteral("ی"), QStringLiteral("د"), QStringLiteral("س"),
    QStringLiteral("چ"), QStringLiteral("پ"), QStringLiteral("ج") };

// The weekday row's labels, Saturday first, each found by the initial it shows; none when one is missing
// or not alone.
QList<QLabel*> weekday_labels(const JalaliCalendar& picker)
{
    QList<QLabel*> labels;
    for (const QString& initial : INITIALS) {
        const QList<QLabel*> found = test_support::labels_saying(&picker, initial);
        if (found.size() != 1)
            return {};
        labels << found.first();
    }
    return labels;
}

// Where a day stands as the user sees the month: its week, counted from 1 for the top row of days, and
// the weekday it stands under, from 0 for Saturday; -1 when it is under none.
struct Place {
    int week = 0;
    int column = -1;
    bool operator==(const Place& other) const { return week == other.week && column == other.column; }
};

// The shown month: each day's place, by the day's number.
QMap<int, Place> places(const JalaliCalendar& picker)
{
    const QList<QLabel*> weekdays = weekday_labels(picker);
    QList<int> tops;
    for (QPushButton* button : day_buttons(picker)) {
        const int top = test_support::rect_in_window(button).top();
        if (button->isVisible() && !tops.contains(top))
            tops << top;
    }
    std::sort(tops.begin(), tops.end());
    QMap<int, Place> result;
    for (QPushButton* button : day_buttons(picker)) {
        if (!button->isVisible())
            continue;
        const QRect rect = test_support::rect_in_window(button);
        Place place;
        place.week = int(tops.indexOf(rect.top())) + 1;
        for (int column = 0; column < weekdays.size(); ++column) {
            const QRect weekday = test_support::rect_in_window(weekdays[column]);
            if (rect.center().x() >= weekday.left() && rect.center().x() <= weekday.right())
                place.column = column;
        }
        result.insert(button->text().toInt(), place);
    }
    return result;
}

int weeks_shown(const JalaliCalendar& picker)
{
    int weeks = 0;
    for (const Place& place : places(picker))
        weeks = std::max(weeks, place.week);
    return weeks;
}

// Shows the picker, and lets it finish what a redraw left for the event loop: the old month's buttons
// deleted, the new ones shown and laid out.
void settle(JalaliCalendar& picker)
{
    if (!picker.isVisible()) {
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
    }
    flush_deferred_deletes();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The picker must show exactly the month asked for, each day where the week puts it: under Saturday's
// initial at the left for a Saturday, in the top row of days for the first week. The weekday is worked
// out from the Gregorian weekday, independently of the calendar layer's own weekday.
void check_grid(JalaliCalendar& picker, int year, int month, int length)
{
    settle(picker);
    QCOMPARE(picker.year, year);
    QCOMPARE(picker.month, month);
    QCOMPARE(picker.header->text(), QStringLiteral("%1 / %2").arg(month).arg(year));
    QCOMPARE(day_buttons(picker).size(), length);
    // A day of the month before, hidden but left in the grid, would stand there again once shown.
    QCOMPARE(picker.days_layout->count(), length);

    // The weekday row is never touched by a redraw: Saturday's initial at the left, Friday's at the right.
    const QList<QLabel*> weekdays = weekday_labels(picker);
    QCOMPARE(weekdays.size(), 7);
    const QList<QWidget*> right_to_left(weekdays.crbegin(), weekdays.crend());
    QVERIFY2(test_support::one_row_right_to_left(right_to_left).isEmpty(),
        qPrintable(test_support::one_row_right_to_left(right_to_left)));

    const QMap<int, Place> shown = places(picker);
    QCOMPARE(shown.size(), length);
    int week = 1;
    for (int day = 1; day <= length; ++day) {
        const QDate gregorian = JalaliDate::from_ymd(year, month, day).to_gregorian();
        const int column = (gregorian.dayOfWeek() + 1) % 7; // Qt: Monday 1 .. Sunday 7
        if (day > 1 && column == 0)
            ++week;
        QPushButton* button = day_button(picker, day);
        QVERIFY2(button, qPrintable(QStringLiteral("day %1 missing").arg(day)));
        const Place place = shown.value(day);
        QVERIFY2(place == (Place { week, column }),
            qPrintable(QStringLiteral("day %1 in week %2 under weekday %3, not in week %4 under weekday %5")
                           .arg(day)
                           .arg(place.week)
                           .arg(place.column)
                           .arg(week)
                           .arg(column)));
        QCOMPARE(button->size(), QSize(45, 35));
        QCOMPARE(button->minimumSize(), QSize(45, 35));
        QCOMPARE(button->maximumSize(), QSize(45, 35));
    }
    QVERIFY(week <= 6);

    // The weeks below the weekday row, the first right under it and the others evenly spaced: no row of
    // days stands empty above them or between them.
    QList<int> tops;
    for (QPushButton* button : day_buttons(picker)) {
        if (!tops.contains(test_support::rect_in_window(button).top()))
            tops << test_support::rect_in_window(button).top();
    }
    std::sort(tops.begin(), tops.end());
    QCOMPARE(tops.size(), week);
    const int pitch = tops.size() > 1 ? tops[1] - tops[0] : 0;
    QVERIFY2(pitch >= 35, qPrintable(QString::number(pitch)));
    for (int i = 2; i < tops.size(); ++i)
        QCOMPARE(tops[i] - tops[i - 1], pitch);
    const int under_weekdays = tops.first() - test_support::rect_in_window(weekdays.first()).bottom() - 1;
    QVERIFY2(under_weekdays >= 0 && under_weekdays < pitch,
        qPrintable(QStringLiteral("%1 between the weekdays and the first week, weeks %2 apart")
                       .arg(under_weekdays)
                       .arg(pitch)));
}

// QTest::keyClicks() takes Latin-1 only; a Persian keyboard sends key events carrying other text.
void type_text(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void show_month(JalaliCalendar& picker, int year, int month)
{
    picker.year = year;
    picker.month = month;
    picker.draw_calendar();
}

// The official holidays fixed to a day of the solar year, as the official calendar lists them: month
// and day.
const QList<std::pair<QPoint, QString>>& listed_holidays()
{
    static const QList<std::pair<QPoint, QString>> holidays = {
        { { 1, 1 }, QStringLiteral("نوروز") },
        { { 1, 2 }, QStringLiteral("نوروز") },
        { { 1, 3 }, QStringLiteral("نوروز") },
        { { 1, 4 }, QStringLiteral("نوروز") },
        { { 1, 12 }, QStringLiteral("روز جمهوری اسلامی") },
        { { 1, 13 }, QStringLiteral("روز طبیعت") },
        { { 3, 14 }, QStringLiteral("رحلت امام خمینی") },
        { { 3, 15 }, QStringLiteral("قیام ۱۵ خرداد") },
        { { 11, 22 }, QStringLiteral("پیروزی انقلاب اسلامی") },
        { { 12, 29 }, QStringLiteral("روز ملی شدن صنعت نفت") },
    };
    return holidays;
}

QString listed_holiday(int month, int day)
{
    for (const auto& [when, name] : listed_holidays()) {
        if (when == QPoint(month, day))
            return name;
    }
    return {};
}

const QString FRIDAY = QStringLiteral("جمعه");
const QString PERSIAN_COMMA = QStringLiteral("\u060C ");

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far the reddest pixel of an image leans to red: its red less the larger of its green and blue.
int reddest(const QImage& image, QColor* colour = nullptr)
{
    int best = -255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int lean = pixel.red() - std::max(pixel.green(), pixel.blue());
            if (lean > best) {
                best = lean;
                if (colour)
                    *colour = pixel;
            }
        }
    }
    return best;
}

} // namespace

class TestJalaliCalendar final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void picker_is_built_on_todays_month();
    void picker_stays_left_to_right_in_a_right_to_left_application();
    void months_data();
    void months();
    void paging_data();
    void paging();
    void paging_stops_at_the_calendars_ends_data();
    void paging_stops_at_the_calendars_ends();
    void clicking_a_day_accepts_data();
    void clicking_a_day_accepts();
    void closing_rejects_data();
    void closing_rejects();

    void field_variants_data();
    void field_variants();
    void field_text_stands_at_the_right_data();
    void field_text_stands_at_the_right();
    void field_takes_the_picked_day_data();
    void field_takes_the_picked_day();
    void field_turns_persian_digits_into_ascii_data();
    void field_turns_persian_digits_into_ascii();
    void digits_typed_mid_text_keep_the_cursor();
    void paging_buttons_stay_in_place_data();
    void paging_buttons_stay_in_place();
    void calendar_button_as_tall_as_the_line_edit_data();
    void calendar_button_as_tall_as_the_line_edit();

    void holiday_table_data();
    void holiday_table();
    void days_off_are_marked_data();
    void days_off_are_marked();
    void every_day_off_of_a_month_is_marked_data();
    void every_day_off_of_a_month_is_marked();
};

void TestJalaliCalendar::initTestCase()
{
    test_support::start_up_like_the_program();
    // What Qt's Persian translation does to the program; set here too, so the checks below do not
    // depend on the translation being installed.
    QApplication::setLayoutDirection(Qt::RightToLeft);
}

void TestJalaliCalendar::cleanup()
{
    test_support::end_window_test();
}

void TestJalaliCalendar::picker_is_built_on_todays_month()
{
    const JalaliDate today = JalaliDate::today();
    JalaliCalendar picker;
    QCOMPARE(picker.windowTitle(), PICKER_TITLE);
    QCOMPARE(picker.size(), QSize(400, 450));
    QVERIFY(picker.selected_date.isEmpty());
    QCOMPARE(picker.prev_btn->text(), QStringLiteral("ماه قبل"));
    QCOMPARE(picker.next_btn->text(), QStringLiteral("ماه بعد"));
    QCOMPARE(picker.header->alignment(), Qt::AlignCenter);
    QCOMPARE(picker.header->styleSheet(), QStringLiteral("font-size:18px;font-weight:bold;"));
    check_grid(picker, today.year(), today.month(), JalaliDate::month_length(today.year(), today.month()));
    // Neither today nor any other day is picked out: no day is a default, checked or styled alone.
    for (QPushButton* button : day_buttons(picker)) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->isCheckable());
        QVERIFY(button->styleSheet().isEmpty());
    }
}

void TestJalaliCalendar::picker_stays_left_to_right_in_a_right_to_left_application()
{
    QWidget opener;
    opener.setLayoutDirection(Qt::RightToLeft);
    JalaliCalendar picker(&opener);
    show_month(picker, 1405, 1);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));

    QCOMPARE(picker.layoutDirection(), Qt::LeftToRight);
    QVERIFY(picker.prev_btn->geometry().center().x() < picker.next_btn->geometry().center().x());
    const QList<QLabel*> weekdays = weekday_labels(picker);
    QCOMPARE(weekdays.size(), 7);
    QWidget* saturday = weekdays.first();
    QWidget* friday = weekdays.last();
    QVERIFY(saturday->geometry().center().x() < friday->geometry().center().x());
    QVERIFY(day_button(picker, 1)->geometry().x() < day_button(picker, 7)->geometry().x());
    // Every day button lies inside the dialog at its initial size.
    for (QPushButton* button : day_buttons(picker))
        QVERIFY(picker.rect().contains(button->geometry()));
    picker.hide();
}

void TestJalaliCalendar::months_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("first_column");
    QTest::addColumn<int>("last_row");

    // 1405/01/01 is Saturday 2026-03-21.
    QTest::newRow("1405/01 starts on Saturday") << 1405 << 1 << 31 << 0 << 5;
    // 1404/01/01 is Friday 2025-03-21: day 1 alone in row 1, day 31 in row 6.
    QTest::newRow("1404/01 is 31 days from a Friday") << 1404 << 1 << 31 << 6 << 6;
    QTest::newRow("1405/07 has 30 days") << 1405 << 7 << 30 << 4 << 5;
    QTest::newRow("1403/12 in a leap year") << 1403 << 12 << 30 << 4 << 5;
    QTest::newRow("1404/12 in a common year") << 1404 << 12 << 29 << 6 << 5;
}

void TestJalaliCalendar::months()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, length);
    QFETCH(int, first_column);
    QFETCH(int, last_row);

    JalaliCalendar picker;
    show_month(picker, year, month);
    check_grid(picker, year, month, length);
    const QMap<int, Place> shown = places(picker);
    QVERIFY(shown.value(1) == (Place { 1, first_column }));
    QCOMPARE(weeks_shown(picker), last_row);
    if (first_column == 6) {
        QVERIFY(shown.value(2) == (Place { 2, 0 }));
    }
}

void TestJalaliCalendar::paging_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("clicks"); // '<' for "ماه قبل", '>' for "ماه بعد"
    QTest::addColumn<int>("end_year");
    QTest::addColumn<int>("end_month");
    QTest::addColumn<int>("end_length");

    QTest::newRow("back over the new year") << 1405 << 1 << "<" << 1404 << 12 << 29;
    QTest::newRow("back into a leap year's end") << 1404 << 1 << "<" << 1403 << 12 << 30;
    QTest::newRow("forward over the new year") << 1404 << 12 << ">" << 1405 << 1 << 31;
    QTest::newRow("back and forth") << 1405 << 1 << "<<<>>>>><<" << 1405 << 1 << 31;
    QTest::newRow("a whole year on") << 1403 << 6 << ">>>>>>>>>>>>" << 1404 << 6 << 31;
    QTest::newRow("a whole year back") << 1404 << 7 << "<<<<<<<<<<<<" << 1403 << 7 << 30;
}

void TestJalaliCalendar::paging()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(QString, clicks);
    QFETCH(int, end_year);
    QFETCH(int, end_month);
    QFETCH(int, end_length);

    JalaliCalendar picker;
    show_month(picker, year, month);
    for (const QChar click : clicks) {
        QTest::mouseClick(click == QLatin1Char('<') ? picker.prev_btn : picker.next_btn, Qt::LeftButton);
        // After every page the grid holds that month alone.
        check_grid(picker, picker.year, picker.month, JalaliDate::month_length(picker.year, picker.month));
    }
    check_grid(picker, end_year, end_month, end_length);
    QVERIFY(picker.selected_date.isEmpty());
}

void TestJalaliCalendar::paging_stops_at_the_calendars_ends_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("end_year");
    QTest::addColumn<int>("end_month");
    QTest::addColumn<bool>("prev_enabled");
    QTest::addColumn<bool>("next_enabled");

    QTest::newRow("into the first month") << 1 << 2 << false << 1 << 1 << false << true;
    QTest::newRow("before the first month") << 1 << 1 << false << 1 << 1 << false << true;
    QTest::newRow("into the last month") << 3177 << 11 << true << 3177 << 12 << true << false;
    QTest::newRow("after the last month") << 3177 << 12 << true << 3177 << 12 << true << false;
}

void TestJalaliCalendar::paging_stops_at_the_calendars_ends()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(bool, forward);
    QFETCH(int, end_year);
    QFETCH(int, end_month);
    QFETCH(bool, prev_enabled);
    QFETCH(bool, next_enabled);

    JalaliCalendar picker;
    show_month(picker, year, month);
    // Called directly as well as clicked: a disabled button ignores the click, the handler must too.
    if (forward) {
        QTest::mouseClick(picker.next_btn, Qt::LeftButton);
        picker.next_month();
    } else {
        QTest::mouseClick(picker.prev_btn, Qt::LeftButton);
        picker.previous_month();
    }
    check_grid(picker, end_year, end_month, JalaliDate::month_length(end_year, end_month));
    QCOMPARE(picker.prev_btn->isEnabled(), prev_enabled);
    QCOMPARE(picker.next_btn->isEnabled(), next_enabled);
}

void TestJalaliCalendar::clicking_a_day_accepts_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1405/03/05") << 1405 << 3 << 5 << "1405/03/05";
    QTest::newRow("last day of a leap year") << 1403 << 12 << 30 << "1403/12/30";
    QTest::newRow("year padded to four digits") << 1 << 1 << 1 << "0001/01/01";
}

void TestJalaliCalendar::clicking_a_day_accepts()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, expected);

    JalaliCalendar picker;
    show_month(picker, year, month);
    ModalAnswerer answerer(QMessageBox::Ok, [&picker, day](QWidget* modal) {
        if (modal == &picker)
            QTest::mouseClick(day_button(picker, day), Qt::LeftButton);
    });
    QCOMPARE(picker.exec(), int(QDialog::Accepted));
    QCOMPARE(picker.selected_date, expected);
    QVERIFY(!picker.isVisible());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, PICKER_TITLE);
}

void TestJalaliCalendar::closing_rejects_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void TestJalaliCalendar::closing_rejects()
{
    QFETCH(bool, escape);

    JalaliCalendar picker;
    ModalAnswerer answerer(QMessageBox::Ok, [&picker, escape](QWidget* modal) {
        if (modal != &picker)
            return;
        // Paging first: closing after paging still returns nothing.
        QTest::mouseClick(picker.next_btn, Qt::LeftButton);
        if (escape)
            QTest::keyClick(&picker, Qt::Key_Escape);
        else
            picker.close();
    });
    QCOMPARE(picker.exec(), int(QDialog::Rejected));
    QVERIFY(picker.selected_date.isEmpty());
    QVERIFY(!picker.isVisible());
}

void TestJalaliCalendar::field_variants_data()
{
    QTest::addColumn<DateInputStyle>("style");
    QTest::addColumn<bool>("button_first");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("input_height");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("object_name");
    QTest::addColumn<QSize>("button_size"); // -1 for a free dimension

    // The style's spacing, as a layout set on a widget takes it.
    QWidget plain;
    const int default_spacing = (new QHBoxLayout(&plain))->spacing();
    QTest::newRow("new task") << DateInputStyle::new_task() << true << 8 << 40 << "1405/06/01"
                              << "calendarButton" << QSize(34, 34);
    QTest::newRow("edit task") << DateInputStyle::edit_task() << false << default_spacing << -1 << ""
                               << "calendarButton" << QSize(-1, -1);
    QTest::newRow("follow-up") << DateInputStyle::follow_up() << false << default_spacing << -1 << ""
                               << "" << QSize(45, -1);
}

void TestJalaliCalendar::field_variants()
{
    QFETCH(DateInputStyle, style);
    QFETCH(bool, button_first);
    QFETCH(int, spacing);
    QFETCH(int, input_height);
    QFETCH(QString, placeholder);
    QFETCH(QString, object_name);
    QFETCH(QSize, button_size);

    // In the application's right-to-left direction the first of the two stands at the right, `spacing`
    // pixels from the other, and the two fill the field to its edges; nothing else is shown.
    DateInput field(QStringLiteral("1405/02/03"), style);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    const QList<QWidget*> row = button_first ? QList<QWidget*> { field.calendar_button, field.input }
                                             : QList<QWidget*> { field.input, field.calendar_button };
    QVERIFY2(test_support::one_row_right_to_left(row).isEmpty(), qPrintable(test_support::one_row_right_to_left(row)));
    QCOMPARE(test_support::gap_beside(row[0], row[1]), spacing);
    QCOMPARE(test_support::rect_in_window(row[0]).united(test_support::rect_in_window(row[1])), field.rect());
    QList<QWidget*> shown = test_support::shown_children(&field);
    QList<QWidget*> expected = row;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);

    QCOMPARE(field.text(), QStringLiteral("1405/02/03"));
    QCOMPARE(field.input->placeholderText(), placeholder);
    if (input_height >= 0) {
        QCOMPARE(field.input->minimumHeight(), input_height);
        QCOMPARE(field.input->maximumHeight(), input_height);
    } else {
        QCOMPARE(field.input->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    QCOMPARE(field.calendar_button->text(), CALENDAR_ICON);
    QCOMPARE(field.calendar_button->accessibleName(), PICKER_TITLE);
    QCOMPARE(field.calendar_button->objectName(), object_name);
    QCOMPARE(field.calendar_button->minimumWidth(), button_size.width() < 0 ? 0 : button_size.width());
    QCOMPARE(field.calendar_button->maximumWidth(), button_size.width() < 0 ? QWIDGETSIZE_MAX : button_size.width());
    QCOMPARE(field.calendar_button->minimumHeight(), button_size.height() < 0 ? 0 : button_size.height());
    QCOMPARE(field.calendar_button->maximumHeight(), button_size.height() < 0 ? QWIDGETSIZE_MAX : button_size.height());
    QCOMPARE(test_support::heard_name(field.calendar_button), PICKER_TITLE);
    field.hide();
}

void TestJalaliCalendar::field_text_stands_at_the_right_data()
{
    QTest::addColumn<DateInputStyle>("style");

    QTest::newRow("new task") << DateInputStyle::new_task();
    QTest::newRow("edit task") << DateInputStyle::edit_task();
    QTest::newRow("follow-up") << DateInputStyle::follow_up();
}

// A date is digits, which Qt lays out left to right and so stood at the left of its field, while every
// other field of the forms stands at the right.
void TestJalaliCalendar::field_text_stands_at_the_right()
{
    QFETCH(DateInputStyle, style);

    DateInput field(QStringLiteral("1405/06/01"), style);
    field.input->setFixedWidth(300);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // Past the field's frame, which is drawn dark in some styles.
    const auto [left, right] = test_support::ink_columns(field.input, 4);
    const int width = field.input->width();
    QVERIFY2(left > width / 2 && right > width * 8 / 10,
        qPrintable(QStringLiteral("%1..%2 of %3").arg(left).arg(right).arg(width)));
    field.close();
}

void TestJalaliCalendar::field_takes_the_picked_day_data()
{
    QTest::addColumn<bool>("pick");
    QTest::newRow("a day clicked") << true;
    QTest::newRow("closed with Escape") << false;
}

void TestJalaliCalendar::field_takes_the_picked_day()
{
    QFETCH(bool, pick);

    const JalaliDate today = JalaliDate::today();
    DateInput field(QStringLiteral(" 1399/01/01 "), DateInputStyle::new_task());
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));

    QPointer<JalaliCalendar> opened;
    ModalAnswerer answerer(QMessageBox::Ok, [&](QWidget* modal) {
        auto* picker = qobject_cast<JalaliCalendar*>(modal);
        if (!picker)
            return;
        opened = picker;
        // Whatever the field holds, the picker opens on today's month, as a child of the field.
        QCOMPARE(picker->parentWidget(), &field);
        QCOMPARE(picker->year, today.year());
        QCOMPARE(picker->month, today.month());
        if (pick)
            QTest::mouseClick(day_button(*picker, 5), Qt::LeftButton);
        else
            QTest::keyClick(picker, Qt::Key_Escape);
    });
    QTest::mouseClick(field.calendar_button, Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, PICKER_TITLE);

    const QString expected
        = pick ? JalaliDate::from_ymd(today.year(), today.month(), 5).to_text() : QStringLiteral(" 1399/01/01 ");
    QCOMPARE(field.input->text(), expected);
    QCOMPARE(field.text(), expected);
    // A picker lives for one press only.
    flush_deferred_deletes();
    QVERIFY(opened.isNull());
    field.hide();
}

void TestJalaliCalendar::field_turns_persian_digits_into_ascii_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("paste");

    const QString persian = QStringLiteral("۱۴۰۵/۰۶/۲۹");
    const QString arabic = QStringLiteral("١٤٠٥/٠٣/٧٨");
    const QString all_persian = QStringLiteral("۰۱۲۳۴۵۶۷۸۹");
    const QString all_arabic = QStringLiteral("٠١٢٣٤٥٦٧٨٩");
    for (bool paste : { false, true }) {
        const char* how = paste ? "pasted" : "typed";
        QTest::addRow("%s Persian digits", how) << persian << "1405/06/29" << paste;
        QTest::addRow("%s Arabic-Indic digits", how) << arabic << "1405/03/78" << paste;
        QTest::addRow("%s every Persian digit", how) << all_persian << "0123456789" << paste;
        QTest::addRow("%s every Arabic-Indic digit", how) << all_arabic << "0123456789" << paste;
        QTest::addRow("%s ASCII with spaces", how) << " 1405/01/01  "
                                                   << " 1405/01/01  " << paste;
        // Nothing else is touched: no trimming, no padding, letters and other separators stay.
        QTest::addRow("%s mixed text", how)
            << QStringLiteral(" ۱۴۰۵-1-٢ فردا ") << QStringLiteral(" 1405-1-2 فردا ") << paste;
    }
}

void TestJalaliCalendar::field_turns_persian_digits_into_ascii()
{
    QFETCH(QString, entered);
    QFETCH(QString, expected);
    QFETCH(bool, paste);

    DateInput field(QString(), DateInputStyle::follow_up());
    if (paste) {
        QGuiApplication::clipboard()->setText(entered);
        field.input->paste();
    } else {
        type_text(field.input, entered);
    }
    QCOMPARE(field.text(), expected);
    QCOMPARE(field.input->cursorPosition(), int(expected.size()));
}

void TestJalaliCalendar::digits_typed_mid_text_keep_the_cursor()
{
    DateInput field(QStringLiteral("1405//01"), DateInputStyle::new_task());
    field.input->setCursorPosition(5);
    type_text(field.input, QStringLiteral("۰۶"));
    QCOMPARE(field.text(), QStringLiteral("1405/06/01"));
    QCOMPARE(field.input->cursorPosition(), 7);
}

void TestJalaliCalendar::paging_buttons_stay_in_place_data()
{
    QTest::addColumn<bool>("themed");
    QTest::newRow("plain") << false;
    QTest::newRow("theme") << true;
}

// Clicking "ماه بعد" again and again pages one month per click: the header and both buttons stand
// where they stood, whether the month shown needs five week rows or six.
void TestJalaliCalendar::paging_buttons_stay_in_place()
{
    QFETCH(bool, themed);
    const test_support::SheetGuard guard(themed ? test_support::theme_sheet() : QString());

    JalaliCalendar picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.size(), QSize(400, 450));
    // 1404/01 (from a Friday) fills six rows; 1405/01 five; 1404/12 five.
    show_month(picker, 1404, 1);
    QCoreApplication::processEvents();
    const QRect header = picker.header->geometry();
    const QRect previous = picker.prev_btn->geometry();
    const QRect next = picker.next_btn->geometry();

    int six_rows_seen = 0;
    int five_rows_seen = 0;
    for (int click = 0; click < 24; ++click) {
        const int month_before = picker.month;
        QTest::mouseClick(picker.next_btn, Qt::LeftButton, {}, next.center() - next.topLeft());
        flush_deferred_deletes();
        QCoreApplication::processEvents();
        QCOMPARE(picker.month, month_before % 12 + 1);
        (weeks_shown(picker) == 6 ? six_rows_seen : five_rows_seen) += 1;
        QCOMPARE(picker.header->geometry(), header);
        QCOMPARE(picker.prev_btn->geometry(), previous);
        QCOMPARE(picker.next_btn->geometry(), next);
    }
    QVERIFY(six_rows_seen > 0);
    QVERIFY(five_rows_seen > 0);
    picker.close();
}

void TestJalaliCalendar::calendar_button_as_tall_as_the_line_edit_data()
{
    QTest::addColumn<DateInputStyle>("style");
    QTest::addColumn<bool>("themed");
    QTest::newRow("edit task") << DateInputStyle::edit_task() << false;
    QTest::newRow("edit task, theme") << DateInputStyle::edit_task() << true;
    QTest::newRow("follow-up") << DateInputStyle::follow_up() << false;
    QTest::newRow("follow-up, theme") << DateInputStyle::follow_up() << true;
}

void TestJalaliCalendar::calendar_button_as_tall_as_the_line_edit()
{
    QFETCH(DateInputStyle, style);
    QFETCH(bool, themed);
    const test_support::SheetGuard guard(themed ? test_support::theme_sheet() : QString());

    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* field = new DateInput(QStringLiteral("1405/02/03"), style);
    column->addWidget(field);
    column->addStretch();
    form.resize(500, 200);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(field->calendar_button->y(), field->input->y());
    QCOMPARE(field->calendar_button->height(), field->input->height());
    QVERIFY(field->input->height() >= field->input->sizeHint().height());
    form.close();
}

// The weekdays below are the Gregorian dates' (1405/01/01 is Saturday 2026-03-21).
void TestJalaliCalendar::holiday_table_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("holiday");
    QTest::addColumn<QStringList>("day_off");

    for (const auto& [when, name] : listed_holidays()) {
        const QString date = QStringLiteral("1405/%1/%2")
                                 .arg(when.x(), 2, 10, QLatin1Char('0'))
                                 .arg(when.y(), 2, 10, QLatin1Char('0'));
        // 1405/03/15 is Friday 2026-06-05; no other listed day of 1405 is a Friday.
        const QStringList day_off
            = date == QLatin1String("1405/03/15") ? QStringList { FRIDAY, name } : QStringList { name };
        QTest::addRow("%s", qPrintable(date)) << date << name << day_off;
    }
    QTest::newRow("a working Wednesday") << "1405/01/05"
                                         << "" << QStringList();
    QTest::newRow("a Friday alone, 1405/01/07") << "1405/01/07"
                                                << "" << QStringList { FRIDAY };
    QTest::newRow("the day after a holiday") << "1405/03/16"
                                             << "" << QStringList();
    QTest::newRow("29 Esfand of leap 1403, a Wednesday")
        << "1403/12/29" << listed_holiday(12, 29) << QStringList { listed_holiday(12, 29) };
    QTest::newRow("30 Esfand of leap 1403") << "1403/12/30"
                                            << "" << QStringList();
    QTest::newRow("29 Esfand of common 1404, a Friday")
        << "1404/12/29" << listed_holiday(12, 29) << QStringList { FRIDAY, listed_holiday(12, 29) };
    QTest::newRow("22 Bahman of 1399") << "1399/11/22" << listed_holiday(11, 22)
                                       << QStringList { listed_holiday(11, 22) };
    QTest::newRow("not a date") << "1405/13/01"
                                << "" << QStringList();
}

void TestJalaliCalendar::holiday_table()
{
    QFETCH(QString, date);
    QFETCH(QString, holiday);
    QFETCH(QStringList, day_off);

    const JalaliDate day = JalaliDate::from_text(date);
    QCOMPARE(jalali_holidays::solar_holiday(day), holiday);
    QCOMPARE(jalali_holidays::day_off_names(day), day_off);
}

void TestJalaliCalendar::days_off_are_marked_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("1405/01/01 Nowruz") << 1405 << 1 << 1 << QStringList { QStringLiteral("نوروز") };
    QTest::newRow("1405/01/04 Nowruz") << 1405 << 1 << 4 << QStringList { QStringLiteral("نوروز") };
    QTest::newRow("1405/01/05 a working day") << 1405 << 1 << 5 << QStringList();
    QTest::newRow("1405/01/07 a Friday") << 1405 << 1 << 7 << QStringList { FRIDAY };
    QTest::newRow("1405/01/13 Nature Day") << 1405 << 1 << 13 << QStringList { QStringLiteral("روز طبیعت") };
    QTest::newRow("1405/03/14") << 1405 << 3 << 14 << QStringList { QStringLiteral("رحلت امام خمینی") };
    QTest::newRow("1405/03/15, Friday and holiday")
        << 1405 << 3 << 15 << QStringList { FRIDAY, QStringLiteral("قیام ۱۵ خرداد") };
    QTest::newRow("1405/03/16 a working Saturday") << 1405 << 3 << 16 << QStringList();
    QTest::newRow("1404/12/29, Friday and holiday")
        << 1404 << 12 << 29 << QStringList { FRIDAY, QStringLiteral("روز ملی شدن صنعت نفت") };
    QTest::newRow("1403/12/29 in a leap Esfand")
        << 1403 << 12 << 29 << QStringList { QStringLiteral("روز ملی شدن صنعت نفت") };
    QTest::newRow("1403/12/30 a working day") << 1403 << 12 << 30 << QStringList();
}

// What a user sees and hears of a day button: the red of the theme, the reason in the tool tip and
// spoken with the day, and on an ordinary day none of it.
void TestJalaliCalendar::days_off_are_marked()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QStringList, reasons);
    const test_support::SheetGuard guard(test_support::theme_sheet());

    JalaliCalendar picker;
    show_month(picker, year, month);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QPushButton* button = day_button(picker, day);
    QVERIFY(button);

    const bool off = !reasons.isEmpty();
    const QString said = reasons.join(PERSIAN_COMMA);
    QCOMPARE(button->property("holiday").toBool(), off);
    QCOMPARE(button->toolTip(), said);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), off ? QString::number(day) + PERSIAN_COMMA + said : QString::number(day));
    QCOMPARE(iface->text(QAccessible::Description),
        QStringLiteral("%1/%2/%3").arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')));
    QVERIFY(button->styleSheet().isEmpty());

    // The theme draws the day's number in red, readable on the button: its reddest pixel is that red.
    QColor ink;
    const int lean = reddest(button->grab().toImage(), &ink);
    if (off) {
        const QColor text = button->palette().color(QPalette::ButtonText);
        QVERIFY2(text.hslSaturation() > 128 && (text.hslHue() <= 10 || text.hslHue() >= 350), qPrintable(text.name()));
        // Anti-aliasing blends even the heart of a stroke a little into the background.
        const bool near = std::abs(ink.red() - text.red()) <= 16 && std::abs(ink.green() - text.green()) <= 16
            && std::abs(ink.blue() - text.blue()) <= 16;
        QVERIFY2(lean >= 100 && near, qPrintable(QStringLiteral("%1 drawn as %2").arg(text.name(), ink.name())));
        const QImage shot = button->grab().toImage();
        const QColor background = shot.pixelColor(shot.width() / 2, 4);
        QVERIFY2(contrast(text, background) >= 4.5,
            qPrintable(QStringLiteral("%1 on %2").arg(text.name(), background.name())));
    } else {
        QVERIFY2(lean < 30, qPrintable(ink.name()));
    }
    picker.close();
}

// Every button of a month: marked exactly when it stands in the Friday column or is a listed holiday.
void TestJalaliCalendar::every_day_off_of_a_month_is_marked_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("marked");

    // Farvardin 1405 begins on a Saturday: four Fridays (7, 14, 21, 28) and six holidays, none of them
    // a Friday.
    QTest::newRow("1405/01") << 1405 << 1 << 4 + 6;
    // Khordad 1405 begins on a Friday: 1, 8, 15, 22, 29, with the 14th and the Friday 15th holidays.
    QTest::newRow("1405/03") << 1405 << 3 << 5 + 1;
    QTest::newRow("1405/07, no holiday") << 1405 << 7 << 4;
    // Bahman 1404 and Esfand 1403 begin on a Wednesday: Fridays 3, 10, 17 and 24; the 22nd of Bahman and
    // the 29th of Esfand are Wednesdays.
    QTest::newRow("1404/11, Bahman") << 1404 << 11 << 4 + 1;
    QTest::newRow("1403/12, leap Esfand") << 1403 << 12 << 4 + 1;
}

void TestJalaliCalendar::every_day_off_of_a_month_is_marked()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, marked);

    JalaliCalendar picker;
    show_month(picker, year, month);
    check_grid(picker, year, month, JalaliDate::month_length(year, month));
    // The Friday column is the one the user sees under the Friday initial.
    const QMap<int, Place> where_shown = places(picker);
    QCOMPARE(where_shown.size(), JalaliDate::month_length(year, month));
    int marked_seen = 0;
    for (auto it = where_shown.cbegin(); it != where_shown.cend(); ++it) {
        const int day = it.key();
        QPushButton* button = day_button(picker, day);
        QVERIFY(button);
        QStringList reasons;
        if (it.value().column == 6)
            reasons << FRIDAY;
        if (!listed_holiday(month, day).isEmpty())
            reasons << listed_holiday(month, day);
        const QString where = QStringLiteral("day %1").arg(day);
        QVERIFY2(button->property("holiday").toBool() == !reasons.isEmpty(), qPrintable(where));
        QVERIFY2(button->toolTip() == reasons.join(PERSIAN_COMMA), qPrintable(where));
        QVERIFY2(button->accessibleName()
                == (reasons.isEmpty() ? QString() : button->text() + PERSIAN_COMMA + reasons.join(PERSIAN_COMMA)),
            qPrintable(where));
        marked_seen += reasons.isEmpty() ? 0 : 1;
    }
    QCOMPARE(marked_seen, marked);
}

QTEST_MAIN(TestJalaliCalendar)
#include "tst_jalali_calendar.moc"
