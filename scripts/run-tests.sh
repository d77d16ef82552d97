#!/usr/bin/env bash
# Every test: the native unit tests, then the Python tests against the installed module.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTRO_BUILD_TESTS=ON source "$root/scripts/env.sh"
export KESTRO_PROBE_DIR="$root/build/cmake"
# As many jobs as the build runs: CMAKE_BUILD_PARALLEL_LEVEL, or every core.
"$root/.venv/bin/ctest" --test-dir "$root/build/cmake" --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$root"
# Arguments go to pytest; without a path among them, every Python test runs.
paths=(tests/python)
for argument in "$@"; do
  [[ "$argument" == tests/* ]] && paths=()
done
.venv/bin/python -m pytest -q "${paths[@]}" "$@"
