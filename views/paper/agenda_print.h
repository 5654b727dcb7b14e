#pragma once

#include "app/store/result.h"

#include <QString>

#include <atomic>

class JalaliDate;
class PrintSheet;
class QWidget;

// The day agenda on paper: the day's Jalali date and weekday, the three counters, and the rows in the
// agenda's order as a table of title, type, person and state. The kinds are told apart in words and
// by weight and ground, never by colour alone: offices print in black and white.
namespace agenda_print
{

// The weekday's Persian name, Saturday first.
QString weekday_name(const JalaliDate& day);
// Reads the day from the store and builds its sheet. A day of more rows than the sheet's pages hold
// is cut at them, with a line that says from which row on; a title taller than a page, likewise.
Result<void> build_sheet(const JalaliDate& day, PrintSheet* sheet, const std::atomic<bool>* cancelled = nullptr);
// "agenda_1405-09-25.pdf": slashes cannot stand in a file name.
QString pdf_name(const JalaliDate& day);
// The day's sheet as a PDF; false with the reason (a storage error or the file's) when it was not written.
bool save_pdf(const JalaliDate& day, const QString& path, QString* error);
// The preview of the day, from which it can be printed or saved as a PDF; a storage error is shown.
void show_preview(QWidget* parent, const JalaliDate& day);

} // namespace agenda_print
