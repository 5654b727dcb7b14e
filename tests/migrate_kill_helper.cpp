// Brings the database of $APPDATA up to date on a slow disk and exits: the migration that tst_store kills
// at varied moments. It says "ready" once its data locations are fixed, right before the migration starts.

#include "app/store/paths.h"
#include "app/store/schema.h"
#include "tests/support/fault_vfs.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || !init_data_locations() || !test_support::register_fault_vfs())
        return 2;
    test_support::g_slow_io_us = QString::fromLocal8Bit(argv[1]).toInt();
    std::printf("ready\n");
    std::fflush(stdout);
    const Result<void> made = create_database();
    std::printf("%s\n", made.ok() ? "migrated" : qUtf8Printable(made.error()));
    return made.ok() ? 0 : 1;
}
