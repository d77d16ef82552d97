import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Native helpers built beside the module when the tests are built (see scripts/run-tests.sh).
PROBE_DIR = pathlib.Path(os.environ.get("KESTRO_PROBE_DIR", ROOT / "build" / "cmake"))


def run_python(code, *, env=None, path=(), timeout=60):
    """Runs code in a fresh interpreter; returns the completed process (bytes output)."""
    environment = dict(os.environ)
    environment.update(env or {})
    if path:
        environment["PYTHONPATH"] = os.pathsep.join([*map(str, path), environment.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-c", code], capture_output=True, env=environment, timeout=timeout)


@pytest.fixture
def throw_probe(monkeypatch):
    if not any(PROBE_DIR.glob("kestro_throw_probe*.so")):
        pytest.fail(f"kestro_throw_probe is not built in {PROBE_DIR}; run scripts/run-tests.sh")
    monkeypatch.syspath_prepend(str(PROBE_DIR))
    import kestro  # noqa: F401  (registers the translators)
    import kestro_throw_probe

    return kestro_throw_probe
