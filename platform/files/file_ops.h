#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <string>

class QFileDevice;

// File-system operations the application needs, with the error text the caller reports.
namespace file_ops
{

bool exists(const QString& path);
bool make_path(const QString& dir, QString* error = nullptr);
QDateTime modification_time(const QString& path);
QString last_component(const QString& path);

// Copies source to target through a temporary file in target's folder whose name does not end like
// the target, syncs it to disk, gives it the source's modification time and renames it over target.
// A failure leaves target as it was and no partial file behind.
bool copy_keeping_mtime(const QString& source, const QString& target, QString* error = nullptr);

// Writes `bytes` to target through a temporary file beside it, named "<target>.XXXXXX". The temporary
// file is created exclusively, never through an existing entry or a link, with the permission bits
// of `like` from its first byte on, and is locked while it is written (see remove_abandoned_temp).
// It is synced, given `like`'s modification time and renamed over target, replacing a file or a
// link there without writing through it. A failure leaves target as it was and no file behind.
bool write_file_atomically(
    const QString& target, const QByteArray& bytes, const QString& like, QString* error = nullptr);

// The same way to target, but `fill` writes the temporary file: through `out`, opened for writing on
// it, or by its path (`temp`), closing whatever it opened on it before it returns. The temporary file
// is writable by its owner while `fill` runs and gets `like`'s permission bits before the rename.
// `fill` returns false with the cause, and then nothing is left behind. *disk_full, when given, is set
// when the failure was that the disk (or the user's quota on it) is full, in a step of this function or
// in a write of `fill` through `out`.
using FillFile = std::function<bool(const QString& temp, QFileDevice* out, QString* error)>;
bool fill_file_atomically(const QString& target, const QString& like, const FillFile& fill, QString* error = nullptr,
    bool* disk_full = nullptr);

// The same, but the finished file never replaces anything: it takes the first of names(0), names(1), ...
// that is free at the moment it is put in place, and *taken receives it.
bool fill_new_file(const std::function<QString(int attempt)>& names, const QString& like, const FillFile& fill,
    QString* taken, QString* error = nullptr, bool* disk_full = nullptr);

// Removes a temporary file that write_file_atomically left behind when its process died. A file
// still being written (its writer's lock is held) and folders are left alone. True when removed.
bool remove_abandoned_temp(const QString& path);

// Renames, replacing what is at target. On Windows, a target another process holds open for a moment
// is waited for, briefly, rather than failed at once.
bool rename_replacing(const QString& source, const QString& target, QString* error = nullptr);

#if defined(Q_OS_WIN)
// The path as Windows' wide calls take it past MAX_PATH: "\\?\C:\..." or "\\?\UNC\server\...".
std::wstring long_path(const QString& path);
#endif

// The running program's own file, found without a QCoreApplication.
QString executable_path();

} // namespace file_ops
