// Deletes, restores or empties in the database of $APPDATA on a slow disk and exits: the operation that
// tst_deleted_tasks kills at varied moments. It says "ready" once its data locations are fixed, right
// before the operation starts.

#include "app/store/deleted_tasks.h"
#include "app/store/paths.h"
#include "tests/support/fault_vfs.h"

#include <QString>

#include <cstdio>
#include <limits>

int main(int argc, char** argv)
{
    if (argc != 4 || !init_data_locations() || !test_support::register_fault_vfs())
        return 2;
    const QString operation = QString::fromLocal8Bit(argv[1]);
    const qint64 number = QString::fromLocal8Bit(argv[2]).toLongLong();
    test_support::g_slow_io_us = QString::fromLocal8Bit(argv[3]).toInt();
    std::printf("ready\n");
    std::fflush(stdout);
    Result<void> done;
    // A fixed stamp, so that every whole run leaves the same bytes.
    if (operation == QLatin1String("delete"))
        done = delete_task(number, QStringLiteral("1405/01/05 10:20:30"));
    else if (operation == QLatin1String("restore"))
        done = restore_deleted_task(number);
    else if (operation == QLatin1String("empty"))
        done = purge_deleted_tasks(std::numeric_limits<qint64>::max());
    else
        return 2;
    std::printf("%s\n", done.ok() ? "done" : qUtf8Printable(done.error()));
    return done.ok() ? 0 : 1;
}
