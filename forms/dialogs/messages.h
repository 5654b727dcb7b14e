#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;
template <typename T> class Result;

// Every message box of the application. The text is always shown as plain text: a task title, a
// file name or a database message in it is never taken for markup. Button texts lose Qt's "&"
// mnemonic marker, which would split a Persian word apart ("&بله" shows as "ب له").
namespace messages
{

// A warning titled "خطا" and the like: one OK button.
void warn(QWidget* parent, const QString& title, const QString& text);
// An information box, as the forms end their saves with.
void inform(QWidget* parent, const QString& title, const QString& text);
// A Yes/No question; true only when the user answers Yes.
bool confirm(QWidget* parent, const QString& title, const QString& text);

// The one way a window reports a failed storage operation: logged to standard error and shown as
// a warning titled "خطا" that starts with a fixed sentence and ends with the database's own message.
void show_storage_error(QWidget* parent, const QString& database_message);

// Reported when the task a window works on was deleted elsewhere in the meantime.
void show_missing_task(QWidget* parent);

// After a write on one task: shows the storage error or the missing task, if either; true when the
// write went through.
bool report_task_write(QWidget* parent, const Result<void>& result);

// A button or label text without its mnemonic marker: "&بله" becomes "بله", "&&" becomes "&".
QString without_mnemonic(const QString& text);

// Gives every button of a box or dialog its text without the mnemonic marker.
void drop_mnemonics(QWidget* dialog);

} // namespace messages
