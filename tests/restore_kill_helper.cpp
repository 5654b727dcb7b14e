// Restores one copy into the database of $APPDATA and exits: the restore that tst_restore kills at
// varied moments. It says "ready" once its data locations are fixed, right before the restore starts.

#include "app/backups/restore.h"
#include "app/store/paths.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || !init_data_locations())
        return 2;
    const QString copy = QString::fromLocal8Bit(argv[1]);
    std::printf("ready\n");
    std::fflush(stdout);
    const RestoreResult result = restore_backup(copy);
    std::printf("%s\n", result.ok() ? "restored" : qUtf8Printable(result.outcome.error()));
    return result.ok() ? 0 : 1;
}
