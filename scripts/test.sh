#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, whose code clang-tidy and clazy also read and
# whose program is packed and checked as a distribution would, and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
jobs="$(nproc)"

# Options are set explicitly: a cache left by another configuration must not switch the tests off.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_BUILD_BENCH=ON \
  -DVANTOREL_SANITIZE=OFF -DVANTOREL_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# Every include is held against the libraries' links, which the configuration has just written out.
python3 scripts/check-layers.py build
cmake --build build -j"$jobs"
# The program's own code, read by clang-tidy and clazy with the build's compile commands.
bash scripts/check-tidy.sh build
bash scripts/check-clazy.sh build
# Most tests run offscreen; the end-to-end test starts the real program, which needs a display.
# A run that finds no tests is a failure, never a pass.
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --no-tests=error -j1)
bash scripts/check-package.sh build

if [ "${VANTOREL_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_BUILD_BENCH=OFF \
    -DVANTOREL_SANITIZE=ON -DVANTOREL_WERROR=ON
  cmake --build build-sanitize -j"$jobs"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
  (cd build-sanitize && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --no-tests=error -j1)
fi
