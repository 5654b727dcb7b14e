#!/usr/bin/env bash
# The layers, lowest first: the store (calendar, file operations, data locations, database, backup), then
# the desktop layer and the forms, then the views. A file may include its own layer and those below it,
# never one above. The build already keeps Widgets out of the store; this keeps the folders honest too.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local files="$1" forbidden="$2" why="$3"
  local found
  found="$(grep -nE "^#include \"(${forbidden})" $files 2>/dev/null || true)"
  if [ -n "$found" ]; then
    echo "layer violation ($why):"
    echo "$found"
    status=1
  fi
}

check "platform/jalali_date.* platform/file_ops.* platform/errors.h platform/runner.* platform/logging.*" "app/|forms/|views/|platform/desktop" "calendar and files sit below everything"
check "app/paths.* app/store/* app/restore.* app/backup.* app/text_fold.* app/csv_export.*" "forms/|views/|platform/desktop" "the store includes no window code"
check "platform/desktop.* platform/fonts.*" "app/|forms/|views/" "desktop services know no store and no window"
check "forms/*" "views/" "forms are below the views that open them"
check "app/reminder.* app/remind_main.cpp platform/notifications.h" "forms/|views/|platform/desktop|platform/fonts" "the login reminder shows no window"
# Qt's widget headers stay out of the store altogether.
found="$(grep -nE '^#include <(QtWidgets/|QWidget|QApplication|QMessageBox|QDialog)' \
  platform/jalali_date.* platform/file_ops.* platform/runner.* platform/logging.* app/paths.* app/store/* \
  app/restore.* app/backup.* app/text_fold.* app/csv_export.* app/reminder.* app/remind_main.cpp \
  platform/notifications.h 2>/dev/null || true)"
if [ -n "$found" ]; then
  echo "layer violation (widgets in the store):"
  echo "$found"
  status=1
fi
exit "$status"
