#!/usr/bin/env bash
# Cross-builds the libraries the program needs besides Qt, from Debian's own source packages of the
# same versions the Linux build links: SQLite's amalgamation (compiled into the program), and qpdf with
# libjpeg-turbo and zlib linked into one DLL. Into the cache folder named by scripts/windows/cache.sh;
# a few minutes.
set -euo pipefail
source "$(dirname "$0")/cache.sh"

deps_dir="$(windows_deps_dir)"
if [ -d "$deps_dir" ]; then
  echo "Libraries for Windows are already built: $deps_dir"
  exit 0
fi

partial="$deps_dir.partial"
work="$windows_cache_root/work/deps"
jobs="${VANTOREL_WINDOWS_JOBS:-$(nproc)}"
mingw_root=/usr/x86_64-w64-mingw32
started=$(date +%s)
echo "Building SQLite, libjpeg and qpdf for Windows into $deps_dir"

rm -rf "$partial" "$work"
mkdir -p "$work/src" "$partial"
version_of() { dpkg-query -W -f='${Version}' "$1"; }
(cd "$work/src" && apt-get source --only-source \
  "sqlite3=$(version_of libsqlite3-dev)" "qpdf=$(version_of libqpdf-dev)" \
  "libjpeg-turbo=$(version_of libjpeg62-turbo-dev)")
source_of() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }

# Debian's sqlite3 source carries the pieces, not the amalgamation: its own makefile generates it.
sqlite_src="$(source_of sqlite3)"
mkdir -p "$work/sqlite"
(cd "$work/sqlite" && nice -n 19 "$sqlite_src/configure" --disable-tcl >/dev/null && nice -n 19 make sqlite3.c >/dev/null)
mkdir -p "$partial/sqlite"
cp "$work/sqlite/sqlite3.c" "$work/sqlite/sqlite3.h" "$partial/sqlite/"
cp "$sqlite_src/LICENSE.md" "$partial/sqlite/" 2>/dev/null || true

# The host's pkg-config would offer Linux's zlib and libjpeg: an empty search path keeps them out.
mkdir -p "$work/no-pkgconfig"
export PKG_CONFIG_LIBDIR="$work/no-pkgconfig"

cmake -S "$(source_of libjpeg-turbo)" -B "$work/jpeg-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain_file" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$work/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
nice -n 19 cmake --build "$work/jpeg-build" --parallel "$jobs" >/dev/null
cmake --install "$work/jpeg-build" >/dev/null

# qpdf's configure checks link "Advapi32", spelled as on Windows' case-insensitive disks.
mkdir -p "$work/import-libs"
ln -sf "$mingw_root/lib/libadvapi32.a" "$work/import-libs/libAdvapi32.a"
cmake -S "$(source_of qpdf)" -B "$work/qpdf-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain_file" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$partial/qpdf" \
  -DCMAKE_EXE_LINKER_FLAGS="-L$work/import-libs" -DCMAKE_SHARED_LINKER_FLAGS="-L$work/import-libs" \
  -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF \
  -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
  -DZLIB_H_PATH="$mingw_root/include" -DZLIB_LIB_PATH="$mingw_root/lib/libz.a" \
  -DLIBJPEG_H_PATH="$work/jpeg/include" -DLIBJPEG_LIB_PATH="$work/jpeg/lib/libjpeg.a" >/dev/null
# The library alone: the program links it, and qpdf's own tools and tests are not shipped.
nice -n 19 cmake --build "$work/qpdf-build" --parallel "$jobs" --target libqpdf
# qpdf's install would copy the MinGW runtime its command-line tool needs, found by running a Perl
# script over qpdf.exe; the program's install step brings that runtime itself.
mkdir -p "$work/qpdf-build/qpdf/extra-dlls"
# The headers and CMake package; the DLL itself by hand, since qpdf installs Windows' runtime part of
# a shared library only with its command-line tool.
for component in lib dev Unspecified; do
  cmake --install "$work/qpdf-build" --component "$component" >/dev/null
done
mkdir -p "$partial/qpdf/bin"
x86_64-w64-mingw32-strip -o "$partial/qpdf/bin/qpdf29.dll" "$work/qpdf-build/libqpdf/qpdf29.dll"
mkdir -p "$partial/licenses"
cp "$(source_of qpdf)/LICENSE.txt" "$partial/licenses/qpdf-LICENSE.txt"
cp "$(source_of libjpeg-turbo)/LICENSE.md" "$partial/licenses/libjpeg-turbo-LICENSE.md"
cp "$(source_of qpdf)/NOTICE.md" "$partial/licenses/qpdf-NOTICE.md" 2>/dev/null || true

rm -rf "$work"
mv "$partial" "$deps_dir"
echo "Libraries for Windows built in $(($(date +%s) - started)) s: $deps_dir"
