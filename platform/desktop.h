#pragma once

#include <QString>

class QCoreApplication;
class QWidget;
struct StoreResult;

// Desktop services: language, messages that every window shares, and the file associations.
namespace desktop {

// Loads Qt's own Persian translation. Its layout marker turns the application right to left,
// so standard dialogs and message boxes read the same way as our windows.
bool load_persian_translation(QCoreApplication& app);

// The one way a window reports a failed storage operation: logged to standard error and shown as
// a warning titled "خطا" that starts with a fixed sentence and ends with the database's own message.
void show_storage_error(QWidget* parent, const QString& database_message);

// Reported when the task a window works on was deleted elsewhere in the meantime.
void show_missing_task(QWidget* parent);

// After a write on one task: shows the storage error or the missing task, if either; true when the
// write went through.
bool report_task_write(QWidget* parent, const StoreResult& result);

// Opens a local file with the application associated with its type. Failure is not reported.
void open_with_associated_application(const QString& path);

// True when someone can see a window: a real display, not the offscreen or minimal platform.
bool display_available();

// On POSIX, SIGTERM and SIGINT quit the application through its event loop, so that the backup
// taken at quit runs when a desktop session ends. Does nothing elsewhere.
void quit_on_termination_signals(QCoreApplication& app);

} // namespace desktop
