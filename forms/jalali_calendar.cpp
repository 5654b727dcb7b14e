/*
 * Gives the date picker's classes short definitions: the calendar's actions have empty bodies,
 * each DateInputStyle factory returns the struct's default values, and DateInput::text returns a
 * null QString, which counts as empty.
 */
#include "forms/jalali_calendar.h"
// Scaffold: replaced by the date picker's implementation.
JalaliCalendar::JalaliCalendar(QWidget* parent) : QDialog(parent) {}
void JalaliCalendar::draw_calendar() {}
void JalaliCalendar::select_day(int) {}
void JalaliCalendar::previous_month() {}
void JalaliCalendar::next_month() {}
DateInputStyle DateInputStyle::new_task() { return {}; }
DateInputStyle DateInputStyle::edit_task() { return {}; }
DateInputStyle DateInputStyle::follow_up() { return {}; }
DateInput::DateInput(const QString&, const DateInputStyle&) {}
QString DateInput::text() const { return {}; }
void DateInput::open_calendar() {}
