import copy
import gc
import json
import math
import os
import pathlib
import pickle
import subprocess
import sys
import weakref

import pytest

import hostile_meshes
import kestro
from kestro.exceptions import KestroError

F32_1_1 = 1.100000023841858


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

    def test_nan_makes_its_axis_of_the_bounding_box_nan(self):
        for vertices in ([[math.nan, 0, 0], [1, 2, 3]], [[1, 2, 3], [math.nan, 0, 0]]):
            convex = kestro.Convex(vertices, [])
            low, high = convex.bounding_box_minimum, convex.bounding_box_maximum
            assert math.isnan(low[0]) and math.isnan(high[0])
            assert (low[1:], high[1:]) == ([0.0, 0.0], [2.0, 3.0])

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
    process = subprocess.run([sys.executable, "-c", READ_MESH, str(path)], capture_output=True, timeout=120)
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
