#pragma once

#include "app/database.h"

#include <QString>

class PrintSheet;
class QWidget;

// One task on paper, for the paper file: every field, the description whole, the attachment's name
// and path, and the whole follow-up history.
namespace task_print
{

// Reads the task from the store and builds its sheet; Missing when it is gone.
StoreResult build_sheet(qint64 task_id, PrintSheet* sheet);
// "task_12_1405-09-25.pdf", with today's date.
QString pdf_name(qint64 task_id);
bool save_pdf(qint64 task_id, const QString& path, QString* error);
// The preview, from which it can be printed or saved as a PDF; a storage error or a gone task is said.
void show_preview(QWidget* parent, qint64 task_id);

} // namespace task_print
