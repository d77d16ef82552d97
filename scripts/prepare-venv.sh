#!/usr/bin/env bash
# The system packages, the virtual environment and the pinned Python packages every build needs.
# Safe to run again.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-system-deps.sh
if [ ! -x .venv/bin/python ]; then
  python3.11 -m venv .venv 2>/dev/null || python3 -m venv .venv
fi
# pip takes seconds even when everything is in place: ask it again only when the pins changed.
if ! cmp -s requirements.txt .venv/requirements.installed; then
  .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements.txt
  cp requirements.txt .venv/requirements.installed
fi
