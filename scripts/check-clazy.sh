#!/usr/bin/env bash
# clazy's Qt checks (level 1) over the program's own code (platform/, app/, forms/, views/, program/); any
# finding fails. Like check-tidy.sh it reads the compile commands of a configured build folder: the
# first argument, "build" by default.
#
# Left out, each with its reason:
# - non-pod-global-static: our named texts and patterns are file-level constants (const QString
#   DB_FILE, QStringLiteral data that needs no allocation), built once at start-up in well under a
#   millisecond; turning each into a function would make every use a call for no gain.
# - qstring-ref: advice for Qt 5 (midRef, leftRef), which Qt 6 no longer has.
analysis_tool=clazy-standalone
source "$(dirname "$0")/analysis-setup.sh"

start=$SECONDS
git ls-files 'app/*.cpp' 'platform/*.cpp' 'forms/*.cpp' 'views/*.cpp' 'program/*.cpp' \
  | xargs -P "$(nproc)" -n 1 clazy-standalone -p "$build" --extra-arg=-Werror \
    --checks=level1,no-non-pod-global-static,no-qstring-ref \
    --header-filter="^$PWD/(app|platform|forms|views|program)/.+\.h$" --ignore-dirs='^/usr/'
echo "clazy: no findings ($((SECONDS - start)) s)"
