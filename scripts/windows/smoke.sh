#!/usr/bin/env bash
# Starts the unpacked Windows zip under Wine on a virtual display, as a user would on a machine with
# nothing else installed: the program makes its database, shows the home window (screenshot), and
# backs up when it is closed. Run by scripts/build-windows.sh --tests after the zip is made.
#
#   scripts/windows/smoke.sh <zip> <folder for the unpacked program and the screenshot>
set -euo pipefail
source "$(dirname "$0")/cache.sh"

zip_file="$(realpath "$1")"
out="$(realpath -m "$2")"
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && unzip -q "$zip_file")
program="$(find "$out" -path '*/bin/vantorel.exe' | head -n1)"

# A prefix of its own, without the tests' offscreen setting: a plain Windows as Wine makes it.
export WINEPREFIX="$windows_cache_root/wine-program"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot -i >/dev/null 2>&1
  wineserver -w
fi
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Vantorel"
rm -rf "$data"

# Wine waits for a window manager before it maps a window: openbox runs on the same display.
export program out
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  set -euo pipefail
  openbox >/dev/null 2>&1 &
  # Wine 8 crashes inside Qt'"'"'s GDI font database (in QString::fromUtf16, reading address -1) before the
  # first window; Qt'"'"'s own FreeType engine, which Windows also offers, draws the same bundled fonts.
  wine "$program" -platform windows:fontengine=freetype >"$out/vantorel.log" 2>&1 &
  # Until the home window is mapped, for two minutes at most: a first start on a new prefix is slow.
  for _ in $(seq 240); do
    if xdotool search --onlyvisible --class vantorel.exe >/dev/null 2>&1; then
      break
    fi
    sleep 0.5
  done
  xdotool search --onlyvisible --class vantorel.exe >/dev/null
  # The window draws itself after it is mapped; the style sheet and fonts load with it.
  sleep 3
  import -window root "$out/home.png"
  # Closed as a user closes it, so that the program takes its exit backup.
  wine taskkill /im vantorel.exe >/dev/null 2>&1 || true
  for _ in $(seq 120); do
    pgrep -f "bin.vantorel.exe" >/dev/null || break
    sleep 0.5
  done
  wineserver -k || true
'
echo "Screenshot: $out/home.png"
test -f "$data/database.db" || { echo "smoke: no database was made in $data" >&2; exit 1; }
backups=$(find "$data/backup" -name 'database_*.db' 2>/dev/null | wc -l)
[ "$backups" -ge 1 ] || { echo "smoke: no backup was taken on exit in $data/backup" >&2; exit 1; }
echo "smoke: the program made $data/database.db and took $backups backup(s) on exit"
