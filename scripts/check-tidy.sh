#!/usr/bin/env bash
# clang-tidy over the program's own code (platform/, app/, forms/, views/, program/; not tests or benchmarks)
# with the checks in .clang-tidy; any finding fails. It reads the compile commands of a configured
# build folder (CMAKE_EXPORT_COMPILE_COMMANDS, which scripts/test.sh turns on): the first argument,
# "build" by default.
analysis_tool=run-clang-tidy
source "$(dirname "$0")/analysis-setup.sh"

start=$SECONDS
# The pattern picks the files out of the build's compile commands; they are read in parallel. A
# finding is an error through WarningsAsErrors in .clang-tidy, and run-clang-tidy then fails.
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "^$PWD/(app|platform|forms|views|program)/.+\.cpp$"
echo "clang-tidy: no findings ($((SECONDS - start)) s)"
