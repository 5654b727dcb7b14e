/*
 * Converts between Solar Hijri dates and Julian day numbers and steps dates by days or by a repeat
 * rule. year_info finds where in March a year begins, and nowruz_jdn turns that into the day
 * number from which from_ymd and from_julian_day count. Day steps work on that number, while month
 * and year steps go through in_month. Bad input gives the default invalid date, whose number is 0.
 */
#include "platform/calendar/jalali_date.h"

#include <algorithm>
#include <array>

namespace
{

// Truncating division and remainder, as the published algorithm defines them.
constexpr qint64 tdiv(qint64 a, qint64 b)
{
    return a / b;
}
// Takes the sign of the dividend: tmod(-1, 4) is -1, a result year_info tests for.
constexpr qint64 tmod(qint64 a, qint64 b)
{
    return a - tdiv(a, b) * b;
}

// Years in which the leap-year pattern of the 33-year cycles shifts (Borkowski 1996).
constexpr std::array<int, 20> BREAKS
    = { -61, 9, 38, 199, 426, 686, 756, 818, 1111, 1181, 1210, 1635, 2060, 2097, 2192, 2262, 2324, 2394, 2456, 3178 };

struct YearInfo {
    int leap_index; // 0 for a leap year
    int gregorian_year;
    int march_day; // day of March on which Farvardin 1 falls
};

// Keeps a leap-year count for each calendar; their difference moves Farvardin 1 around March 20.
// For 1403 both counts are 341, giving March 20; for 1404 they are 342 and 341, giving March 21.
// The year must lie below the last entry of BREAKS.
YearInfo year_info(int jy)
{
    const qint64 gy = jy + 621;
    qint64 leap_j = -14;
    qint64 jp = BREAKS[0];
    qint64 jump = 0;
    for (std::size_t i = 1; i < BREAKS.size(); ++i) {
        const qint64 jm = BREAKS[i];
        jump = jm - jp;
        if (jy < jm)
            break;
        leap_j += tdiv(jump, 33) * 8 + tdiv(tmod(jump, 33), 4);
        jp = jm;
    }
    qint64 n = jy - jp;
    leap_j += tdiv(n, 33) * 8 + tdiv(tmod(n, 33) + 3, 4);
    // Year 1177 is 66 years into a 70-year stretch: the line above adds 16, and this makes it 17,
    // what the loop adds for the whole stretch.
    if (tmod(jump, 33) == 4 && jump - n == 4)
        leap_j += 1;
    const qint64 leap_g = tdiv(gy, 4) - tdiv((tdiv(gy, 100) + 1) * 3, 4) - 150;
    const qint64 march = 20 + leap_j - leap_g;
    // Rewrites n for the leap index alone, so it has to follow the sums above. It applies to the
    // last five years before a break: 1176 has n 65, which becomes 61 and marks a leap year.
    if (jump - n < 6)
        n = n - jump + tdiv(jump + 4, 33) * 33;
    qint64 leap = tmod(tmod(n + 1, 33) - 1, 4);
    // A remainder of -1 marks the fourth common year in a row, as in 1407 between the leap years
    // 1403 and 1408.
    if (leap == -1)
        leap = 4;
    return { int(leap), int(gy), int(march) };
}

qint64 nowruz_jdn(int jy)
{
    const YearInfo info = year_info(jy);
    return QDate(info.gregorian_year, 3, 1).toJulianDay() + info.march_day - 1;
}

bool year_in_range(int year)
{
    return year >= JalaliDate::MIN_YEAR && year <= JalaliDate::MAX_YEAR;
}

QString two_digits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

bool JalaliDate::is_leap_year(int year)
{
    if (!year_in_range(year))
        return false;
    return year_info(year).leap_index == 0;
}

int JalaliDate::month_length(int year, int month)
{
    if (month >= 1 && month <= 6)
        return 31;
    if (month >= 7 && month <= 11)
        return 30;
    if (month == 12)
        return is_leap_year(year) ? 30 : 29;
    return 0;
}

JalaliDate JalaliDate::today()
{
    return from_gregorian(QDate::currentDate());
}

JalaliDate JalaliDate::from_ymd(int year, int month, int day)
{
    if (!year_in_range(year) || month < 1 || month > 12 || day < 1 || day > month_length(year, month))
        return {};
    JalaliDate date;
    // Takes 31 days for each month passed, then gives back the day that each 30-day month is
    // short. Month 8 gives 217 - 1 = 216, six months of 31 days and one of 30.
    date.jdn_ = nowruz_jdn(year) + qint64(month - 1) * 31 - tdiv(month, 7) * (month - 7) + day - 1;
    date.year_ = year;
    date.month_ = month;
    date.day_ = day;
    return date;
}

JalaliDate JalaliDate::from_julian_day(qint64 jdn)
{
    const QDate gregorian = QDate::fromJulianDay(jdn);
    if (!gregorian.isValid())
        return {};
    int jy = gregorian.year() - 621;
    qint64 start = nowruz_jdn(jy);
    // Days before Nowruz belong to the year before: 1 January 2024 is first taken as 1403, which
    // begins on 20 March, and ends up in 1402.
    if (jdn < start) {
        --jy;
        start = nowruz_jdn(jy);
    }
    // Checked only after the step back, since the first weeks of a Gregorian year can still belong
    // to MAX_YEAR when the first guess is one past it.
    if (!year_in_range(jy))
        return {};
    qint64 k = jdn - start;
    int month = 0;
    int day = 0;
    // k counts from 0 and the first six months fill 0 to 185: 185 is day 31 of month 6, 186 is day
    // 1 of month 7.
    if (k <= 185) {
        month = int(1 + k / 31);
        day = int(k % 31 + 1);
    } else {
        k -= 186;
        month = int(7 + k / 30);
        day = int(k % 30 + 1);
    }
    JalaliDate date;
    date.jdn_ = jdn;
    date.year_ = jy;
    date.month_ = month;
    date.day_ = day;
    return date;
}

JalaliDate JalaliDate::from_gregorian(const QDate& date)
{
    if (!date.isValid())
        return {};
    return from_julian_day(date.toJulianDay());
}

JalaliDate JalaliDate::from_text(const QString& text)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('/') || text.at(7) != QLatin1Char('/'))
        return {};
    // toInt() alone would accept a sign and read "+403" as 403.
    for (int i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return from_ymd(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
}

// An invalid date gives 2, the same as a Monday, so check is_valid() first.
int JalaliDate::weekday() const
{
    // The Julian day number is 0 on a Monday; shift so that Saturday is 0.
    return int(((jdn_ % 7) + 7 + 2) % 7);
}

QDate JalaliDate::to_gregorian() const
{
    return is_valid() ? QDate::fromJulianDay(jdn_) : QDate();
}

JalaliDate JalaliDate::first_supported_day()
{
    static const JalaliDate first = from_ymd(MIN_YEAR, 1, 1);
    return first;
}

JalaliDate JalaliDate::last_supported_day()
{
    static const JalaliDate last = from_ymd(MAX_YEAR, 12, month_length(MAX_YEAR, 12));
    return last;
}

JalaliDate JalaliDate::add_days(qint64 days) const
{
    if (!is_valid())
        return {};
    const JalaliDate first = first_supported_day();
    const JalaliDate last = last_supported_day();
    // Clamp before adding, so that no sum can overflow.
    if (days <= first.jdn_ - jdn_)
        return first;
    if (days >= last.jdn_ - jdn_)
        return last;
    return from_julian_day(jdn_ + days);
}

JalaliDate JalaliDate::in_month(qint64 index, int day)
{
    if (index < qint64(MIN_YEAR) * 12)
        return first_supported_day();
    if (index > qint64(MAX_YEAR) * 12 + 11)
        return last_supported_day();
    // The index is year * 12 + month - 1: 16847 is month 12 of 1403, and 16848 rolls over to month
    // 1 of 1404.
    const int year = int(index / 12);
    const int month = int(index % 12) + 1;
    return from_ymd(year, month, std::min(day, month_length(year, month)));
}

JalaliDate JalaliDate::next_occurrence(const JalaliDate& from, Repeat rule, const JalaliDate& anchor)
{
    if (!from.is_valid())
        return {};
    // The day (and for years the month) always comes from the anchor, never from the date before:
    // a 31st cut to the 30th would otherwise stay on the 30th for good.
    const JalaliDate& base = anchor.is_valid() ? anchor : from;
    switch (rule) {
    case Repeat::None:
        return {};
    case Repeat::Daily:
        return from.add_days(1);
    case Repeat::Weekly:
        return from.add_days(7);
    case Repeat::Monthly:
        return in_month(qint64(from.year_) * 12 + from.month_, base.day_);
    case Repeat::Yearly:
        return in_month(qint64(from.year_ + 1) * 12 + base.month_ - 1, base.day_);
    }
    return {};
}

JalaliDate JalaliDate::next_after(
    const JalaliDate& from, Repeat rule, const JalaliDate& anchor, const JalaliDate& after)
{
    const JalaliDate step = next_occurrence(from, rule, anchor);
    if (!step.is_valid() || !after.is_valid() || after < step)
        return step;
    // From here the first step is on or before `after`, so whatever lies just past `after` is at
    // least one step on. Every rule lands there directly: a task last done decades ago costs no more
    // than one done yesterday.
    const JalaliDate& base = anchor.is_valid() ? anchor : from;
    switch (rule) {
    case Repeat::None:
        return {};
    case Repeat::Daily:
        return after.add_days(1);
    case Repeat::Weekly:
        // Whole weeks passed plus one lands strictly past `after`: 10 days beyond the step adds
        // 14, and 0 days adds 7.
        return step.add_days(((after.jdn_ - step.jdn_) / 7 + 1) * 7);
    case Repeat::Monthly: {
        const qint64 index = qint64(after.year_) * 12 + after.month_ - 1;
        const JalaliDate same_month = in_month(index, base.day_);
        // With an anchor day of 31, an `after` of 1403/06/30 gives 1403/06/31, but 1403/07/30
        // already equals its month's cut date and gives 1403/08/30.
        return after < same_month ? same_month : in_month(index + 1, base.day_);
    }
    case Repeat::Yearly: {
        const qint64 index = qint64(after.year_) * 12 + base.month_ - 1;
        const JalaliDate same_year = in_month(index, base.day_);
        return after < same_year ? same_year : in_month(index + 12, base.day_);
    }
    }
    return {};
}

JalaliDate JalaliDate::advance(const JalaliDate& from, Repeat rule, const JalaliDate& anchor, qint64 periods)
{
    if (!from.is_valid() || periods < 0)
        return {};
    const JalaliDate& base = anchor.is_valid() ? anchor : from;
    // Far beyond the supported years whatever the rule: saturates there without overflowing below.
    periods = std::min<qint64>(periods, qint64(MAX_YEAR) * 366);
    switch (rule) {
    case Repeat::None:
        return {};
    case Repeat::Daily:
        return from.add_days(periods);
    case Repeat::Weekly:
        return from.add_days(periods * 7);
    case Repeat::Monthly:
        // Zero periods must return `from` untouched: in_month would move a `from` of the 15th to
        // the anchor's day.
        return periods == 0 ? from : in_month(qint64(from.year_) * 12 + from.month_ - 1 + periods, base.day_);
    case Repeat::Yearly:
        return periods == 0 ? from : in_month((qint64(from.year_) + periods) * 12 + base.month_ - 1, base.day_);
    }
    return {};
}

// Months and years ignore the day, because a cut day would make a full period look short:
// 1403/06/31 to 1403/07/30 is one month. A `to` before `from` can give a negative count, which
// advance() answers with an invalid date.
qint64 JalaliDate::periods_between(const JalaliDate& from, const JalaliDate& to, Repeat rule)
{
    if (!from.is_valid() || !to.is_valid())
        return 0;
    switch (rule) {
    case Repeat::None:
        return 0;
    case Repeat::Daily:
        return to.jdn_ - from.jdn_;
    case Repeat::Weekly:
        return (to.jdn_ - from.jdn_) / 7;
    case Repeat::Monthly:
        return (qint64(to.year_) * 12 + to.month_) - (qint64(from.year_) * 12 + from.month_);
    case Repeat::Yearly:
        return qint64(to.year_) - from.year_;
    }
    return 0;
}

QString JalaliDate::to_text() const
{
    if (!is_valid())
        return {};
    return QStringLiteral("%1/%2/%3").arg(year_, 4, 10, QLatin1Char('0')).arg(two_digits(month_), two_digits(day_));
}

JalaliDateTime JalaliDateTime::now()
{
    return from_local(QDateTime::currentDateTime());
}

JalaliDateTime JalaliDateTime::from_local(const QDateTime& local)
{
    JalaliDateTime result;
    result.date_ = JalaliDate::from_gregorian(local.date());
    result.time_ = local.time();
    return result;
}

// Fixed widths with the largest unit first let stamps sort by time as plain text, and there are no
// colons, which Windows forbids in file names. An invalid date prints as 0000-00-00.
QString JalaliDateTime::to_stamp() const
{
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(date_.year(), 4, 10, QLatin1Char('0'))
                             .arg(two_digits(date_.month()), two_digits(date_.day()));
    return date + QLatin1Char('_') + time_.toString(QStringLiteral("HH-mm-ss"));
}
