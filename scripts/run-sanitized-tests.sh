#!/usr/bin/env bash
# Every test against a build with AddressSanitizer and UndefinedBehaviorSanitizer: the native unit
# tests, then the Python tests. The build lives in build/sanitized and is used from there
# (PYTHONPATH); the module installed in .venv is left as it is. Extra arguments go to pytest.
# Slow (about three times the plain run), so not part of CI: run it before changes that add
# threads or handle native memory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/prepare-venv.sh

build="$root/build/sanitized"
# As many jobs as a plain build runs: CMAKE_BUILD_PARALLEL_LEVEL, or every core.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
sanitize="-fsanitize=address,undefined"
# No optimisation that hides frames; any undefined behaviour ends the program, so a test fails.
flags="$sanitize -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
.venv/bin/cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRO_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
  -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
  -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" \
  -DPython_EXECUTABLE="$root/.venv/bin/python" \
  -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
.venv/bin/cmake --build "$build" -j "$jobs"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="abort_on_error=0:detect_stack_use_after_return=0"
.venv/bin/ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The interpreter is not instrumented: the sanitizer runtime must be loaded before anything else,
# with the C++ runtime right behind it (or the runtime finds no __cxa_throw to intercept), and the
# interpreter's own allocations, never freed at exit, are no leaks of ours.
preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libstdc++.so)"
export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"
export PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}"
export KESTRO_PROBE_DIR="$build"
.venv/bin/python -c "import kestro, sys; sys.exit(kestro.__file__.startswith('$build/') == False)" \
  || { echo "the sanitized module is not the one imported" >&2; exit 1; }
.venv/bin/python -m pytest -q tests/python "$@"

# Plans on several threads while robots and the scene change under them.
.venv/bin/python tests/stress/planning_threads.py 20
