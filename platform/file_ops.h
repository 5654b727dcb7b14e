#pragma once

#include <QDateTime>
#include <QString>

// File-system operations the application needs, with the error text the caller reports.
namespace file_ops {

bool exists(const QString& path);
bool make_path(const QString& dir, QString* error = nullptr);
QDateTime modification_time(const QString& path);
QString last_component(const QString& path);

// Copies source to target through a temporary file in target's folder whose name does not end like
// the target, syncs it to disk, gives it the source's modification time and renames it over target.
// A failure leaves target as it was and no partial file behind.
bool copy_keeping_mtime(const QString& source, const QString& target, QString* error = nullptr);

// Renames, replacing what is at target.
bool rename_replacing(const QString& source, const QString& target, QString* error = nullptr);

// The running program's own file, found without a QCoreApplication.
QString executable_path();

} // namespace file_ops
