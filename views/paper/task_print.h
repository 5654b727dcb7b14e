#pragma once

#include "app/store/result.h"

#include <QString>

#include <atomic>

class PrintSheet;
class QWidget;

// One task on paper, for the paper file: every field, the description, the attachment's name and path,
// and the follow-up history. Paper has its bounds where the store has none: the description is printed
// on DESCRIPTION_PAGES pages at most and the whole task on PrintSheet::MAX_PAGES; what is left out is
// said on the paper. Only as much of the description and the history is read as can reach it.
namespace task_print
{

inline constexpr int DESCRIPTION_PAGES = 20;
// A follow-up whose texts run over a page goes on to the next, up to this many pages.
inline constexpr int FOLLOWUP_PAGES = 2;

// Reads the task from the store and builds its sheet; Missing when it is gone.
Result<void> build_sheet(qint64 task_id, PrintSheet* sheet, const std::atomic<bool>* cancelled = nullptr);
// "task_12_1405-09-25.pdf", with today's date.
QString pdf_name(qint64 task_id);
bool save_pdf(qint64 task_id, const QString& path, QString* error);
// The preview, from which it can be printed or saved as a PDF; a storage error or a gone task is said.
void show_preview(QWidget* parent, qint64 task_id);

} // namespace task_print
