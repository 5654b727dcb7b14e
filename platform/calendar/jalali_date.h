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
    // YYYY/MM/DD, zero-padded ASCII digits; empty for an invalid date.
    QString to_text() const;

    friend bool operator==(const JalaliDate& a, const JalaliDate& b) { return a.jdn_ == b.jdn_; }
    friend bool operator!=(const JalaliDate& a, const JalaliDate& b) { return a.jdn_ != b.jdn_; }
    friend bool operator<(const JalaliDate& a, const JalaliDate& b) { return a.jdn_ < b.jdn_; }

private:
    static JalaliDate from_julian_day(qint64 jdn);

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
