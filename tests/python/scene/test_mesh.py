import copy
import gc
import json
import math
import os
import pathlib
import pickle
import struct
import subprocess
import sys
import weakref

import pytest

import hostile_meshes
import kestro
import polygon_meshes
from kestro.exceptions import KestroError

F32_1_1 = 1.100000023841858
# Only against a reader that never ends: a large file takes a minute on a busy machine.
SUBPROCESS_LIMIT = 600


class TestFileReference:
    def test_has_no_constructor(self):
        with pytest.raises(TypeError, match=r"^kestro\.FileReference: No constructor defined!$"):
            kestro.FileReference()

    @pytest.mark.parametrize("value", ["x.obj", b"x.obj", pathlib.Path("x.obj"), pathlib.PurePosixPath("x.obj")])
    def test_path_takes_path_likes_and_reads_a_new_pathlib_path(self, meshes, value):
        reference = kestro.MeshFile(meshes.stl).visual_reference
        reference.path = value
        first, second = reference.path, reference.path
        assert isinstance(first, pathlib.Path)
        assert first == pathlib.Path("x.obj")
        assert first is not second

    @pytest.mark.parametrize("value", [3, None, "a\0b", 1.5])
    def test_path_refuses_what_is_no_path(self, meshes, value):
        reference = kestro.MeshFile(meshes.stl).visual_reference
        with pytest.raises(TypeError):
            reference.path = value
        assert reference.path == meshes.stl

    def test_scale_is_an_optional_single_precision_float(self, meshes):
        reference = kestro.MeshFile(meshes.stl).collision_reference
        assert reference.scale is None
        reference.scale = 1.1
        assert reference.scale == F32_1_1
        reference.scale = 2
        assert reference.scale == 2.0
        with pytest.raises(TypeError):
            reference.scale = "2"
        assert reference.scale == 2.0
        reference.scale = None
        assert reference.scale is None


class TestMeshFile:
    def test_one_path_is_every_reference(self, meshes):
        mesh = kestro.MeshFile(meshes.stl, 0.5)
        for reference in (mesh.original_reference, mesh.visual_reference, mesh.collision_reference):
            assert isinstance(reference, kestro.FileReference)
            assert reference.path == meshes.stl
            assert reference.scale == 0.5
        assert mesh.inside_project is False

    def test_two_paths_take_the_second_overload(self, meshes):
        mesh = kestro.MeshFile(str(meshes.obj), os.fsencode(meshes.stl))
        assert mesh.visual_reference.path == meshes.obj
        assert mesh.collision_reference.path == meshes.stl
        assert mesh.collision_reference.scale is None

    def test_an_int_scale_takes_the_first_overload(self, meshes):
        mesh = kestro.MeshFile(meshes.stl, 2)
        assert mesh.collision_reference.path == meshes.stl
        assert mesh.collision_reference.scale == 2.0

    @pytest.mark.parametrize("args", [(), (None,), (3,), ("a\0b",), ("{stl}", "{stl}", "big")])
    def test_arguments_that_fit_no_overload(self, meshes, args):
        args = [a.format(stl=meshes.stl) if isinstance(a, str) else a for a in args]
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            kestro.MeshFile(*args)

    @pytest.mark.parametrize("which", ["missing", "garbage"])
    def test_unreadable_files_raise_naming_the_file(self, meshes, which):
        bad = getattr(meshes, which)
        for args in [(bad,), (bad, meshes.stl), (meshes.stl, bad)]:
            with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
                kestro.MeshFile(*args)
            assert str(bad) in str(raised.value)

    def test_references_are_views_that_keep_the_mesh_file_alive(self, meshes):
        mesh = kestro.MeshFile(meshes.stl)
        mesh.visual_reference.scale = 2.0
        assert mesh.visual_reference.scale == 2.0
        assert mesh.collision_reference.scale is None
        reference = mesh.collision_reference
        reference.path = meshes.obj
        assert mesh.collision_reference.path == meshes.obj

        alive = weakref.ref(mesh)
        del mesh
        gc.collect()
        assert alive() is not None
        assert reference.path == meshes.obj
        del reference
        gc.collect()
        assert alive() is None

    def test_references_are_read_only(self, meshes):
        mesh = kestro.MeshFile(meshes.stl)
        with pytest.raises(AttributeError):
            mesh.visual_reference = mesh.collision_reference

    def test_inside_project_is_a_switch(self, meshes):
        mesh = kestro.MeshFile(meshes.stl)
        mesh.inside_project = True
        assert mesh.inside_project is True
        with pytest.raises(TypeError):
            mesh.inside_project = "yes"
        assert mesh.inside_project is True


class TestConvex:
    def test_vertices_and_triangles_read_as_new_lists(self):
        convex = kestro.Convex([[0.1, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [[0, 2, 1], [0, 1, 3]])
        assert convex.vertices == [[0.10000000149011612, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
        assert convex.triangles == [[0, 2, 1], [0, 1, 3]]
        convex.vertices[0][0] = 5.0
        convex.triangles.append([1, 2, 3])
        assert convex.vertices[0][0] == 0.10000000149011612
        assert len(convex.triangles) == 2
        assert convex.bounding_box_minimum == [0.0, 0.0, 0.0]
        assert convex.bounding_box_maximum == [1.0, 1.0, 1.0]

    @pytest.mark.parametrize(
        "vertices, triangles",
        [
            ([[0, 0]], []),
            ([[0, 0, 0, 0]], []),
            ([[0, 0, 0]], [[0, 1, -1]]),
            ([[0, 0, 0]], [[0, 1.0, 0]]),
            ([[0, 0, 0]], [[0, 0]]),
            ("abc", []),
            ([["0", 0, 0]], []),
            (None, []),
        ],
    )
    def test_malformed_lists_fit_no_overload(self, vertices, triangles):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            kestro.Convex(vertices, triangles)

    @pytest.mark.parametrize("triangles", [[[0, 1, 3]], [[0, 1, 2], [2**64 - 1, 0, 0]]])
    def test_triangles_past_the_vertices_are_refused(self, triangles):
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.convex\]"):
            kestro.Convex([[0, 0, 0], [1, 0, 0], [0, 1, 0]], triangles)

    @pytest.mark.parametrize(
        "vertex, shown",
        [
            ([0, 10001, 0], "(0, 10001, 0), outside the range of coordinates, [-10000, 10000] m"),
            ([-1e30, 0, 0], "(-1e+30, 0, 0), outside the range"),
            ([0, -10000.001, 0.5], "(0, -10000.001, 0.5), outside the range"),  # -10000.0009765625 as a float
            ([0, 0, math.inf], "(0, 0, inf), not finite"),
            ([math.nan, 0, 0], "(nan, 0, 0), not finite"),
        ],
    )
    def test_vertices_outside_the_range_of_coordinates_are_refused(self, vertex, shown):
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.convex\]") as raised:
            kestro.Convex([[0, 0, 0], vertex, [0, 1, 0]], [[0, 1, 2]])
        assert f"vertex 1 is {shown}" in str(raised.value)
        edge = kestro.Convex([[-10000, 0, 10000], [0, 10000, 0]], [])
        assert edge.bounding_box_minimum == [-10000.0, 0.0, 0.0]

    def test_an_empty_convex_has_no_bounding_box(self):
        convex = kestro.Convex([], [])
        assert convex.vertices == [] and convex.triangles == []
        for corner in ("bounding_box_minimum", "bounding_box_maximum"):
            with pytest.raises(KestroError):
                getattr(convex, corner)

    def test_read_only_and_not_picklable(self):
        convex = kestro.Convex([[0, 0, 0]], [])
        for name in ("vertices", "triangles", "bounding_box_minimum"):
            with pytest.raises(AttributeError):
                setattr(convex, name, [])
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(convex)
        with pytest.raises(TypeError, match="cannot pickle"):
            copy.copy(convex)

    def test_load_gives_one_piece_per_mesh_in_file_order(self, meshes):
        pieces = kestro.Convex.load_from_file(meshes.obj)
        assert isinstance(pieces, list) and len(pieces) == 2
        assert all(isinstance(p, kestro.Convex) for p in pieces)
        assert [len(p.vertices) for p in pieces] == [4, 4]
        assert [len(p.triangles) for p in pieces] == [4, 4]
        assert pieces[0].bounding_box_minimum == [0.0, 0.0, 0.0]
        assert pieces[1].bounding_box_minimum == [2.0, 0.0, 0.0]
        assert pieces[1].bounding_box_maximum == [3.0, 1.0, 1.0]

    @pytest.mark.parametrize("scale, top", [(None, 1.0), (2, 2.0), (0.5, 0.5)])
    def test_load_applies_the_scale(self, meshes, scale, top):
        (piece,) = kestro.Convex.load_from_file(str(meshes.stl), scale)
        assert len(piece.vertices) == 4  # corners shared by faces are one vertex
        assert sorted(i for t in piece.triangles for i in t) == sorted([0, 1, 2, 3] * 3)
        assert piece.bounding_box_maximum == [top, top, top]

    @pytest.mark.parametrize("which", ["missing", "garbage", "root"])
    def test_load_of_an_unreadable_file_names_it(self, meshes, which):
        bad = getattr(meshes, which)
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
            kestro.Convex.load_from_file(bad)
        assert str(bad) in str(raised.value)

    @pytest.mark.parametrize("args", [(None,), (3,), ("x.obj", "2")])
    def test_load_refuses_what_is_no_path_or_scale(self, args):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            kestro.Convex.load_from_file(*args)


# Each file is read in an interpreter of its own: a stack overflow there fails one test instead
# of ending the run.
READ_MESH = r"""
import json, os, resource, sys
import kestro
# Bounded, so that a file that makes the reader allocate without end fails here alone. (The
# address sanitizer reserves terabytes of address space and cannot run under such a bound.)
if "libasan" not in os.environ.get("LD_PRELOAD", ""):
    resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
try:
    pieces = kestro.Convex.load_from_file(sys.argv[1])
    kestro.MeshFile(sys.argv[1])
    print(json.dumps(["ok", [p.vertices for p in pieces]]))
except kestro.KestroError as error:
    print(json.dumps(["KestroError", str(error)]))
"""


def read_in_subprocess(path):
    process = subprocess.run(
        [sys.executable, "-c", READ_MESH, str(path)], capture_output=True, timeout=SUBPROCESS_LIMIT
    )
    assert process.returncode == 0, (process.returncode, process.stderr.decode()[-2000:])
    return json.loads(process.stdout)


@pytest.mark.parametrize("case", hostile_meshes.HOSTILE)
def test_hostile_node_graphs_are_refused_naming_the_file(tmp_path, case):
    name, content, reason = hostile_meshes.HOSTILE[case]
    path = tmp_path / name
    (path.write_bytes if isinstance(content, bytes) else path.write_text)(content)
    kind, message = read_in_subprocess(path)
    assert kind == "KestroError", message
    assert "[kestro.exception.mesh]" in message and str(path) in message and reason in message


@pytest.mark.parametrize("name, depth", [("deep.dae", 10_000), ("chain.gltf", 100_000)])
def test_deep_node_graphs_load_with_every_transform(tmp_path, name, depth):
    path = tmp_path / name
    make = hostile_meshes.nested_collada if name.endswith(".dae") else hostile_meshes.chained_gltf
    path.write_text(make(depth))
    top = depth / 1024
    kind, pieces = read_in_subprocess(path)
    assert kind == "ok", pieces
    assert len(pieces) == 1
    # Each node moves by a power of two, so the sum of the moves is exact.
    assert sorted(pieces[0]) == [[top, 0, 0], [top, 1, 0], [top + 1, 0, 0]]


def test_nodes_placed_more_than_once_without_a_cycle_load(tmp_path):
    path = tmp_path / "placed.dae"
    path.write_text(hostile_meshes.doubling_collada(3))
    assert len(kestro.Convex.load_from_file(path)) == 8


# ---- Formats, sizes and numbers ----


def write(folder, name, content):
    path = folder / name
    (path.write_bytes if isinstance(content, bytes) else path.write_text)(content)
    return path


@pytest.mark.parametrize("case", hostile_meshes.HONEST)
def test_every_format_read_loads_its_tetrahedron(tmp_path, case):
    path = write(tmp_path, *hostile_meshes.HONEST[case])
    (piece,) = kestro.Convex.load_from_file(path)
    assert sorted(map(tuple, piece.vertices)) == sorted(hostile_meshes.TETRAHEDRON)
    assert len(piece.triangles) == 4
    assert kestro.MeshFile(path).collision_reference.path == path


@pytest.mark.parametrize(
    "name, content",
    [
        ("model.3ds", b"MM\x00\x00"),
        ("model.fbx", b"Kaydara FBX Binary  \x00"),
        ("model.xml", '<?xml version="1.0"?><amf unit="millimeter"><object id="0"/></amf>'),
        ("model", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),  # OBJ text, but nothing says so
        ("model.3mf", hostile_meshes.zipped("3D/3dmodel.model", "<model/>")),
    ],
)
def test_other_formats_are_refused_listing_those_read(tmp_path, name, content):
    path = write(tmp_path, name, content)
    with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
        kestro.MeshFile(path)
    message = str(raised.value)
    assert str(path) in message
    assert "STL, OBJ, PLY, OFF, COLLADA" in message or "no COLLADA document" in message


# Reads a file under a bound on the address space (the reading thread reserves a 1 GiB stack) and
# reports how long it took and how much the peak resident memory grew. (The peak of this process's
# own memory: ru_maxrss starts at the peak of the forked test process, which may be larger.)
READ_BOUNDED = r"""
import json, os, resource, sys, time
import kestro
def status(key):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(key + ":"))
if "libasan" not in os.environ.get("LD_PRELOAD", ""):
    size = status("VmSize") << 10
    resource.setrlimit(resource.RLIMIT_AS, (size + (2 << 30), size + (2 << 30)))
before = status("VmHWM")
start = time.monotonic()
try:
    kestro.MeshFile(sys.argv[1])
    outcome = ["ok", ""]
except kestro.KestroError as error:
    outcome = ["KestroError", str(error)]
seconds = time.monotonic() - start
print(json.dumps(outcome + [seconds, status("VmHWM") - before]))
"""


@pytest.mark.parametrize("case", hostile_meshes.LYING)
def test_files_declaring_more_than_they_hold_are_refused_at_once(tmp_path, case):
    name, content, reason = hostile_meshes.LYING[case]
    path = write(tmp_path, name, content)
    process = subprocess.run(
        [sys.executable, "-c", READ_BOUNDED, str(path)], capture_output=True, timeout=SUBPROCESS_LIMIT
    )
    assert process.returncode == 0, process.stderr.decode()[-2000:]
    kind, message, _, grown_kib = json.loads(process.stdout)  # the time is bench/mesh_refusal.py's goal
    assert kind == "KestroError", message
    assert "[kestro.exception.mesh]" in message and str(path) in message and reason in message
    assert grown_kib < 100 << 10


@pytest.mark.parametrize("case", hostile_meshes.OVERRUNS)
def test_files_that_would_make_the_importer_overrun_its_buffers_are_refused(tmp_path, case):
    name, content, reason = hostile_meshes.OVERRUNS[case]
    path = write(tmp_path, name, content)
    kind, message = read_in_subprocess(path)
    assert kind == "KestroError", message
    assert "[kestro.exception.mesh]" in message and str(path) in message and reason in message


@pytest.mark.parametrize("case", hostile_meshes.SPARSE)
def test_sparse_gltf_accessors_are_held_to_their_views(tmp_path, case):
    files, reason = hostile_meshes.SPARSE[case]
    paths = [write(tmp_path, name, content) for name, content in files.items()]
    kind, result = read_in_subprocess(paths[0])
    if reason is None:
        assert kind == "ok", result
        assert sorted(map(tuple, result[0])) == sorted(hostile_meshes.TETRAHEDRON)
    else:
        assert kind == "KestroError", result
        assert "[kestro.exception.mesh]" in result and str(paths[0]) in result and reason in result


@pytest.mark.parametrize("primitive", ["triangles", "polylist", "lines"])
@pytest.mark.parametrize(
    "word, reason",
    [(word, f"'{word}' in a <p>, which is no index") for word in hostile_meshes.NOT_INDICES]
    + [("4", "the index 4 in a <p> for its VERTEX input '#v', which has 4 elements"), ("3", None)],
)
def test_collada_indices_must_name_a_vertex(tmp_path, primitive, word, reason):
    path = write(tmp_path, "indices.dae", hostile_meshes.indexed_collada(primitive, word))
    kind, result = read_in_subprocess(path)
    if reason is None:
        assert kind == "ok", result
        # The lines are a piece of their own, of the same vertices and no triangles.
        assert result and all(sorted(map(tuple, piece)) == sorted(hostile_meshes.TETRAHEDRON) for piece in result)
    else:
        assert kind == "KestroError", result
        assert str(path) in result and f"its <{primitive}> has {reason}" in result


# Reads the file twice, then an honest one, in one interpreter: Assimp's failed assertion must
# leave a refusal behind, not a dead process or an importer that can no longer read.
READ_AFTER_REFUSALS = r"""
import json, sys
import kestro
outcomes = []
for read in (kestro.Convex.load_from_file, kestro.MeshFile):
    try:
        read(sys.argv[1])
        outcomes.append("read")
    except kestro.KestroError as error:
        outcomes.append(str(error))
outcomes.append(len(kestro.Convex.load_from_file(sys.argv[2])[0].vertices))
print(json.dumps(outcomes))
"""


@pytest.mark.parametrize("case", hostile_meshes.ASSERTING)
def test_files_that_fail_the_importers_assertions_are_refused(tmp_path, case):
    name, content, reason = hostile_meshes.ASSERTING[case]
    path = write(tmp_path, name, content)
    honest = write(tmp_path, "honest.dae", hostile_meshes.collada_tetrahedron())
    process = subprocess.run(
        [sys.executable, "-c", READ_AFTER_REFUSALS, str(path), str(honest)],
        capture_output=True,
        timeout=SUBPROCESS_LIMIT,
    )
    assert process.returncode == 0, (process.returncode, process.stderr.decode()[-2000:])
    *refusals, honest_vertices = json.loads(process.stdout)
    for message in refusals:
        assert "[kestro.exception.mesh]" in message and str(path) in message and reason in message
    assert honest_vertices == len(hostile_meshes.TETRAHEDRON)


BAD_VERTICES = [(0, 0, 0), (1, 0, 0), (0, "nan", 0), (0, 0, 1)]
INFINITE_VERTICES = [(0, 0, 0), (1, 0, 0), (0, math.inf, 0), (0, 0, 1)]
MINUS_INFINITE_VERTICES = [(0, 0, 0), (1, 0, 0), (0, "-inf", 0), (0, 0, 1)]
NAN_VERTICES = [(0, 0, 0), (1, 0, 0), (0, math.nan, 0), (0, 0, 1)]
TEN_TIMES = [(10 * x, 10 * y, 10 * z) for x, y, z in hostile_meshes.TETRAHEDRON]


@pytest.mark.parametrize(
    "name, content, shown",
    [
        ("nan.stl", hostile_meshes.ascii_stl(vertices=BAD_VERTICES), "(0, nan, 0)"),
        ("inf.stl", hostile_meshes.binary_stl(vertices=INFINITE_VERTICES), "(0, inf, 0)"),
        ("nan.obj", hostile_meshes.obj(vertices=BAD_VERTICES), "(0, nan, 0)"),
        ("nan.off", hostile_meshes.off(vertices=BAD_VERTICES), "(0, nan, 0)"),
        ("inf.ply", hostile_meshes.ply_ascii(vertices=MINUS_INFINITE_VERTICES), "(0, -inf, 0)"),
        ("inf.ply", hostile_meshes.ply_binary(vertices=INFINITE_VERTICES), "(0, inf, 0)"),
        ("nan.dae", hostile_meshes.collada_tetrahedron(vertices=BAD_VERTICES), "(0, nan, 0)"),
        ("nan.gltf", hostile_meshes.gltf_tetrahedron(vertices=NAN_VERTICES), "(0, nan, 0)"),
        # Finite in the file, past the largest float once its node scales it by 1e38.
        (
            "scaled.dae",
            hostile_meshes.collada_tetrahedron(vertices=TEN_TIMES, top='<node id="top"><scale>1e38 1e38 1e38</scale>'),
            "(0, inf, 0) placed and scaled",
        ),
    ],
)
def test_vertices_that_are_not_finite_are_refused_naming_the_vertex(tmp_path, name, content, shown):
    path = write(tmp_path, name, content)
    for read in (kestro.MeshFile, kestro.Convex.load_from_file):
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
            read(path)
        message = str(raised.value)
        assert str(path) in message and "vertex" in message and shown in message and "not finite" in message


@pytest.mark.parametrize(
    "scale, shown", [(0, "0"), (-1, "-1"), (math.nan, "nan"), (math.inf, "inf"), (1e300, "inf"), (1e-300, "0")]
)
def test_scales_that_are_not_finite_and_positive_are_refused(meshes, scale, shown):
    for read in (kestro.MeshFile, kestro.Convex.load_from_file):
        with pytest.raises(KestroError, match=f"'{meshes.stl}': its scale is {shown}, not positive and finite"):
            read(meshes.stl, scale)


def test_a_mesh_file_changed_into_a_bad_one_is_refused_when_collision_reads_it(tmp_path, meshes):
    mesh = kestro.MeshFile(meshes.stl)
    mesh.collision_reference.path = write(tmp_path, "nan.obj", hostile_meshes.obj(vertices=BAD_VERTICES))
    env = kestro.Environment(kestro.robots.CustomRobot([kestro.Revolute]))
    with pytest.raises(KestroError, match="nan.obj'.*not finite"):
        env.add_obstacle(mesh)
    mesh.collision_reference.path = meshes.stl
    mesh.collision_reference.scale = -2.0
    with pytest.raises(KestroError, match="its scale is -2"):
        env.add_obstacle(mesh)


URDF = """<robot name="one">
  <link name="base_link"/>
  <joint name="joint_1" type="revolute">
    <parent link="base_link"/><child link="flange"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" effort="1" velocity="1"/>
  </joint>
  <link name="flange">
    <collision><geometry><mesh filename="{mesh}" scale="{scale} {scale} {scale}"/></geometry></collision>
  </link>
</robot>"""


@pytest.mark.parametrize(
    "mesh, scale, fault",
    [
        ("tetra.stl", "1e300", "its scale is inf"),  # finite for URDF, infinite as the mesh's 32-bit scale
        ("tetra.stl", "1e-300", "its scale is 0"),
        ("nan.obj", "1", "not finite"),
        ("faces.ply", "1", "500000000"),
        ("tetra.stl", "20000", "at its scale of 20000, outside the range of coordinates"),
        ("sparse.glb", "1", "replaces 4294967296 of its 4 elements"),
    ],
)
def test_urdf_meshes_are_read_with_the_same_checks(tmp_path, mesh, scale, fault):
    write(tmp_path, "tetra.stl", hostile_meshes.binary_stl())
    write(tmp_path, "nan.obj", hostile_meshes.obj(vertices=BAD_VERTICES))
    write(tmp_path, "faces.ply", hostile_meshes.PLY_FACES)
    far = hostile_meshes.sparse(2**32, indices=(1, hostile_meshes.FAR, 5123))
    (sparse,) = hostile_meshes.gltf_containers(far)[".glb"].values()
    write(tmp_path, "sparse.glb", sparse)
    urdf = write(tmp_path, "one.urdf", URDF.format(mesh=mesh, scale=scale))
    with pytest.raises(KestroError, match=f"link 'flange'.*{mesh}.*{fault}"):
        kestro.robots.CustomRobot.load_from_urdf_file(urdf)


# ---- Vertices beyond the range of coordinates ----

FAR_VERTICES = [(0, 0, 0), (1, 0, 0), (0, 20000, 0), (0, 0, 1)]


@pytest.mark.parametrize(
    "name, content",
    [
        pytest.param("far.stl", hostile_meshes.binary_stl(vertices=FAR_VERTICES), id="binary stl"),
        pytest.param("far.stl", hostile_meshes.ascii_stl(vertices=FAR_VERTICES), id="text stl"),
        pytest.param("far.obj", hostile_meshes.obj(vertices=FAR_VERTICES), id="obj"),
        pytest.param("far.off", hostile_meshes.off(vertices=FAR_VERTICES), id="off"),
        pytest.param("far.ply", hostile_meshes.ply_ascii(vertices=FAR_VERTICES), id="text ply"),
        pytest.param("far.ply", hostile_meshes.ply_binary(vertices=FAR_VERTICES), id="binary ply"),
        pytest.param("far.dae", hostile_meshes.collada_tetrahedron(vertices=FAR_VERTICES), id="dae"),
        pytest.param("far.gltf", hostile_meshes.gltf_tetrahedron(vertices=FAR_VERTICES), id="gltf"),
    ],
)
def test_vertices_beyond_the_range_of_coordinates_are_refused_naming_the_value(tmp_path, name, content):
    path = write(tmp_path, name, content)
    for read in (kestro.MeshFile, kestro.Convex.load_from_file):
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
            read(path)
        message = str(raised.value)
        assert str(path) in message
        assert "is (0, 20000, 0), outside the range of coordinates, [-10000, 10000] m" in message


# The tetrahedron ten times its size, loaded where a scale or a node's transform takes it.
@pytest.mark.parametrize(
    "name, content, scale, shown",
    [
        pytest.param("ten.stl", hostile_meshes.binary_stl(vertices=TEN_TIMES), 1000, None, id="scaled to the edge"),
        pytest.param(
            "ten.stl",
            hostile_meshes.binary_stl(vertices=TEN_TIMES),
            1000.1,
            "in the file, (0, 10001, 0) at its scale of 1000.1",
            id="scaled past the edge",
        ),
        pytest.param(
            "ten.obj",
            hostile_meshes.obj(vertices=TEN_TIMES),
            2000,
            "in the file, (0, 20000, 0) at its scale of 2000",
            id="scaled obj",
        ),
        pytest.param(
            "ten.dae",
            hostile_meshes.collada_tetrahedron(vertices=TEN_TIMES, top='<node id="top"><scale>2000 1 1</scale>'),
            None,
            "(10, 0, 0) in the file but (20000, 0, 0) placed and scaled, outside the range",
            id="node scale",
        ),
        pytest.param(
            "ten.dae",
            hostile_meshes.collada_tetrahedron(vertices=TEN_TIMES, top='<node id="top"><translate>0 -10000 0</translate>'),
            None,
            None,
            id="node moving it to the edge",
        ),
    ],
)
def test_a_scale_or_a_transform_may_take_vertices_beyond_the_range(tmp_path, name, content, scale, shown):
    path = write(tmp_path, name, content)
    if shown is None:
        (piece,) = kestro.Convex.load_from_file(path, scale)
        assert max(abs(c) for v in piece.vertices for c in v) == pytest.approx(10000, rel=1e-6)
        return
    for read in (kestro.MeshFile, kestro.Convex.load_from_file):
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
            read(path, scale)
        assert shown in str(raised.value) and str(path) in str(raised.value)


# ---- Faces of many corners ----

SHAPES = {"convex": polygon_meshes.regular(1000), "star": polygon_meshes.star(500), "comb": polygon_meshes.comb(250)}


def turn(a, b, c):
    """Twice the area of the triangle abc seen from +z: positive where it turns left."""
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("suffix", polygon_meshes.FORMATS)
def test_a_face_of_many_corners_becomes_triangles_that_cover_it_once(tmp_path, suffix, shape):
    corners = SHAPES[shape]
    path = write(tmp_path, f"face.{suffix}", polygon_meshes.FORMATS[suffix](corners))
    (piece,) = kestro.Convex.load_from_file(path)
    vertices = piece.vertices
    assert [c for v in vertices for c in v] == pytest.approx([c for v in corners for c in v], abs=1e-6)
    assert len(piece.triangles) == len(corners) - 2
    # All turn the way the outline does, so adding up to its area they cover it exactly once.
    turns = [turn(*(vertices[i] for i in t)) for t in piece.triangles]
    assert min(turns) > -1e-12
    assert sum(turns) / 2 == pytest.approx(polygon_meshes.area(vertices), rel=1e-9)


def probe_environment(mesh, radius):
    """An environment of the mesh and a robot that is a sphere, and where that sphere collides."""
    probe = kestro.robots.CustomRobot([kestro.Revolute])
    probe.end_effector = kestro.Obstacle(kestro.Sphere(radius))
    environment = kestro.Environment(probe)
    environment.add_obstacle(mesh)

    def collides(x, y):
        probe.base = kestro.Frame.from_translation(x, y, 0.0)
        environment.update_robot()
        return environment.check_collision([0.0])

    return collides


def write_cube_stl(path, x, side=0.2):
    """A binary STL of a cube centred at (x, 0, 0)."""
    h = side / 2
    corners = [(x + (h if i & 1 else -h), h if i & 2 else -h, h if i & 4 else -h) for i in range(8)]
    faces = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4)]
    faces += [(2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]
    body = b"".join(struct.pack("<12fH", 0, 0, 0, *corners[a], *corners[b], *corners[c], 0) for a, b, c in faces)
    path.write_bytes(b"cube".ljust(80, b" ") + len(faces).to_bytes(4, "little") + body)


def test_a_mesh_file_holds_the_geometry_it_read_when_it_was_made(tmp_path):
    path = tmp_path / "fixture.stl"
    write_cube_stl(path, 0.0)
    probe = kestro.robots.CustomRobot([kestro.Revolute])
    probe.end_effector = kestro.Obstacle(kestro.Sphere(0.05))
    environment = kestro.Environment(probe)

    def near(x):
        """Whether the probe touches a cube face at x (the faces at x - 0.1 and x + 0.1)."""
        probe.base = kestro.Frame.from_translation(x + 0.1, 0.0, 0.0)
        environment.update_robot()
        return environment.check_collision([0.0])

    first = kestro.MeshFile(path)
    environment.add_obstacle("first", first)
    assert near(0.0) and not near(2.0)
    environment.remove_obstacle("first")

    write_cube_stl(path, 2.0)  # the same name, 2 m away
    second = kestro.MeshFile(path)
    environment.add_obstacle("second", second)
    assert near(2.0) and not near(0.0)
    environment.update_fixed_obstacles()
    assert near(2.0) and not near(0.0)

    # Made before the rewrite, the first still holds the cube it read, and nothing reads the file
    # again: not adding it, not refreshing, not a copy of its obstacle.
    path.unlink()
    environment.remove_obstacle("second")
    obstacle = environment.add_obstacle("first again", first)
    assert near(0.0) and not near(2.0)
    environment.update_fixed_obstacles()
    assert near(0.0) and not near(2.0)
    environment.remove_obstacle(obstacle)
    environment.add_obstacle(obstacle.with_name("copy"))
    assert near(0.0) and not near(2.0)
    environment.add_obstacle("both", second)
    assert near(0.0) and near(2.0)


@pytest.mark.parametrize("suffix", polygon_meshes.FORMATS)
def test_a_comb_face_collides_on_its_teeth_and_not_in_its_notches(tmp_path, suffix):
    width = 0.02
    path = write(tmp_path, f"comb.{suffix}", polygon_meshes.FORMATS[suffix](polygon_meshes.comb(100, width)))
    collides = probe_environment(kestro.MeshFile(path), width / 4)
    assert all(collides((2 * k + 1) * width, 3 * width) for k in (0, 50, 99))  # in a tooth
    assert all(collides((2 * k + 2) * width, 0.5 * width) for k in (0, 50, 98))  # in the bar below a notch
    assert not any(collides((2 * k + 2) * width, 3 * width) for k in (0, 50, 98))  # in a notch


# ---- Faces whose outline touches or crosses itself ----


def triangle_areas(piece):
    """The area of each triangle of a piece, and the normal of each (not of unit length)."""
    vertices = piece.vertices
    normals = []
    for t in piece.triangles:
        a, b, c = (vertices[i] for i in t)
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        normals.append((u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]))
    return [math.sqrt(sum(c * c for c in n)) / 2 for n in normals], normals


@pytest.mark.parametrize("top", [True, False], ids=["bow-tie on top", "bow-tie on a side"])
def test_a_cube_with_a_bow_tie_face_loads_covering_the_two_triangles_it_winds_round(tmp_path, top):
    path = write(tmp_path, "cube.obj", polygon_meshes.cube_with_bow_tie(top))
    (piece,) = kestro.Convex.load_from_file(path)
    # Five squares and two triangles of a quarter each, meeting where the bow-tie crosses itself.
    areas, _ = triangle_areas(piece)
    assert sum(areas) == pytest.approx(5.5, rel=1e-6)
    crossing = [0.5, 0.5, 0.0] if top else [1.0, 0.5, -0.5]
    assert crossing in piece.vertices
    assert len(piece.vertices) == 9
    if top:  # the lobes collide; the two triangles between them, which it does not wind round, do not
        collides = probe_environment(kestro.MeshFile(path), 0.05)
        assert collides(0.8, 0.5) and collides(0.2, 0.5)
        assert not collides(0.5, 0.15) and not collides(0.5, 0.85)


@pytest.mark.parametrize("suffix", polygon_meshes.FORMATS)
def test_a_pentagram_face_covers_its_star_and_the_pentagon_in_its_middle_once(tmp_path, suffix):
    corners = polygon_meshes.pentagram()
    path = write(tmp_path, f"pentagram.{suffix}", polygon_meshes.FORMATS[suffix](corners))
    (piece,) = kestro.Convex.load_from_file(path)
    areas, normals = triangle_areas(piece)
    assert sum(areas) == pytest.approx(polygon_meshes.pentagram_area(), rel=1e-6)
    assert all(n[2] >= 0 for n in normals)  # all turn the outline's way
    assert len(piece.vertices) == 10  # its points and the five crossings
    collides = probe_environment(kestro.MeshFile(path), 0.02)
    assert collides(0.0, 0.0) and collides(0.0, 0.8)  # the middle and a point
    assert not collides(0.0, -0.8)  # between two points


def star_polygon(n, step):
    """Corners on the unit circle, each joined to the one `step` further on."""
    return [(math.cos(2 * math.pi * step * k / n), math.sin(2 * math.pi * step * k / n), 0.0) for k in range(n)]


def test_a_star_of_long_edges_all_crossing_each_other_loads_up_to_a_bound_then_is_refused_naming_it(tmp_path):
    path = write(tmp_path, "star101.obj", polygon_meshes.obj(star_polygon(101, 50)))
    (piece,) = kestro.Convex.load_from_file(path)
    # Its corners, and a crossing of each edge with each but its neighbours.
    assert len(piece.vertices) == 101 + 101 * 98 // 2
    path = write(tmp_path, "star151.obj", polygon_meshes.obj(star_polygon(151, 75)))
    with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
        kestro.MeshFile(path)
    message = str(raised.value)
    assert str(path) in message
    assert ("face 0 of its mesh 0 has 151 corners; laid flat on the plane that fits it best, its outline crosses "
            "itself, and finding where would take more than 4203968 steps") in message  # 2^22 + 64 x 151


def test_a_sliver_crossing_itself_by_a_picometre_loads_covering_its_area(tmp_path):
    path = write(tmp_path, "sliver.obj", polygon_meshes.obj(polygon_meshes.SLIVER))
    kestro.MeshFile(path)
    (piece,) = kestro.Convex.load_from_file(path)
    areas, _ = triangle_areas(piece)
    assert sum(areas) == pytest.approx(polygon_meshes.area(polygon_meshes.SLIVER), rel=1e-6)


def test_faces_doubling_back_along_an_edge_within_rounding_all_load_covering_their_polygon(tmp_path):
    faces = polygon_meshes.doubling_back(340)
    crossing = 0
    for k, (corners, polygon_area) in enumerate(faces):
        path = write(tmp_path, f"face{k}.obj", polygon_meshes.obj(corners))
        kestro.MeshFile(path)
        (piece,) = kestro.Convex.load_from_file(path)
        areas, normals = triangle_areas(piece)
        assert sum(areas) == pytest.approx(polygon_area, rel=1e-4), k
        # No triangle turns against the face beyond rounding (slivers along the doubled edge,
        # their corners off the plane by a rounding step, may tip over by as much).
        largest = max(normals, key=lambda n: sum(c * c for c in n))
        size = math.sqrt(sum(c * c for c in largest))
        assert all(sum(a * b for a, b in zip(n, largest)) / size >= -1e-5 * polygon_area for n in normals), k
        crossing += len(piece.vertices) > len(corners)
    assert crossing > 50  # many of them do cross themselves once rounded


# ---- OFF, read by the module itself ----

OFF_TETRAHEDRON = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
OFF_FACES = "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n"


@pytest.mark.parametrize(
    "content",
    [
        # comments, an edge count, no keyword, colours, normals, homogeneous and n-dimensional
        # coordinates, and a face that is a line
        "# a comment\nOFF\n\n4 4 6 # edges too\n" + OFF_TETRAHEDRON + OFF_FACES,
        "4 4 0\n" + OFF_TETRAHEDRON + OFF_FACES,  # no keyword
        "COFF\n4 4 0\n" + OFF_TETRAHEDRON.replace("\n", " 0.5 0.5 0.5 1\n") + OFF_FACES.replace("\n", " 255 0 0\n"),
        "NOFF\n4 4 0\n" + OFF_TETRAHEDRON.replace("\n", " 0 0 1\n") + OFF_FACES,
        "4OFF\n4 4 0\n0 0 0 2\n2 0 0 2\n0 4 0 4\n0 0 0.5 0.5\n" + OFF_FACES,
        "nOFF\n3\n4 4 0\n" + OFF_TETRAHEDRON + OFF_FACES,
        "OFF\n5 5 0\n" + OFF_TETRAHEDRON + "7 7 7\n" + OFF_FACES + "2 0 1\n",  # a line and a vertex on it only
        # a UTF-8 byte order mark, and the vertex count written against the keyword
        "\ufeffOFF\n4 4 0\n" + OFF_TETRAHEDRON + OFF_FACES,
        "\ufeff# a comment\n4 4 0\n" + OFF_TETRAHEDRON + OFF_FACES,
        "OFF4 4 0\n" + OFF_TETRAHEDRON + OFF_FACES,
        "\ufeffCOFF4 4 0\n" + OFF_TETRAHEDRON.replace("\n", " 0.5 0.5 0.5 1\n") + OFF_FACES,
        "nOFF3 4 4 0\n" + OFF_TETRAHEDRON + OFF_FACES,
    ],
    ids=["comments", "no keyword", "COFF", "NOFF", "4OFF", "nOFF", "line face", "BOM", "BOM, no keyword",
         "count against the keyword", "BOM, COFF against its count", "dimension against nOFF"],
)
def test_off_files_in_each_form_give_their_tetrahedron(tmp_path, content):
    path = write(tmp_path, "tetrahedron.off", content)
    (piece,) = kestro.Convex.load_from_file(path)
    assert sorted(map(tuple, piece.vertices)) == sorted(hostile_meshes.TETRAHEDRON)
    assert len(piece.triangles) == 4


@pytest.mark.parametrize(
    "content, reason",
    [
        ("OFF\n4 1 0\n" + OFF_TETRAHEDRON + "3 0 1 7\n", "its face 0 has '7' where the number of one of its 4 vertices"),
        ("OFF\n4 2 0\n" + OFF_TETRAHEDRON + "3 0 1 2\n4 0 1 2\n", "its face 1 declares 4 corners, but its line holds 3"),
        ("OFF\n4 1 0\n0 0 0\n1 0 0\n0 1\n0 0 1\n3 0 1 2\n", "its vertex 2 holds 2 numbers, not the 3"),
        ("OFF\n4 1 0\n0 0 0\n1 0 0\n0 x 0\n0 0 1\n3 0 1 2\n", "its vertex 2 holds 'x' where a number belongs"),
        ("nOFF\n4\n4 1 0\n" + OFF_TETRAHEDRON.replace("\n", " 0\n") + "3 0 1 2\n", "gives '4' coordinates per vertex"),
        ("OFF BINARY\n" + OFF_TETRAHEDRON, "'BINARY' where a count"),
    ],
    ids=["missing vertex", "short face", "short vertex", "no number", "4 dimensions", "binary"],
)
def test_off_files_that_do_not_fit_their_form_are_refused_naming_the_line(tmp_path, content, reason):
    path = write(tmp_path, "bad.off", content)
    with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
        kestro.MeshFile(path)
    assert str(path) in str(raised.value) and reason in str(raised.value)


@pytest.mark.parametrize("case", hostile_meshes.NO_TRIANGLE)
def test_a_file_of_no_triangle_is_refused_naming_it(tmp_path, case):
    path = write(tmp_path, *hostile_meshes.NO_TRIANGLE[case])
    for load in (kestro.MeshFile, kestro.Convex.load_from_file):
        with pytest.raises(KestroError, match=r"\[kestro\.exception\.mesh\]") as raised:
            load(path)
        assert f"'{path}': it holds no triangle: no face of three corners or more" in str(raised.value)


@pytest.mark.parametrize("case", hostile_meshes.ACCESSOR_TYPES)
def test_gltf_accessors_load_only_as_the_importer_reads_them(tmp_path, case):
    edit, reason = hostile_meshes.ACCESSOR_TYPES[case]
    path = write(tmp_path, "typed.gltf", hostile_meshes.gltf_tetrahedron(edit=edit))
    kind, result = read_in_subprocess(path)
    if reason is None:
        assert kind == "ok", result
        assert sorted(map(tuple, result[0])) == sorted(hostile_meshes.TETRAHEDRON)
    else:
        assert kind == "KestroError", result
        assert "[kestro.exception.mesh]" in result and str(path) in result and reason in result


# One line of some 4 million words (8 MiB) that the reader skips or refuses: colour fields, numbers
# past a vertex's coordinates or a face's properties, a comment.
LONG = " 0" * (4 << 20)


@pytest.mark.parametrize(
    "name, content, reason",
    [
        ("colour.off", "OFF\n4 4 0\n" + OFF_TETRAHEDRON + "3 0 2 1" + LONG + "\n" + OFF_FACES[8:], None),
        ("normal.off", "OFF\n4 4 0\n0 0 0" + LONG + "\n" + OFF_TETRAHEDRON[6:] + OFF_FACES, None),
        ("comment.ply", hostile_meshes.ply_ascii().replace("comment a", "comment" + LONG), None),
        (
            "extra.ply",
            hostile_meshes.ply_ascii(face_lines=["3 0 2 1" + LONG, "3 0 1 3", "3 0 3 2", "3 1 2 3"]),
            "instance 0 of its element 'face' holds more numbers than its properties",
        ),
        ("vcount.dae", hostile_meshes.collada_tetrahedron(primitive=hostile_meshes.polylist(
            f'{hostile_meshes.VERTEX_INPUT}<vcount>3 3 3 3{LONG}</vcount><p>{hostile_meshes.TETRAHEDRON_INDICES}</p>'
        )), None),
    ],
    ids=["OFF colour", "OFF normal", "PLY comment", "PLY extra numbers", "COLLADA vcount"],
)
def test_a_long_line_costs_a_few_times_its_length(tmp_path, name, content, reason):
    path = write(tmp_path, name, content)
    process = subprocess.run(
        [sys.executable, "-c", READ_BOUNDED, str(path)], capture_output=True, timeout=SUBPROCESS_LIMIT
    )
    assert process.returncode == 0, process.stderr.decode()[-2000:]
    kind, message, _, grown_kib = json.loads(process.stdout)
    if reason is None:
        assert kind == "ok", message
    else:
        assert kind == "KestroError" and str(path) in message and reason in message, message
    # The file is held once; splitting the line into words took some 12 times its length. (The
    # sanitizer's quarantine keeps freed memory, so its peaks say nothing of this.)
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert grown_kib << 10 < 3 * len(content) + (16 << 20)


READ_SHORT_OF_MEMORY = r"""
import resource, sys
import kestro
with open("/proc/self/status") as lines:
    size = next(int(line.split()[1]) for line in lines if line.startswith("VmSize:")) << 10
resource.setrlimit(resource.RLIMIT_AS, (size + (300 << 20), size + (300 << 20)))
try:
    kestro.MeshFile(sys.argv[1])
    print("loaded")
except kestro.KestroError as error:
    print(str(error))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer cannot run under RLIMIT_AS")
def test_a_file_that_needs_more_memory_than_allowed_is_refused_naming_it(tmp_path):
    # 1,300,000 triangles that share no corner (65 MB): some 4 times that while read, past the
    # 300 MiB the process may still take (the reading thread's stack takes some of it).
    path = tmp_path / "large.stl"
    with open(path, "wb") as out:
        out.write(b"large".ljust(80, b" ") + (1_300_000).to_bytes(4, "little"))
        for row in range(1300):
            out.write(b"".join(
                struct.pack("<12fH", 0, 0, 1, x * 1e-3, row * 1e-3, 0, x * 1e-3 + 5e-4, row * 1e-3, 0,
                            x * 1e-3, row * 1e-3 + 5e-4, 0, 0)
                for x in range(1000)
            ))
    process = subprocess.run(
        [sys.executable, "-c", READ_SHORT_OF_MEMORY, str(path)], capture_output=True, timeout=SUBPROCESS_LIMIT
    )
    assert process.returncode == 0, process.stderr.decode()[-2000:]
    assert f"'{path}': there is not memory enough to read it (std::bad_alloc)" in process.stdout.decode()
