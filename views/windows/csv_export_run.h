#pragma once

#include "app/store/result.h"

#include <QString>

class QWidget;

// The all-tasks browser's list into a CSV file, with the user: where to save it, a progress dialog
// that can cancel, and what came of it.
namespace csv_export_run
{

// "tasks_1405-09-25.csv", with today's date.
QString suggested_name();
// Asks for the file, then exports.
void export_list(QWidget* parent, const QString& search_text, const QString& status_filter);
// Exports to `path` on a worker thread while the events go on; after a moment a progress dialog
// shows, whose cancel stops the export and leaves no file. The outcome is said to the user and
// returned.
Result<void> export_to(QWidget* parent, const QString& search_text, const QString& status_filter, const QString& path);

} // namespace csv_export_run
