#pragma once

#include <QLoggingCategory>

// One category for each library that logs, each used by its own library alone, so that a bug report can
// carry what failed, where and why: every failure shown to the user in a box is also logged with its
// cause. Warnings are on by default; QT_LOGGING_RULES="vantorel.*.debug=true" also shows the store's
// failed statements and the like, and "vantorel.*=false" silences them all.
Q_DECLARE_LOGGING_CATEGORY(lcDesktop) // vantorel.desktop (platform/desktop): fonts, signals, desktop services
Q_DECLARE_LOGGING_CATEGORY(lcStore) // vantorel.store (app/store): the database and the search index
Q_DECLARE_LOGGING_CATEGORY(lcBackup) // vantorel.backup (app/backups): backups and restores
Q_DECLARE_LOGGING_CATEGORY(lcForms) // vantorel.forms (forms): the boxes and forms, what they tell the user
Q_DECLARE_LOGGING_CATEGORY(lcPaper) // vantorel.paper (views/paper): printing and PDF files
Q_DECLARE_LOGGING_CATEGORY(lcLists) // vantorel.lists (views/lists): the lists' pages and the undo line
Q_DECLARE_LOGGING_CATEGORY(lcWindows) // vantorel.windows (views/windows): the windows
