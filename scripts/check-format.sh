#!/usr/bin/env bash
# Every C++ source follows the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  bash scripts/setup-debian.sh
fi
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
