#!/usr/bin/env bash
# The main job: build the module and run the example.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/env.sh"
"$root/.venv/bin/python" "$root/examples/plan_motion.py"
