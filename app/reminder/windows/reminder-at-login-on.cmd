@echo off
rem Puts a shortcut to vantorel-remind.exe in this user's Startup folder, so that the reminder runs at
rem every login. reminder-at-login-off.cmd takes it away again.
powershell -NoProfile -ExecutionPolicy Bypass -Command ^
  "$link = (New-Object -ComObject WScript.Shell).CreateShortcut([Environment]::GetFolderPath('Startup') + '\Vantorel reminder.lnk');" ^
  "$link.TargetPath = '%~dp0vantorel-remind.exe';" ^
  "$link.WorkingDirectory = '%~dp0';" ^
  "$link.Save()"
