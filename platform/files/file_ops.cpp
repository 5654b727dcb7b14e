#include "platform/files/file_ops.h"

#include "platform/files/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <filesystem>
#include <functional>
#include <system_error>

#if defined(Q_OS_WIN)
#include <cstring>
#include <vector>

#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#endif

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace file_ops
{

namespace
{

// Names fill_new_file tries before it gives up.
constexpr int NEW_NAME_ATTEMPTS = 1000;

[[maybe_unused]] std::filesystem::path fs_path(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString temp_name_for(const QString& target)
{
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS) - 1)]);
    return name;
}

#if defined(Q_OS_UNIX)
// glibc's strerror_r returns the text, POSIX's fills the buffer and returns 0; either way, unlike
// strerror, it is safe on any thread.
[[maybe_unused]] const char* error_text(const char* returned, const char*)
{
    return returned;
}

[[maybe_unused]] const char* error_text(int returned, const char* buffer)
{
    return returned == 0 ? buffer : "unknown error";
}

QString system_message()
{
    const int code = errno;
    char buffer[256] = {};
    return QString::fromLocal8Bit(error_text(strerror_r(code, buffer, sizeof buffer), buffer));
}
#endif

} // namespace

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool make_path(const QString& dir, QString* error)
{
    if (QFileInfo(dir).isDir())
        return true;
    if (QDir().mkpath(dir))
        return true;
    set_error(error, QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(dir)));
    return false;
}

QDateTime modification_time(const QString& path)
{
    return QFileInfo(path).lastModified();
}

QString last_component(const QString& path)
{
    return QFileInfo(path).fileName();
}

#if defined(Q_OS_WIN)
bool copy_keeping_mtime(const QString& source, const QString& target, QString* error)
{
    // QSaveFile would replace the target once, and fail when another process has it open: the copy
    // goes through the replace that waits a moment for it instead.
    return fill_file_atomically(
        target, source,
        [&source, &target](const QString&, QFileDevice* out, QString* cause) {
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly)) {
                *cause = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString());
                return false;
            }
            char buffer[1 << 16];
            for (;;) {
                const qint64 got = in.read(buffer, sizeof buffer);
                if (got < 0) {
                    *cause
                        = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString());
                    return false;
                }
                if (got == 0)
                    return true;
                if (out->write(buffer, got) != got) {
                    *cause = QStringLiteral("cannot write %1: %2")
                                 .arg(QDir::toNativeSeparators(target), out->errorString());
                    return false;
                }
            }
        },
        error);
}
#else
bool copy_keeping_mtime(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        return false;
    }
    const QDateTime mtime = QFileInfo(in).lastModified();

    // QSaveFile writes to "<target>.XXXXXX", syncs it and renames it into place on commit, so a crash
    // or a full disk never leaves a truncated file under the target's name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        set_error(
            error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0) {
            set_error(
                error, QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        if (out.write(buffer, got) != got) {
            set_error(
                error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
            out.cancelWriting();
            return false;
        }
    }
    in.close();
    // Flush first: a later flush inside commit() would write again and move the time we set.
    if (!out.flush() || !out.setFileTime(mtime, QFileDevice::FileModificationTime)) {
        set_error(
            error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        set_error(
            error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        return false;
    }
    return true;
}
#endif

#if defined(Q_OS_UNIX)
namespace
{

bool no_space(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// Puts the finished temporary file in place; on false, errno says why.
using PlaceFile = std::function<bool(const QByteArray& temp)>;

bool fill_and_place(const QString& target, const QString& like, const FillFile& fill, const PlaceFile& place,
    QString* error, bool* disk_full)
{
    struct stat like_info {
    };
    if (::stat(QFile::encodeName(like).constData(), &like_info) != 0) {
        set_error(error, QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(like), system_message()));
        return false;
    }
    // Never more readable than the file it copies, and that from the first byte: the bits are given
    // to open(), not set afterwards. Only its owner's right to write is added while it is filled, for
    // a filler that opens it again by its name; it goes before the rename.
    const mode_t mode = like_info.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    QString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        temp = temp_name_for(target);
        // O_EXCL fails on any existing entry, a planted link included; O_NOFOLLOW says so twice.
        fd = ::open(
            QFile::encodeName(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | S_IWUSR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (disk_full)
            *disk_full = no_space(errno);
        set_error(error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), system_message()));
        return false;
    }
    const QByteArray temp_name = QFile::encodeName(temp);
    auto give_up = [&](const QString& message) {
        set_error(error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), message));
        ::unlink(temp_name.constData());
        ::close(fd);
        return false;
    };
    auto give_up_on_errno = [&]() {
        if (disk_full)
            *disk_full = no_space(errno);
        return give_up(system_message());
    };
    // Held until the rename: another backup's clean-up takes a locked temporary file for work in progress.
    if (::flock(fd, LOCK_EX) != 0)
        return give_up_on_errno();
    {
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return give_up(out.errorString());
        QString cause;
        if (!fill(temp, &out, &cause)) {
            // Qt tells a full disk apart from other write errors by this kind alone.
            if (disk_full && out.error() == QFileDevice::ResourceError)
                *disk_full = true;
            out.close();
            set_error(error, cause);
            ::unlink(temp_name.constData());
            ::close(fd);
            return false;
        }
        out.close();
    }
    if (::fsync(fd) != 0 || ::fchmod(fd, mode) != 0)
        return give_up_on_errno();
    const timespec times[2] = { { 0, UTIME_OMIT }, like_info.st_mtim };
    if (::futimens(fd, times) != 0)
        return give_up_on_errno();
    if (!place(temp_name))
        return give_up_on_errno();
    ::close(fd);
    // The rename itself reaches the disk with the folder's entries.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Gives the file a second name only when nothing has that name yet: nothing is ever replaced.
bool link_new_name(const QByteArray& temp, const QByteArray& name)
{
#if defined(Q_OS_LINUX)
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without it say EINVAL; a link does the same there.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (::link(temp.constData(), name.constData()) != 0)
        return false;
    ::unlink(temp.constData());
    return true;
}

} // namespace

bool fill_file_atomically(
    const QString& target, const QString& like, const FillFile& fill, QString* error, bool* disk_full)
{
    const QByteArray target_name = QFile::encodeName(target);
    return fill_and_place(
        target, like, fill,
        [&target_name](const QByteArray& temp) { return ::rename(temp.constData(), target_name.constData()) == 0; },
        error, disk_full);
}

bool fill_new_file(const std::function<QString(int)>& names, const QString& like, const FillFile& fill, QString* taken,
    QString* error, bool* disk_full)
{
    QString chosen;
    const bool placed = fill_and_place(
        names(0), like, fill,
        [&names, &chosen](const QByteArray& temp) {
            for (int attempt = 0; attempt < NEW_NAME_ATTEMPTS; ++attempt) {
                const QString name = names(attempt);
                if (link_new_name(temp, QFile::encodeName(name))) {
                    chosen = name;
                    return true;
                }
                if (errno != EEXIST)
                    return false;
            }
            errno = EEXIST;
            return false;
        },
        error, disk_full);
    if (placed && taken)
        *taken = chosen;
    return placed;
}

bool remove_abandoned_temp(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {
    };
    if (::lstat(name.constData(), &info) != 0)
        return false;
    // A link is never work in progress: ours are created as files.
    if (S_ISLNK(info.st_mode))
        return ::unlink(name.constData()) == 0;
    if (!S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}
#else
namespace
{

// Puts the finished temporary file in place, closed; on false, *error says why.
using PlaceFile = std::function<bool(const QString& temp, QString* error)>;

bool fill_and_place(const QString& target, const QString& like, const FillFile& fill, const PlaceFile& place,
    QString* error, bool* disk_full)
{
    const QFileInfo like_info(like);
    if (!like_info.exists()) {
        set_error(error, QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(like)));
        return false;
    }
    QString temp;
    QFile out;
    for (int attempt = 0; attempt < 20; ++attempt) {
        temp = temp_name_for(target);
        out.setFileName(temp);
        // NewOnly creates exclusively; the file inherits the folder's access rules, as the database did.
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
    }
    if (!out.isOpen()) {
        set_error(
            error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        return false;
    }
    // Open without shared delete, the file cannot be removed as abandoned while it is written.
    QString cause;
    if (!fill(temp, &out, &cause)) {
        if (disk_full && out.error() == QFileDevice::ResourceError)
            *disk_full = true;
        set_error(error, cause);
        out.close();
        QFile::remove(temp);
        return false;
    }
    if (!out.flush() || !out.setFileTime(like_info.lastModified(), QFileDevice::FileModificationTime)) {
        if (disk_full && out.error() == QFileDevice::ResourceError)
            *disk_full = true;
        set_error(
            error, QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        out.close();
        QFile::remove(temp);
        return false;
    }
    out.close();
    if (!place(temp, error)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace

bool fill_file_atomically(
    const QString& target, const QString& like, const FillFile& fill, QString* error, bool* disk_full)
{
    return fill_and_place(
        target, like, fill,
        [&target](const QString& temp, QString* cause) { return rename_replacing(temp, target, cause); }, error,
        disk_full);
}

bool fill_new_file(const std::function<QString(int)>& names, const QString& like, const FillFile& fill, QString* taken,
    QString* error, bool* disk_full)
{
    QString chosen;
    const bool placed = fill_and_place(
        names(0), like, fill,
        [&names, &chosen](const QString& temp, QString* cause) {
            for (int attempt = 0; attempt < NEW_NAME_ATTEMPTS; ++attempt) {
                const QString name = names(attempt);
                // QFile::rename never replaces an existing file.
                if (!QFileInfo::exists(name) && QFile::rename(temp, name)) {
                    chosen = name;
                    return true;
                }
            }
            set_error(cause, QStringLiteral("cannot write %1: no free name").arg(QDir::toNativeSeparators(names(0))));
            return false;
        },
        error, disk_full);
    if (placed && taken)
        *taken = chosen;
    return placed;
}

bool remove_abandoned_temp(const QString& path)
{
    const QFileInfo info(path);
    return (info.isFile() || info.isSymLink()) && QFile::remove(path);
}
#endif

bool write_file_atomically(const QString& target, const QByteArray& bytes, const QString& like, QString* error)
{
    return fill_file_atomically(
        target, like,
        [&bytes, &target](const QString&, QFileDevice* out, QString* cause) {
            if (out->write(bytes) == bytes.size())
                return true;
            *cause = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(target), out->errorString());
            return false;
        },
        error);
}

#if defined(Q_OS_WIN)
namespace
{

// Another process may hold the target open for a moment: an antivirus scanning the new file, the
// reminder or a second instance reading the database, the search indexer. Windows refuses to replace
// an open file, so the replace is tried again for about a second before the failure is reported.
constexpr int REPLACE_ATTEMPTS = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

bool worth_retrying(DWORD code)
{
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
        || code == ERROR_USER_MAPPED_FILE;
}

// Windows 10 1607 and later replace a file that another process holds open while sharing deletion (a
// scanner, usually) as rename does on Linux, through a rename with POSIX semantics. Older systems,
// other file systems and Wine refuse it, and the replace then waits for the file instead. The class
// and the structure's flags are spelled out: MinGW's headers offer them only to newer SDK targets.
constexpr auto FILE_RENAME_INFO_EX = FILE_INFO_BY_HANDLE_CLASS(22);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD name_length;
    WCHAR name[1];
};

bool rename_with_posix_semantics(const std::wstring& from, const std::wstring& to)
{
    const HANDLE source = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return false;
    const DWORD name_bytes = DWORD(to.size() * sizeof(wchar_t));
    std::vector<char> buffer(sizeof(RenameInfoEx) + name_bytes, 0);
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
    info->name_length = name_bytes;
    std::memcpy(info->name, to.c_str(), name_bytes);
    const bool renamed = SetFileInformationByHandle(source, FILE_RENAME_INFO_EX, info, DWORD(buffer.size()));
    CloseHandle(source);
    return renamed;
}

QString windows_message(DWORD code)
{
    return QString::fromStdString(std::system_category().message(int(code)));
}

} // namespace

std::wstring long_path(const QString& path)
{
    // The \\?\ form takes a path as it is, past MAX_PATH, and without the help of a manifest or a
    // registry setting; it must be absolute, with backslashes and no "." or ".." left in it.
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QStringLiteral("\\\\?\\")))
        return native.toStdWString();
    if (native.startsWith(QStringLiteral("\\\\")))
        native = QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    else
        native = QStringLiteral("\\\\?\\") + native;
    return native.toStdWString();
}

bool rename_replacing(const QString& source, const QString& target, QString* error)
{
    const std::wstring from = long_path(source);
    const std::wstring to = long_path(target);
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < REPLACE_ATTEMPTS; ++attempt) {
        if (attempt > 0)
            Sleep(REPLACE_PAUSE_MS);
        // Write-through: the call returns once the new name is on the disk, as rename and the folder's
        // fsync give on Linux.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        code = GetLastError();
        if (!worth_retrying(code))
            break;
        if (rename_with_posix_semantics(from, to))
            return true;
    }
    set_error(error,
        QStringLiteral("cannot rename %1 to %2: %3")
            .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target), windows_message(code)));
    return false;
}
#else
bool rename_replacing(const QString& source, const QString& target, QString* error)
{
    std::error_code code;
    std::filesystem::rename(fs_path(source), fs_path(target), code);
    if (code) {
        set_error(error,
            QStringLiteral("cannot rename %1: %2")
                .arg(QDir::toNativeSeparators(source), QString::fromStdString(code.message())));
        return false;
    }
    return true;
}
#endif

QString executable_path()
{
#if defined(Q_OS_WIN)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (length > 0 && length < std::size(buffer))
        return QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(length)));
#elif defined(Q_OS_MACOS)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0)
        return QFileInfo(QString::fromUtf8(buffer)).canonicalFilePath();
#else
    QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
#endif
    return {};
}

} // namespace file_ops
