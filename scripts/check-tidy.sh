#!/usr/bin/env bash
# clang-tidy over the program's own code (app/, platform/, forms/, views/; not tests or benchmarks)
# with the checks in .clang-tidy; any finding fails. It reads the compile commands of a configured
# build folder (CMAKE_EXPORT_COMPILE_COMMANDS, which scripts/test.sh turns on): the first argument,
# "build" by default.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure $build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON first" >&2
  exit 1
fi
if ! command -v run-clang-tidy >/dev/null; then
  bash scripts/setup-debian.sh
fi

start=$SECONDS
# The pattern picks the files out of the build's compile commands; they are read in parallel. A
# finding is an error through WarningsAsErrors in .clang-tidy, and run-clang-tidy then fails.
run-clang-tidy -p "$build" -j "$(nproc)" -quiet '/(app|platform|forms|views)/[^/]+\.cpp$'
echo "clang-tidy: no findings ($((SECONDS - start)) s)"
