#pragma once

#include <QDateTime>
#include <QString>

// Solar Hijri calendar in the astronomical (Borkowski) arithmetic. Qt's own Jalali calendar uses the
// 2820-year arithmetic cycle, whose leap years drift from the astronomical ones from 1436 on, so we
// keep our own. Supported years are 1 to 3177; anything that would leave that range saturates at its
// first or last day instead of overflowing.
class JalaliDate final
{
public:
    static constexpr int MIN_YEAR = 1;
    static constexpr int MAX_YEAR = 3177;

    // How often a repeating task comes back.
    enum class Repeat { None, Daily, Weekly, Monthly, Yearly };

    // An invalid date; only is_valid() and to_text() (empty) mean anything on it.
    JalaliDate() = default;

    static JalaliDate today();
    // Out-of-range parts give an invalid date.
    static JalaliDate from_ymd(int year, int month, int day);
    // The Jalali date of a Gregorian date; invalid outside the supported years.
    static JalaliDate from_gregorian(const QDate& date);
    // Parses Jalali date text (YYYY/MM/DD, ASCII digits); anything else gives an invalid date.
    static JalaliDate from_text(const QString& text);

    static bool is_leap_year(int year);
    static int month_length(int year, int month);

    bool is_valid() const { return jdn_ != 0; }
    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    // Saturday = 0 .. Friday = 6.
    int weekday() const;
    QDate to_gregorian() const;
    qint64 julian_day() const { return jdn_; }

    JalaliDate add_days(qint64 days) const;

    // The occurrence that follows `from`, one period on, of a rule whose first occurrence is `anchor`.
    // Days and weeks add 1 and 7 days. Months take the month after `from`'s, years the year after
    // `from`'s in the anchor's month, and both take the anchor's day cut to that month's length: a task
    // of the 31st comes on the 30th of a 30-day month and on the 31st again after it, and one of a leap
    // year's 30 Esfand on 29 Esfand in common years. An invalid `anchor` means `from` is the anchor.
    // Invalid for an invalid `from` or Repeat::None; saturates at the last supported day.
    static JalaliDate next_occurrence(const JalaliDate& from, Repeat rule, const JalaliDate& anchor);
    // The first occurrence after `from` (at least one period on) that lies strictly after `after`: the
    // same as stepping with next_occurrence until then, but at once however far `after` lies. An
    // invalid `after` asks for one step. Where the supported range ends first, its last day.
    static JalaliDate next_after(
        const JalaliDate& from, Repeat rule, const JalaliDate& anchor, const JalaliDate& after);

    // The occurrence `periods` steps of next_occurrence on from `from` (none or more), at once. The
    // deadline of a repeating task moves by as many steps as its follow-up date.
    static JalaliDate advance(const JalaliDate& from, Repeat rule, const JalaliDate& anchor, qint64 periods);
    // How many steps of the rule lead from `from` to `to`, an occurrence that next_after() gave: whole
    // days, weeks, months or years between them. 0 for an invalid date or Repeat::None.
    static qint64 periods_between(const JalaliDate& from, const JalaliDate& to, Repeat rule);

    // YYYY/MM/DD, zero-padded ASCII digits; empty for an invalid date.
    QString to_text() const;

    friend bool operator==(const JalaliDate& a, const JalaliDate& b) { return a.jdn_ == b.jdn_; }
    friend bool operator!=(const JalaliDate& a, const JalaliDate& b) { return a.jdn_ != b.jdn_; }
    friend bool operator<(const JalaliDate& a, const JalaliDate& b) { return a.jdn_ < b.jdn_; }

private:
    static JalaliDate from_julian_day(qint64 jdn);
    static JalaliDate first_supported_day();
    static JalaliDate last_supported_day();
    // Day `day` of the month `index` months after Farvardin of year 0, cut to the month's length;
    // the last supported day past the range's end.
    static JalaliDate in_month(qint64 index, int day);

    qint64 jdn_ = 0;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
};

class JalaliDateTime final
{
public:
    static JalaliDateTime now();
    static JalaliDateTime from_local(const QDateTime& local);

    JalaliDate date() const { return date_; }
    QTime time() const { return time_; }
    // YYYY-MM-DD_HH-MM-SS, the stamp of backup file names.
    QString to_stamp() const;

private:
    JalaliDate date_;
    QTime time_;
};
