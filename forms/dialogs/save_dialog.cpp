/*
 * Prepares a save dialog that also accepts names not yet on disk, then leaves running it and
 * reading the choice to form_support::run_file_dialog.
 */
#include "forms/dialogs/save_dialog.h"

#include "forms/fields/form_support.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace save_dialog
{

std::optional<QString> choose_file(
    QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Follows setDirectory so that a bare name is taken within that folder.
    dialog.selectFile(suggested);
    return form_support::run_file_dialog(dialog);
}

} // namespace save_dialog
