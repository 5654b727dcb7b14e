# Sourced by the Windows build scripts: where the cross-built Qt and libraries live.
# Each folder's name carries what its contents depend on (the Qt or library versions, the mingw
# compiler's version and a hash of the recipe that built it), so a changed recipe or compiler builds a
# new folder instead of silently reusing an old one. A folder is complete exactly when it exists: the
# recipes build into "<name>.partial" and rename it at the end.

windows_repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
windows_cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/vantorel-windows"
windows_toolchain_file="$windows_repo_root/cmake/mingw-w64-x86_64.cmake"

windows_hash() {
  cat "$@" | sha256sum | cut -c1-12
}

windows_gcc_version() {
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    x86_64-w64-mingw32-g++-posix -dumpfullversion
  else
    echo missing
  fi
}

# The Windows Qt must be the same release as the host's moc, rcc and uic, which it borrows.
windows_qt_version() {
  dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null | sed -e 's/^[0-9]*://' -e 's/[+~-].*//'
}

windows_qt_dir() {
  local recipe="$windows_repo_root/scripts/windows"
  echo "$windows_cache_root/qt-$(windows_qt_version)-mingw-$(windows_gcc_version)-$(windows_hash \
    "$recipe/build-qt.sh" "$recipe"/patches/*.patch "$windows_toolchain_file")"
}

windows_deps_dir() {
  local recipe="$windows_repo_root/scripts/windows"
  local sqlite_version
  sqlite_version="$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null | sed -e 's/[+~-].*//')"
  echo "$windows_cache_root/deps-sqlite-${sqlite_version:-unknown}-mingw-$(windows_gcc_version)-$(windows_hash \
    "$recipe/build-deps.sh" "$windows_toolchain_file")"
}
