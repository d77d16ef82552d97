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


def import_probe(name):
    """Imports a test-only extension module built beside the module (after kestro itself)."""
    if not any(PROBE_DIR.glob(f"{name}*.so")):
        pytest.fail(f"{name} is not built in {PROBE_DIR}; run scripts/run-tests.sh")
    if str(PROBE_DIR) not in sys.path:
        sys.path.insert(0, str(PROBE_DIR))
    import importlib

    import kestro  # noqa: F401  (registers the translators and the classes probes rely on)

    return importlib.import_module(name)


@pytest.fixture
def throw_probe():
    return import_probe("kestro_throw_probe")


@pytest.fixture
def robot_probe():
    """Makes robots: `make_robot(name)`, `make_arm(name)` (a subclass), `use_count(robot)`;
    links them to obstacles: `attach_robot(obstacle, robot)`, `make_tool(arm_name)` (an obstacle
    owned through the arm that carries it); `pass_obstacle(obstacle)` takes an `Obstacle`."""
    return import_probe("kestro_robot_probe")


@pytest.fixture
def frame_default_probe():
    """`received(origin=Frame())`: returns the address of the Frame it got, and a copy of it."""
    return import_probe("kestro_frame_default_probe")


@pytest.fixture
def element_probe():
    """Elements to test on: `make_tagged(name, tags)` (a subclass `Tagged`), `make_element()`,
    `origin_matrix(element)` (the origin as the library sees it)."""
    return import_probe("kestro_element_probe")
