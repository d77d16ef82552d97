"""Files the library reads and writes: endless inputs end in an error, new files get the usual mode."""

import os
import pathlib
import stat

import pytest

import kestro
from kestro import Intrinsics, Trajectory
from kestro.robots import CustomRobot


def plan_loader(path):
    kestro.Planner(kestro.robots.UniversalUR5e()).load_motion_plan(path)


# Every reader of a file the module has, with the largest file it reads.
READERS = [
    pytest.param(Intrinsics.load_from_file, 256 << 20, id="intrinsics"),
    pytest.param(CustomRobot.load_from_urdf_file, 16 << 20, id="urdf"),
    pytest.param(Trajectory.from_json_file, 256 << 20, id="trajectory"),
    pytest.param(kestro.Planner.load_from_project_file, 256 << 20, id="project"),
    pytest.param(lambda path: kestro.Planner.load_from_json_file(path, path.parent), 256 << 20, id="planner json"),
    pytest.param(plan_loader, 256 << 20, id="motion plan"),
    pytest.param(kestro.MeshFile, 1 << 30, id="mesh"),
    pytest.param(kestro.Convex.load_from_file, 1 << 30, id="convex"),
]


@pytest.mark.timeout(20)
@pytest.mark.parametrize("load, limit", READERS)
def test_a_fifo_is_refused_without_waiting_for_a_writer(tmp_path, load, limit):
    fifo = tmp_path / "pipe.json"
    os.mkfifo(fifo)
    with pytest.raises(kestro.KestroError, match="it is a FIFO, not a regular file") as raised:
        load(fifo)
    assert str(fifo) in str(raised.value)


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero")
@pytest.mark.parametrize("load, limit", READERS)
def test_an_endless_device_is_refused_not_read_into_memory(load, limit):
    with pytest.raises(kestro.KestroError, match=r"/dev/zero.*it is a character device, not a regular file"):
        load(pathlib.Path("/dev/zero"))


@pytest.mark.timeout(20)
@pytest.mark.parametrize("load, limit", READERS)
def test_a_file_over_the_size_limit_is_refused_before_it_is_read(tmp_path, load, limit):
    # Sparse: nothing is written, so only a reader that reads it would take long.
    huge = tmp_path / "huge.json"
    with open(huge, "wb") as f:
        f.truncate(limit + 1)
    with pytest.raises(kestro.KestroError, match=f"larger than {limit} bytes") as raised:
        load(huge)
    assert str(huge) in str(raised.value)


@pytest.mark.timeout(20)
@pytest.mark.parametrize(
    "save",
    [
        pytest.param(lambda path: Trajectory(2).to_json_file(path), id="trajectory"),
        pytest.param(lambda path: Intrinsics(1.0, 1.0, 0.5, 0.5, 2, 2).save(path), id="intrinsics"),
    ],
)
def test_a_fifo_is_not_written_into(tmp_path, save):
    # Nobody reads the FIFO: writing into it would wait for ever.
    fifo = tmp_path / "pipe.json"
    os.mkfifo(fifo)
    with pytest.raises(kestro.KestroError, match="cannot open .*pipe.json: it is a FIFO, not a regular file"):
        save(fifo)
    assert stat.S_ISFIFO(fifo.stat().st_mode)
    # Through a link as well, and the link stays.
    link = tmp_path / "link.json"
    link.symlink_to(fifo)
    with pytest.raises(kestro.KestroError, match="it is a FIFO, not a regular file"):
        save(link)
    assert link.is_symlink() and stat.S_ISFIFO(fifo.stat().st_mode)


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
    with pytest.raises(
        kestro.KestroError,
        match=r"environment: joint 0 of the unnamed robot \(UniversalUR5e\) has a minimum position above its maximum",
    ):
        kestro.Environment(arm)


@pytest.mark.timeout(20)
@pytest.mark.parametrize("load", [kestro.MeshFile, kestro.Convex.load_from_file], ids=["mesh", "convex"])
def test_a_fifo_that_a_mesh_names_is_not_waited_for(tmp_path, load):
    # The material library is only looked at, not needed: the mesh loads without it.
    os.mkfifo(tmp_path / "pipe.mtl")
    mesh = tmp_path / "triangle.obj"
    mesh.write_text("mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    load(mesh)
    assert [piece.vertices for piece in kestro.Convex.load_from_file(mesh)] == [[[0, 0, 0], [1, 0, 0], [0, 1, 0]]]
