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
def points_probe():
    """Library calls that take kestro's own objects: `attach_robot(obstacle, robot)`,
    `make_tool(model, arm_name)` (an obstacle owned through the catalogue arm that carries it),
    `pass_obstacle(obstacle)`, `use_count(robot)`, `point_entries(multi_robot_point)` and
    `cartesian_pose(cartesian_waypoint)`."""
    return import_probe("kestro_points_probe")


@pytest.fixture
def named_robot():
    """`named_robot(name)`: a new catalogue robot (`UniversalUR5e`) with that name."""
    import kestro.robots

    def make(name):
        robot = kestro.robots.UniversalUR5e()
        robot.name = name
        return robot

    return make


@pytest.fixture
def named_arm():
    """`named_arm(name)`: a new robot of another class (a one-joint `CustomRobot`) with that name."""
    import kestro.robots

    def make(name):
        robot = kestro.robots.CustomRobot([kestro.Revolute])
        robot.name = name
        return robot

    return make


@pytest.fixture
def frame_default_probe():
    """`received(origin=Frame())`: returns the address of the Frame it got, and a copy of it."""
    return import_probe("kestro_frame_default_probe")


@pytest.fixture
def element_probe():
    """Elements to test on: `make_tagged(name, tags)` (a subclass `Tagged`), `make_element()`,
    `origin_matrix(element)` (the origin as the library sees it)."""
    return import_probe("kestro_element_probe")
