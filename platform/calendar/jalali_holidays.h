#pragma once

#include "platform/calendar/jalali_date.h"

#include <QString>
#include <QStringList>

// The days off work that the solar calendar alone decides: Fridays and the official holidays fixed to
// a day of the solar year. The other official holidays follow the lunar Hijri calendar, whose months
// begin when an official body announces them each year; they cannot be computed, so none is listed.
namespace jalali_holidays
{

// The name a Friday is marked with.
QString friday_name();

// The name of the official holiday fixed to this day of the solar year, empty for any other day and
// for an invalid date.
QString solar_holiday(const JalaliDate& date);

// Why the day is off work, in the order it is read out: the Friday first, then the holiday. Empty for a
// working day and for an invalid date.
QStringList day_off_names(const JalaliDate& date);

} // namespace jalali_holidays
