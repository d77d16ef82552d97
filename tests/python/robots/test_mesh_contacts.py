"""A contact on one triangle of a mesh is found whatever else the mesh holds: a small triangle
poking into a link is in collision however far away another triangle of the same mesh lies within
the extent of a scene, on the obstacle's side and on the robot's."""

import math
import random
import struct

import pytest

from kestro import Box, Cylinder, Environment, Frame, MeshFile, Sphere
from kestro.robots import CustomRobot

CENTRE = (0.0, 0.0, 0.5)  # where the link's piece is, in the world at the zero position
SIZE = 0.2  # the piece's side or diameter


def write_stl(path, triangles):
    with open(path, "wb") as out:
        out.write(b"\0" * 80 + struct.pack("<I", len(triangles)))
        for triangle in triangles:
            out.write(struct.pack("<3f", 0.0, 0.0, 0.0))
            for corner in triangle:
                out.write(struct.pack("<3f", *corner))
            out.write(b"\0\0")


def box_mesh(centre, side):
    """A closed box of 12 triangles."""
    h = side / 2
    corners = [tuple(c + s * h for c, s in zip(centre, (x, y, z))) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    faces = [(0, 1, 3), (0, 3, 2), (4, 6, 7), (4, 7, 5), (0, 4, 5), (0, 5, 1)]
    faces += [(2, 3, 7), (2, 7, 6), (0, 2, 6), (0, 6, 4), (1, 5, 7), (1, 7, 3)]
    return [tuple(corners[i] for i in face) for face in faces]


def robot_with(tmp_path, geometry):
    path = tmp_path / "robot.urdf"
    path.write_text(
        "<robot name='probe'><link name='base_link'/>"
        "<joint name='turn' type='revolute'><parent link='base_link'/><child link='link'/>"
        "<axis xyz='0 0 1'/><limit lower='-3' upper='3' effort='1' velocity='1'/></joint>"
        f"<link name='link'><collision><origin xyz='{' '.join(map(str, CENTRE))}'/>"
        f"<geometry>{geometry}</geometry></collision></link>"
        "<joint name='tip' type='fixed'><parent link='link'/><child link='flange'/></joint><link name='flange'/></robot>"
    )
    return CustomRobot.load_from_urdf_file(path)


def unit(rng):
    while True:
        v = [rng.gauss(0.0, 1.0) for _ in range(3)]
        n = math.sqrt(sum(c * c for c in v))
        if n > 0.1:
            return [c / n for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def surface_point(rng, shape):
    """A point of the piece's surface and the outward normal there, in the piece's frame."""
    h = SIZE / 2
    if shape == "sphere":
        n = unit(rng)
        return [h * c for c in n], n
    if shape == "cylinder":  # its side
        angle = rng.uniform(0, 2 * math.pi)
        n = [math.cos(angle), math.sin(angle), 0.0]
        return [h * n[0], h * n[1], rng.uniform(-0.8 * h, 0.8 * h)], n
    axis, sign = rng.randrange(3), rng.choice((-1.0, 1.0))  # a face of a box
    p = [rng.uniform(-0.8 * h, 0.8 * h) for _ in range(3)]
    p[axis] = sign * h
    n = [0.0, 0.0, 0.0]
    n[axis] = sign
    return p, n


def near_triangle(rng, shape, depth):
    """In the piece's frame, one corner `depth` inside it (outside for a negative depth), the others
    2-10 mm out."""
    p, n = surface_point(rng, shape)
    t1 = cross(n, unit(rng))
    length = math.sqrt(sum(c * c for c in t1))
    t1 = [c / length for c in t1]
    t2 = cross(n, t1)
    corners = [[p[i] - depth * n[i] for i in range(3)]]
    for _ in range(2):
        out, a, b = rng.uniform(0.002, 0.01), rng.uniform(-0.01, 0.01), rng.uniform(-0.01, 0.01)
        corners.append([p[i] + out * n[i] + a * t1[i] + b * t2[i] for i in range(3)])
    if depth < 0:  # clear of the piece: the other corners at least as far out as the first
        corners[1:] = [[c + (-depth - 0.002) * n[i] for i, c in enumerate(corner)] for corner in corners[1:]]
    return [tuple(c) for c in corners]


def far_triangle(rng, distance):
    """A 0.5 m triangle `distance` from the origin, every coordinate within the range."""
    d = unit(rng)
    p = [distance * c for c in d]
    q = [0.9999 * c for c in p]
    return [tuple(p), tuple(q), (q[0] + 0.5 * d[1], q[1] - 0.5 * d[0], q[2])]


PIECES = {
    "box": (f"<box size='{SIZE} {SIZE} {SIZE}'/>", Box(SIZE, SIZE, SIZE)),
    "sphere": (f"<sphere radius='{SIZE / 2}'/>", Sphere(SIZE / 2)),
    "cylinder": (f"<cylinder radius='{SIZE / 2}' length='{SIZE}'/>", Cylinder(SIZE / 2, SIZE)),
    "mesh": (None, None),  # a closed box mesh: mesh against mesh
}
CASES = [(depth, far) for depth in (1e-3, 1e-5, -1e-3) for far in (1e3, 9e3, 9999.0)]


@pytest.mark.parametrize("shape", list(PIECES))
@pytest.mark.parametrize("mesh_side", ["obstacle", "link"])
def test_a_far_triangle_hides_no_contact(tmp_path, shape, mesh_side):
    rng = random.Random(f"{shape} {mesh_side}")
    xml, primitive = PIECES[shape]
    piece = tmp_path / "piece.stl"
    if shape == "mesh":
        write_stl(piece, box_mesh((0.0, 0.0, 0.0), SIZE))
        xml, primitive = f"<mesh filename='{piece}'/>", MeshFile(piece)
    fixed = robot_with(tmp_path, xml) if mesh_side == "obstacle" else None
    wrong = []
    for k in range(4 * len(CASES)):
        depth, far = CASES[k % len(CASES)]
        path = tmp_path / f"probe{k}.stl"
        # A mesh box has flat faces: its contacts are a box's.
        write_stl(path, [near_triangle(rng, "box" if shape == "mesh" else shape, depth), far_triangle(rng, far)])
        # Both meshes are written in the piece's frame and placed where the piece is.
        if mesh_side == "obstacle":
            env = Environment(fixed)
            env.add_obstacle(MeshFile(path), Frame(*CENTRE))
        else:
            env = Environment(robot_with(tmp_path, f"<mesh filename='{path}'/>"))
            env.add_obstacle(primitive, Frame(*CENTRE))
        if env.check_collision([0.0]) is not (depth > 0):
            wrong.append((depth, far))
    assert wrong == []
