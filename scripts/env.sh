#!/usr/bin/env bash
# Prepares everything the project needs and builds the module into .venv.
# Sourced by the example and test scripts; safe to run again (the build is incremental).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/prepare-venv.sh
# build/cmake is this checkout's own build folder: a plain `pip install .` builds in a folder of
# its own, so switching between the two rebuilds nothing here.
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
  --config-settings=build-dir=build/cmake \
  --config-settings=cmake.define.KESTRO_BUILD_TESTS="${KESTRO_BUILD_TESTS:-OFF}" .
