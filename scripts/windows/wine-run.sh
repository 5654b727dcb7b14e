#!/usr/bin/env bash
# Runs a Windows test program under Wine, as CMake's CMAKE_CROSSCOMPILING_EMULATOR: ctest starts
# "wine-run.sh tst_x.exe args..." and reads the status and the report as from a native program.
#
# Two things differ from a native run, and this is where they are taken care of:
# - Wine drops the variables whose names begin with QT_ on the way in, so QT_QPA_PLATFORM=offscreen
#   never reaches the program: the Wine prefix keeps it in its own environment (HKCU\Environment),
#   set once when the prefix is made. That prefix serves the tests only.
# - QtTest writes its report to Windows' debug channel, not to the terminal: it is asked for a file,
#   printed afterwards. The exit status is the program's own.
set -uo pipefail
source "$(dirname "$0")/cache.sh"

qt_dir="${VANTOREL_WINE_QT:-$(windows_qt_dir)}"
deps_dir="$(windows_deps_dir)"
runtime_path() {
  dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")"
}
export WINEPREFIX="${VANTOREL_WINEPREFIX:-$windows_cache_root/wine-tests}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine would offer to install .NET and a browser engine on a new prefix; the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Made once; several tests starting at the same time must not make it together.
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wine wineboot -i >/dev/null 2>&1
      wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# The DLLs are found through the Windows PATH: Qt's, qpdf's and the MinGW runtime.
WINEPATH="$(windows_path "$qt_dir/bin");$(windows_path "$deps_dir/qpdf/bin")"
WINEPATH+=";$(windows_path "$(runtime_path libstdc++-6.dll)");$(windows_path "$(runtime_path libwinpthread-1.dll)")"
export WINEPATH

program="$1"
shift
case "$(basename "$program")" in
  tst_*)
    report_dir="$(mktemp -d)"
    trap 'rm -rf "$report_dir"' EXIT
    wine "$program" "$@" -o "$(windows_path "$report_dir/report.txt"),txt"
    status=$?
    cat "$report_dir/report.txt" 2>/dev/null || echo "wine-run.sh: $(basename "$program") wrote no report"
    exit "$status"
    ;;
  *)
    exec wine "$program" "$@"
    ;;
esac
