#pragma once

#include "app/store/result.h"

#include <QString>

// Where everything lives. The data locations are fixed once by init_data_locations(), before the
// application object exists; tests call it again after pointing APPDATA at a temporary folder.
inline const QString APP_NAME = QStringLiteral("Vantorel");

extern QString APP_DATA_PATH;
extern QString DB_FILE;
extern QString BACKUP_FOLDER;

// Start-up failures (init_data_locations, init_database) are told as the user reads them: what went
// wrong in Persian, then, on the last line, the system's or the database's own words.

// Fixes APP_DATA_PATH, DB_FILE and BACKUP_FOLDER and creates the data folder. The data folder is the
// APPDATA directory joined with APP_NAME, or APP_NAME in the platform's per-user data folder when
// APPDATA is not set ($XDG_DATA_HOME when it is absolute, else $HOME/.local/share), created with its
// parents. Fails when a variable it needs is not text in the system's encoding, or HOME is unset,
// relative or the root: the data then has no folder of the user's own, and start-up stops.
Result<void> init_data_locations();
// The same locations for a program that only reads: nothing is created, the folder may not exist.
void locate_data_without_creating();

// An installed program takes its resources from <prefix>/share/vantorel beside its bin folder;
// a program run from a build or source tree takes them from the working directory.
QString resource_base();
QString resource_path(const QString& relative_path);

// Puts the seed database in place when DB_FILE is missing, or is empty, not an SQLite database or one
// without a `tasks` table. Such a file, when not empty, is renamed aside first, never deleted. Fails,
// touching nothing, when the file could not be tested (locked, unreadable, an I/O error) or the seed
// could not be put in place.
Result<void> init_database();

Result<void> ensure_backup_folder();
