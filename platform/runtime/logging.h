#pragma once

#include <QLoggingCategory>

// One category for each part of the program, so that a bug report can carry what failed and why:
// every failure shown to the user in a box is also logged here with its cause. Warnings are on by
// default; QT_LOGGING_RULES="vantorel.*.debug=true" also shows the store's failed statements and the
// like, and "vantorel.*=false" silences them all.
Q_DECLARE_LOGGING_CATEGORY(lcStore) // vantorel.store: the database
Q_DECLARE_LOGGING_CATEGORY(lcBackup) // vantorel.backup: backups and restores
Q_DECLARE_LOGGING_CATEGORY(lcPaper) // vantorel.paper: printing, PDF and CSV files
Q_DECLARE_LOGGING_CATEGORY(lcDesktop) // vantorel.desktop: fonts, signals, the desktop's services
Q_DECLARE_LOGGING_CATEGORY(lcWindows) // vantorel.windows: what the windows tell the user
