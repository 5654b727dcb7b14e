#pragma once

#include "app/store/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The header row of an exported task list: every column of a task, in this order.
extern const QStringList CSV_COLUMNS;

// One cell as a spreadsheet must read it: a text that begins with "=", "+", "-", "@", a tab or a
// carriage return gets a leading "'" so that no spreadsheet runs it as a formula, and a cell holding
// a quote, a comma, a line feed or a carriage return is quoted with its quotes doubled (RFC 4180).
// Appended to `out` as UTF-8.
void append_csv_cell(QByteArray* out, const char* utf8, qsizetype size);

// Writes every task that `text` and `status_filter` find, as the all-tasks browser finds and orders
// them, to `path`: UTF-8 with a byte-order mark (without it Excel takes the file for the local code
// page), CRLF after every record, the header row first. The file is written beside its final name and
// renamed over it only when complete, so a cancel or a failure (a full disk, a folder that cannot be
// written) leaves no file, and an earlier file of that name as it was. `progress` is called now and
// then, from the calling thread, with the tasks written and the tasks found. While *cancelled is
// true the export stops soon and returns Cancelled. Runs on any thread: it opens its own connections.
Result<void> export_tasks_csv(const QString& text, const QString& status_filter, const QString& path,
    const std::atomic<bool>* cancelled = nullptr,
    const std::function<void(qint64 written, qint64 total)>& progress = {});
