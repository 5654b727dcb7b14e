@echo off
rem Takes the reminder's shortcut out of this user's Startup folder.
powershell -NoProfile -ExecutionPolicy Bypass -Command ^
  "Remove-Item -ErrorAction SilentlyContinue -LiteralPath ([Environment]::GetFolderPath('Startup') + '\Vantorel reminder.lnk')"
