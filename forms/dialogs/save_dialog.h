#pragma once

#include <QString>

#include <optional>

class QWidget;

// Where the user wants a file written: a PDF of a sheet, a CSV of the task list.
namespace save_dialog
{

// Asks where to save a file of this kind (`filter` such as "PDF (*.pdf)"), suggesting `suggested`
// as its name in the documents folder; none when the user cancels.
std::optional<QString> choose_file(
    QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);

} // namespace save_dialog
