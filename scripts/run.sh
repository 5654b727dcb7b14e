#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
# A build folder of its own, so that this build's options never leak into the test build's cache.
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCH=OFF
cmake --build build-run --target vantorel -j"$(nproc)"
# Run from the source tree, so that assets/ and styles/ are found in the working directory.
exec ./build-run/program/vantorel "$@"
