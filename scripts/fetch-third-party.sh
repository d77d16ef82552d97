#!/usr/bin/env bash
# Source archives of C++ libraries that no registry here ships as a library, fetched from PyPI
# into build/third_party and unpacked there; CMake adds them as subdirectories. Nothing of them
# is kept in git. Safe to run again: an unpacked tree is left alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/build/third_party"
python="${KESTRO_PYTHON:-$root/.venv/bin/python}"
[ -x "$python" ] || python=python3

# Ruckig (MIT): jerk-limited time parameterisation. Pinned by version and by the archive's hash.
ruckig_version=0.19.4
ruckig_sha256=71d003bf0ff9aa0031d4520b0290a5ffa6458149f5afce8be3ed6d6fba49ea64
ruckig_dir="$dest/ruckig-$ruckig_version"
if [ ! -f "$ruckig_dir/CMakeLists.txt" ]; then
  mkdir -p "$dest"
  archive="$dest/ruckig-$ruckig_version.tar.gz"
  if [ ! -f "$archive" ]; then
    # Only ruckig itself must come as source; its build requirements may come as wheels (built
    # from source they would take many minutes, and only its metadata is prepared here).
    "$python" -m pip download -q --disable-pip-version-check "ruckig==$ruckig_version" \
      --no-binary ruckig --no-deps -d "$dest"
  fi
  echo "$ruckig_sha256  $archive" | sha256sum -c --quiet - || { rm -f "$archive"; echo "ruckig archive hash mismatch" >&2; exit 1; }
  tmp="$(mktemp -d "$dest/unpack.XXXXXX")"
  tar -xzf "$archive" -C "$tmp"
  rm -rf "$ruckig_dir"
  mv "$tmp/ruckig-$ruckig_version" "$ruckig_dir"
  rmdir "$tmp"
fi

# Ruckig 0.19.4 keeps room for 3 candidate profiles in its second-order position and third-order
# velocity steps, yet its general case can find up to 6 and writes one past the last found: a
# stack overflow that AddressSanitizer shows for velocity control. Room for 7 removes it; the
# result is otherwise the same. Applied on every run, so a tree unpacked before stays in step.
for header in "$ruckig_dir/include/ruckig/velocity.hpp" "$ruckig_dir/include/ruckig/position.hpp"; do
  sed -i 's/std::array<Profile, 3>/std::array<Profile, 7>/g' "$header"
done
