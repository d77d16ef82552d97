#!/usr/bin/env bash
# Prepares everything the project needs and builds the module into .venv.
# Sourced by the example and test scripts; safe to run again (the build is incremental).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/prepare-venv.sh
tests="${KESTRO_BUILD_TESTS:-OFF}"
build=build/cmake

# When the configured build is the one asked for and building changes nothing, the module in
# .venv is already this build: skip pip, whose wheel round trip costs seconds on a busy machine.
installed=(.venv/lib/python3.11/site-packages/kestro.cpython-*.so)
if [ -f "$installed" ] && [ -f "$build/build.ninja" ] && [ ! pyproject.toml -nt "$installed" ] \
  && grep -qx "KESTRO_BUILD_TESTS:BOOL=$tests" "$build/CMakeCache.txt" \
  && .venv/bin/cmake --build "$build" >/dev/null \
  && cmp -s "$installed" "$build"/kestro.cpython-*.so; then
  return 0 2>/dev/null || exit 0
fi

# build/cmake is this checkout's own build folder: a plain `pip install .` builds in a folder of
# its own, so switching between the two rebuilds nothing here.
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
  --config-settings=build-dir="$build" \
  --config-settings=cmake.define.KESTRO_BUILD_TESTS="$tests" .
