#!/usr/bin/env bash
# Builds the Windows program on Debian 12 and packs it as vantorel-<version>-win64.zip, a folder a
# Windows user unpacks and runs. Cross-compiled with Debian's mingw-w64 against Qt's qtbase and the
# libraries built from Debian's own sources, which are built once into a cache folder and reused.
#
#   bash scripts/build-windows.sh            the zip, in build-win/
#   bash scripts/build-windows.sh --tests    also builds the Windows tests and runs them under Wine
#   bash scripts/build-windows.sh --cache    only builds the cache (Qt and the libraries) when missing
#   bash scripts/build-windows.sh --cache-ready   exits 0 when the cache is there, 1 when not
#
# The first run builds Qt: about 30 minutes on an idle 2-core machine, well over an hour on a busy one.
# Every compilation runs at the lowest priority, so the machine stays usable meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows/cache.sh

mode=zip
case "${1:-}" in
  "") ;;
  --tests) mode=tests ;;
  --cache) mode=cache ;;
  --cache-ready) mode=ready ;;
  *) echo "usage: bash scripts/build-windows.sh [--tests | --cache | --cache-ready]" >&2; exit 2 ;;
esac

if [ "$mode" = ready ]; then
  [ -d "$(windows_qt_dir)" ] && [ -d "$(windows_deps_dir)" ]
  exit
fi

packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  qt6-base-dev-tools qt6-translations-l10n libsqlite3-dev libqpdf-dev libjpeg62-turbo-dev
  dpkg-dev tcl patch zip unzip
  wine wine64 xvfb xauth openbox xdotool imagemagick
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
# The libraries are built from Debian's source packages: apt must know where they are.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding deb-src to the apt sources, for Qt's, SQLite's and qpdf's sources"
  "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  missing+=(apt-update-only)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  missing=("${missing[@]/apt-update-only/}")
  if [ -n "${missing[*]// /}" ]; then
    echo "Installing: ${missing[*]}"
    # shellcheck disable=SC2068
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends ${missing[@]}
  fi
fi

bash scripts/windows/build-qt.sh
bash scripts/windows/build-deps.sh
[ "$mode" = cache ] && exit 0

qt_dir="$(windows_qt_dir)"
deps_dir="$(windows_deps_dir)"
build=build-win
jobs="${VANTOREL_WINDOWS_JOBS:-$(nproc)}"
tests=OFF
[ "$mode" = tests ] && tests=ON

started=$(date +%s)
# The test programs run under Wine through CMake's emulator, so ctest starts them like native ones.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt_dir/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$windows_toolchain_file" \
  -DCMAKE_BUILD_TYPE=Release \
  -DVANTOREL_SQLITE_SOURCE_DIR="$deps_dir/sqlite" \
  -Dqpdf_DIR="$deps_dir/qpdf/lib/cmake/qpdf" \
  -DVANTOREL_WINDOWS_DLL_DIRS="$deps_dir/qpdf/bin" -DVANTOREL_WINDOWS_LICENSE_DIRS="$deps_dir/licenses" \
  -DVANTOREL_BUILD_TESTS="$tests" -DVANTOREL_BUILD_BENCH=OFF -DVANTOREL_SANITIZE=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine-run.sh"
nice -n 19 cmake --build "$build" --parallel "$jobs"
echo "Windows program built in $(($(date +%s) - started)) s"

version="$(sed -n 's/^project(vantorel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="vantorel-$version-win64"
rm -rf "$build/stage" "$build/$name.zip"
cmake --install "$build" --strip --prefix "$build/stage/$name"
# The DLLs are copied as they were built, with their symbols (the C++ runtime's alone are 20 MB): a
# user needs none of them.
find "$build/stage/$name" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
(cd "$build/stage" && zip -q -r -9 "../$name.zip" "$name")
echo "Packed $build/$name.zip ($(du -h "$build/$name.zip" | cut -f1))"

if [ "$mode" = tests ]; then
  export VANTOREL_WINE_QT="$qt_dir"
  (cd "$build" && ctest --output-on-failure --no-tests=error -j1)
  bash scripts/windows/smoke.sh "$build/$name.zip" "$build/smoke"
fi
