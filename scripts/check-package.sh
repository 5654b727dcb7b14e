#!/usr/bin/env bash
# Packs the program and the reminder and checks the packages as a distribution would: lintian on the
# .deb, appstreamcli on the metadata, desktop-file-validate on the menu and autostart entries, and the
# .deb's file list for what it must install. Any finding fails.
#
# With no argument it makes a release build of its own (the program and the reminder only). Given a build
# folder that is already built with an optimised configuration (scripts/test.sh passes its own), it packs
# that one, so that CI compiles the program once for the tests and the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

if [ $# -ge 1 ]; then
  build="$1"
else
  build="${VANTOREL_PACKAGE_BUILD:-build-package}"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF \
    -DVANTOREL_SANITIZE=OFF -DVANTOREL_WERROR=ON
  cmake --build "$build" -j"$(nproc)"
fi
rm -f "$build"/vantorel_*.deb "$build"/vantorel-*.tar.gz
(cd "$build" && cpack)

deb="$(ls "$build"/vantorel_*.deb)"
tgz="$(ls "$build"/vantorel-*.tar.gz)"
status=0

echo "== file list of $deb"
files="$(dpkg-deb -c "$deb" | awk '{print $6}')"
echo "$files"
for wanted in ./usr/bin/vantorel ./usr/bin/vantorel-remind ./etc/xdg/autostart/vantorel-remind.desktop \
  ./usr/share/applications/vantorel.desktop ./usr/share/icons/hicolor/256x256/apps/vantorel.png \
  ./usr/share/metainfo/example.vantorel.Vantorel.metainfo.xml ./usr/share/man/man1/vantorel.1.gz \
  ./usr/share/man/man1/vantorel-remind.1.gz ./usr/share/doc/vantorel/copyright ./usr/share/doc/vantorel/changelog.gz; do
  if ! grep -qxF "$wanted" <<<"$files"; then
    echo "missing from the .deb: $wanted"
    status=1
  fi
done
archived="$(tar -tzf "$tgz")"
for wanted in bin/vantorel bin/vantorel-remind etc/xdg/autostart/vantorel-remind.desktop share/doc/vantorel/LICENSE; do
  if ! grep -q "/$wanted\$" <<<"$archived"; then
    echo "missing from the .tar.gz: $wanted"
    status=1
  fi
done

echo "== lintian"
# Errors, warnings and informational tags all count; none is overridden.
if ! lintian --fail-on error,warning,info --display-info "$deb"; then
  status=1
fi

echo "== appstreamcli validate"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
if ! appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml; then
  status=1
fi

echo "== desktop-file-validate"
for entry in "$unpacked"/usr/share/applications/*.desktop "$unpacked"/etc/xdg/autostart/*.desktop; do
  findings="$(desktop-file-validate "$entry" 2>&1 || echo "failed")"
  if [ -n "$findings" ]; then
    echo "$entry: $findings"
    status=1
  fi
done

if [ "$status" -eq 0 ]; then
  echo "packages clean"
fi
exit "$status"
