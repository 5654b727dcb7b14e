#!/usr/bin/env bash
# Cross-builds Qt's qtbase for x86_64-w64-mingw32 from Debian's own source package, with only the
# modules the program uses, into the cache folder named by scripts/windows/cache.sh.
# About 3,600 CPU-seconds: half an hour on an idle 2-core machine, well over an hour on a busy one.
set -euo pipefail
source "$(dirname "$0")/cache.sh"

qt_dir="$(windows_qt_dir)"
if [ -d "$qt_dir" ]; then
  echo "Qt for Windows is already built: $qt_dir"
  exit 0
fi

qt_version="$(windows_qt_version)"
debian_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
partial="$qt_dir.partial"
work="$windows_cache_root/work/qt-$qt_version"
jobs="${VANTOREL_WINDOWS_JOBS:-$(nproc)}"

echo "Building Qt $qt_version for Windows into $qt_dir"
echo "This is done once and takes about 30 minutes on an idle 2-core machine (longer when it is busy)."
started=$(date +%s)

rm -rf "$partial" "$work"
mkdir -p "$work/src"
(cd "$work/src" && apt-get source --only-source "qt6-base=$debian_version")
src="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"

# Without direct2d, two files still reach for the DirectWrite engine that only direct2d builds.
for patch_file in "$(dirname "$0")"/patches/*.patch; do
  patch -d "$src" -p1 --forward <"$patch_file"
done

mkdir -p "$work/build"
cd "$work/build"
# The host's moc, rcc and uic (-qt-host-path /usr) are the same release, so no host Qt is built.
# Network, SQL, D-Bus and OpenGL are not used by the program; tablet events need the wintab code
# Debian removes from its source.
nice -n 19 "$src/configure" -prefix "$partial" -release -shared \
  -xplatform win32-g++ -qt-host-path /usr \
  -nomake examples -nomake tests \
  -no-feature-network -no-feature-sql -no-dbus -no-opengl -no-feature-vulkan \
  -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -no-feature-direct2d \
  -no-icu -no-fontconfig -no-pkg-config -no-zstd \
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain_file" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
nice -n 19 cmake --build . --parallel "$jobs"
nice -n 19 cmake --install .

# Qt's own Persian translation, which the program loads at start-up, comes from Debian's package.
mkdir -p "$partial/translations"
cp /usr/share/qt6/translations/qtbase_fa.qm "$partial/translations/"

cd /
rm -rf "$work"
mv "$partial" "$qt_dir"
echo "Qt for Windows built in $(($(date +%s) - started)) s: $qt_dir"
