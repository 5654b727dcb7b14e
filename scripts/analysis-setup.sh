# Sourced by the static analysis checks (check-tidy.sh, check-clazy.sh) with the tool they run: moves
# to the project's root, sets `build` to the configured build folder named by the first argument
# ("build" by default), which must hold its compile commands, and installs the tool when it is missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure $build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON first" >&2
  exit 1
fi
if ! command -v "$analysis_tool" >/dev/null; then
  bash scripts/setup-debian.sh
fi
# The build's precompiled headers are GCC's, which clang cannot read: the tools get the same commands
# without them, in a folder of their own. Every source includes what it uses, so nothing else changes.
analysis="$build/analysis"
mkdir -p "$analysis"
python3 - "$build/compile_commands.json" "$analysis/compile_commands.json" <<'PY'
import json, re, sys
commands = json.load(open(sys.argv[1]))
for entry in commands:
    entry["command"] = re.sub(r" -Winvalid-pch| -include \S+/cmake_pch\.hxx", "", entry["command"])
json.dump(commands, open(sys.argv[2], "w"), indent=1)
PY
build="$analysis"
