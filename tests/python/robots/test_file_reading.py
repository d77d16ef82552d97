"""Files the library reads and writes: endless inputs end in an error, new files get the usual mode."""
import os
import stat

import pytest

import kestro
from kestro import Intrinsics, Trajectory
from kestro.robots import CustomRobot


@pytest.mark.parametrize(
    "load",
    [
        pytest.param(Intrinsics.load_from_file, id="intrinsics"),
        pytest.param(CustomRobot.load_from_urdf_file, id="urdf"),
        pytest.param(Trajectory.from_json_file, id="trajectory"),
    ],
)
def test_an_endless_file_is_refused_not_read_into_memory(load):
    with pytest.raises(kestro.KestroError, match=r"/dev/zero.*larger than 268435456 bytes"):
        load("/dev/zero")


@pytest.mark.parametrize("mask", [0o022, 0o077])
def test_a_new_file_gets_the_mode_the_umask_allows(tmp_path, mask):
    previous = os.umask(mask)
    try:
        target = tmp_path / "trajectory.json"
        Trajectory(2).to_json_file(target)
        intrinsics = tmp_path / "camera.json"
        Intrinsics(1.0, 1.0, 0.5, 0.5, 2, 2).save(intrinsics)
    finally:
        os.umask(previous)
    for path in (target, intrinsics):
        assert stat.S_IMODE(path.stat().st_mode) == 0o666 & ~mask


def test_inverted_limits_are_refused_before_any_search():
    arm = kestro.robots.UniversalUR5e()
    tcp = arm.calculate_tcp(arm.default_position)
    arm.min_position, arm.max_position = arm.max_position, arm.min_position
    with pytest.raises(kestro.KestroError, match="minimum position above its maximum"):
        arm.inverse_kinematics(tcp)
    with pytest.raises(kestro.KestroError, match="minimum position above its maximum"):
        kestro.Environment(arm)
