/*
 * Names the reasons a date is off work. The Friday comes from the weekday and the fixed holidays
 * from a linear search of a small month-and-day table; day_off_names joins the two, so a date can
 * have no name, one or two.
 */
#include "platform/calendar/jalali_holidays.h"

#include <array>

namespace jalali_holidays
{

namespace
{

struct SolarHoliday {
    int month;
    int day;
    const char16_t* name;
};

// 29 Esfand is the holiday in leap years too, when Esfand runs on to the 30th.
constexpr std::array<SolarHoliday, 10> SOLAR_HOLIDAYS = { {
    { 1, 1, u"نوروز" },
    { 1, 2, u"نوروز" },
    { 1, 3, u"نوروز" },
    { 1, 4, u"نوروز" },
    { 1, 12, u"روز جمهوری اسلامی" },
    { 1, 13, u"روز طبیعت" },
    { 3, 14, u"رحلت امام خمینی" },
    { 3, 15, u"قیام ۱۵ خرداد" },
    { 11, 22, u"پیروزی انقلاب اسلامی" },
    { 12, 29, u"روز ملی شدن صنعت نفت" },
} };

constexpr int FRIDAY = 6; // JalaliDate::weekday(): Saturday = 0 .. Friday = 6

} // namespace

QString friday_name()
{
    return QStringLiteral("جمعه");
}

QString solar_holiday(const JalaliDate& date)
{
    if (!date.is_valid())
        return {};
    // The first matching row wins, so a second entry for the same day would not be reported.
    for (const SolarHoliday& holiday : SOLAR_HOLIDAYS) {
        if (holiday.month == date.month() && holiday.day == date.day())
            return QString::fromUtf16(holiday.name);
    }
    return {};
}

QStringList day_off_names(const JalaliDate& date)
{
    QStringList names;
    if (!date.is_valid())
        return names;
    if (date.weekday() == FRIDAY)
        names << friday_name();
    // Looked up on Fridays too: 1404/01/01 is both a Friday and a holiday and gives two names.
    const QString holiday = solar_holiday(date);
    if (!holiday.isEmpty())
        names << holiday;
    return names;
}

} // namespace jalali_holidays
