#!/usr/bin/env bash
# Prepares everything the project needs and builds the module into .venv.
# Sourced by the example and test scripts; safe to run again (the build is incremental).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/prepare-venv.sh
bash scripts/fetch-third-party.sh
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps \
  --config-settings=cmake.define.KESTRO_BUILD_TESTS="${KESTRO_BUILD_TESTS:-OFF}" .
