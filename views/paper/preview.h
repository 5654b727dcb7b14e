#pragma once

#include <QString>

#include <atomic>
#include <functional>

class PrintSheet;
class QWidget;
template <typename T> class Result;

namespace printing
{

// Builds a sheet from the store. It runs on a worker thread: it touches no widget, and stops soon after
// `cancelled` becomes true.
using Build = std::function<Result<void>(PrintSheet* sheet, const std::atomic<bool>* cancelled)>;

// Builds the sheet beside the window (see run_beside), then opens its print preview, A4, with a "save
// as PDF" action beside printing that suggests `pdf_name` in the documents folder. Modal; returns when
// the preview is closed. A storage error, a gone task or a cancel is said, and no preview opens. The
// preview's pages are painted on the window's thread with the events going on between pages; after a
// moment a progress dialog shows, whose cancel closes the preview before it shows.
void show_preview(QWidget* parent, const Build& build, const QString& pdf_name, const QString& title);

} // namespace printing
