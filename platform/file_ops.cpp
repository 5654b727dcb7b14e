/*
 * Wraps Qt, std::filesystem and a few platform calls so that callers get a plain result and, where
 * they ask for it, a message saying what failed. The operations share no state and can be called
 * in any order. Those that take an error text write to it only on failure, so a caller must go by
 * the returned bool and not by whether the text is empty.
 */
#include "platform/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#endif

namespace file_ops {

namespace {

void set_error(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Goes through UTF-16 so that the library does the conversion to the system's own path encoding; a
// narrow string would depend on the code page on Windows.
std::filesystem::path fs_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

} // namespace

bool exists(const QString& path) { return QFileInfo::exists(path); }

bool make_path(const QString& dir, QString* error)
{
    // A regular file of that name does not pass this test; mkpath then fails on it and the error
    // is reported.
    if (QFileInfo(dir).isDir())
        return true;
    if (QDir().mkpath(dir))
        return true;
    set_error(error, QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(dir)));
    return false;
}

QDateTime modification_time(const QString& path) { return QFileInfo(path).lastModified(); }

QString last_component(const QString& path) { return QFileInfo(path).fileName(); }

bool copy_keeping_mtime(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        return false;
    }
    // Taken before the first byte is read: if the source changes during the copy, the target keeps
    // the earlier time and does not pass for the newer content.
    const QDateTime mtime = QFileInfo(in).lastModified();

    // QSaveFile writes to "<target>.XXXXXX", syncs it and renames it into place on commit, so a crash
    // or a full disk never leaves a truncated file under the target's name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        set_error(error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        // A file of 150000 bytes comes as 65536, 65536 and 18928, then 0 for the end; a negative
        // count is a read error, not the end.
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0) {
            set_error(error, QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        // A short write counts as a failure too, since the rest of the block would be missing from
        // the copy.
        if (out.write(buffer, got) != got) {
            set_error(error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
            out.cancelWriting();
            return false;
        }
    }
    in.close();
    // Flush first: a later flush inside commit() would write again and move the time we set.
    if (!out.flush() || !out.setFileTime(mtime, QFileDevice::FileModificationTime)) {
        set_error(error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        set_error(error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        return false;
    }
    return true;
}

bool rename_replacing(const QString& source, const QString& target, QString* error)
{
    std::error_code code;
    // With the error_code overload a failed rename comes back in code instead of as an exception.
    std::filesystem::rename(fs_path(source), fs_path(target), code);
    if (code) {
        set_error(error, QStringLiteral("cannot rename %1: %2")
                             .arg(QDir::toNativeSeparators(source), QString::fromStdString(code.message())));
        return false;
    }
    return true;
}

QString executable_path()
{
#if defined(Q_OS_WIN)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    // A path that does not fit is cut and the length returned equals the buffer's size, so 32768
    // is refused here, as is 0 for a failed call.
    if (length > 0 && length < std::size(buffer))
        return QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(length)));
#elif defined(Q_OS_MACOS)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0)
        return QFileInfo(QString::fromUtf8(buffer)).canonicalFilePath();
#else
    // The link is resolved to the real file; the result is empty when that file cannot be found,
    // for example without /proc.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
#endif
    // An empty string tells the caller that the path could not be determined.
    return {};
}

} // namespace file_ops
