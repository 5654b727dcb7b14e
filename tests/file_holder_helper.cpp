// Holds a file open the way another program does while the test replaces, backs up or restores it:
// an antivirus (every kind of sharing allowed), SQLite (reading and writing shared, deleting not), or an
// SQLite connection of a second instance. Prints "held" once the file is open and keeps it open until
// its standard input closes, so the test decides when it lets go, without any waiting on a clock.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>

#if defined(Q_OS_WIN)
#include "platform/files/file_ops.h"

#include <windows.h>
#endif

int main(int argc, char** argv)
{
    // Qt reads Windows' command line as UTF-16: a Persian path survives, which argv would not.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: file_holder_helper <share-all|share-read-write|sqlite> <file>\n", stderr);
        return 2;
    }
    const QString how = arguments.at(1);
    const QString path = arguments.at(2);

    sqlite3* db = nullptr;
#if defined(Q_OS_WIN)
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    QFile file(path);
#endif
    if (how == QLatin1String("sqlite")) {
        sqlite3_stmt* statement = nullptr;
        // Read once and left open between statements, as the reminder or a second window holds it.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, "SELECT count(*) FROM tasks", -1, &statement, nullptr) != SQLITE_OK
            || sqlite3_step(statement) != SQLITE_ROW) {
            std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(path));
            return 1;
        }
        sqlite3_finalize(statement);
    } else {
#if defined(Q_OS_WIN)
        const DWORD share = how == QLatin1String("share-all") ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                                              : FILE_SHARE_READ | FILE_SHARE_WRITE;
        handle = CreateFileW(file_ops::long_path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
#else
        if (!file.open(QIODevice::ReadOnly)) {
#endif
            std::fprintf(stderr, "cannot open %s\n", qUtf8Printable(path));
            return 1;
        }
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
#if defined(Q_OS_WIN)
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
#endif
    sqlite3_close(db);
    return 0;
}
