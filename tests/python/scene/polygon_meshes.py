"""Mesh files whose faces have many corners, in every format that keeps polygons, and the
outlines they are made of (lists of (x, y, z) corners in the plane z = 0, counterclockwise)."""

import math
import random
import struct


def regular(corners, radius=1.0):
    return [(radius * math.cos(2 * math.pi * k / corners), radius * math.sin(2 * math.pi * k / corners), 0.0)
            for k in range(corners)]


def star(points, radius=1.0, inner=0.5):
    """`points` spikes: 2 x `points` corners, every other one on the inner circle."""
    return [
        ((radius if k % 2 == 0 else radius * inner) * math.cos(math.pi * k / points),
         (radius if k % 2 == 0 else radius * inner) * math.sin(math.pi * k / points), 0.0)
        for k in range(2 * points)
    ]


def comb(teeth, width=1.0):
    """A bar `width` high along x with `teeth` teeth on it, each `width` wide and 4 x `width` tall,
    2 x `width` apart: 4 x `teeth` + 2 corners. The notches lie between x = (2k + 1.5) and
    (2k + 2.5) times `width`."""
    corners = [(0.0, 0.0, 0.0), (2.0 * teeth * width, 0.0, 0.0)]
    for k in reversed(range(teeth)):
        for x, y in ((1.5, 1.0), (1.5, 5.0), (0.5, 5.0), (0.5, 1.0)):
            corners.append(((2 * k + x) * width, y * width, 0.0))
    return corners


def area(corners):
    return sum(a[0] * b[1] - a[1] * b[0] for a, b in zip(corners, corners[1:] + corners[:1])) / 2


def _numbers(values):
    return " ".join(f"{v:.9g}" for v in values)


def _layers(corners, faces):
    """The outline `faces` times, the k-th raised to z = k."""
    return [[(x, y, z + k) for x, y, z in corners] for k in range(faces)]


def obj(corners, faces=1):
    layers = _layers(corners, faces)
    n = len(corners)
    return "".join(f"v {_numbers(c)}\n" for layer in layers for c in layer) + "".join(
        "f " + " ".join(str(k * n + i + 1) for i in range(n)) + "\n" for k in range(faces)
    )


def off(corners):
    n = len(corners)
    return f"OFF\n{n} 1 0\n" + "".join(f"{_numbers(c)}\n" for c in corners) + f"{n} " + " ".join(map(str, range(n))) + "\n"


def _ply_header(encoding, n):
    return (f"ply\nformat {encoding} 1.0\nelement vertex {n}\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list int int vertex_indices\nend_header\n")


def ply(corners):
    n = len(corners)
    return _ply_header("ascii", n) + "".join(f"{_numbers(c)}\n" for c in corners) + f"{n} " + " ".join(
        map(str, range(n))) + "\n"


def binary_ply(corners):
    n = len(corners)
    body = b"".join(struct.pack("<3f", *c) for c in corners) + struct.pack(f"<{n + 1}i", n, *range(n))
    return _ply_header("binary_little_endian", n).encode() + body


def collada(corners):
    """One <polylist> of one polygon."""
    n = len(corners)
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><unit meter="1"/><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="{3 * n}">{_numbers(v for c in corners for v in c)}</float_array>
<technique_common><accessor source="#pa" count="{n}" stride="3">
<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
</accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<polylist count="1"><input semantic="VERTEX" source="#v" offset="0"/><vcount>{n}</vcount>
<p>{" ".join(map(str, range(n)))}</p></polylist>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="scene"><node id="top"><instance_geometry url="#g"/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>"""


# file suffix: writer of one face
FORMATS = {"obj": obj, "off": off, "ply": ply, "binary.ply": binary_ply, "dae": collada}


# ---- Outlines that cross or touch themselves ----

BOW_TIE = [(0.0, 0.0, 0.0), (1.0, 1.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]

# Long and thin, its last corner pushed 1e-12 m across its first edge.
SLIVER = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1e-3, 0.0), (0.0, -1e-12, 0.0)]


def pentagram(radius=1.0):
    """Five points, each joined to the next but one."""
    return [(radius * math.cos(math.pi / 2 + 4 * math.pi * k / 5), radius * math.sin(math.pi / 2 + 4 * math.pi * k / 5),
             0.0) for k in range(5)]


def pentagram_area(radius=1.0):
    """The area its outline winds round: the star with the pentagon in its middle."""
    inner = math.cos(2 * math.pi / 5) / math.cos(math.pi / 5)
    return area(star(5, radius, inner))


def cube_with_bow_tie(top=True):
    """An OBJ of the cube [0, 1] x [0, 1] x [-1, 0] whose face on z = 0 (`top`) or on x = 1 runs
    round its corners in the order of a bow-tie."""
    corners = [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (-1, 0)]
    number = {c: k + 1 for k, c in enumerate(corners)}
    squares = [
        [(0, 0, -1), (0, 1, -1), (1, 1, -1), (1, 0, -1)],
        [(0, 0, -1), (1, 0, -1), (1, 0, 0), (0, 0, 0)],
        [(0, 1, -1), (0, 1, 0), (1, 1, 0), (1, 1, -1)],
        [(0, 0, -1), (0, 0, 0), (0, 1, 0), (0, 1, -1)],
        [(1, 0, -1), (1, 1, -1), (1, 1, 0), (1, 0, 0)],
        [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],
    ]
    crossed = squares[5] if top else squares[4]
    crossed[1], crossed[2] = crossed[2], crossed[1]
    return "".join(f"v {x} {y} {z}\n" for x, y, z in corners) + "".join(
        "f " + " ".join(str(number[c]) for c in square) + "\n" for square in squares)


def doubling_back(count, seed=1):
    """`count` faces as rounding leaves them, with their areas: a convex polygon of 3 to 8
    corners in a random plane, one or two of whose edges run on, back and on again along
    themselves. The corners on the way lie on the edge until they are written as 32-bit floats,
    which sets them off it, on either side, so that some outlines cross themselves."""
    rng = random.Random(seed)
    faces = []
    for _ in range(count):
        n = rng.randint(3, 8)
        radius = rng.uniform(0.05, 2.0)
        phase = rng.uniform(0, 2 * math.pi)
        ring = [(radius * math.cos(phase + 2 * math.pi * k / n), radius * math.sin(phase + 2 * math.pi * k / n))
                for k in range(n)]
        # An orthonormal pair spanning a random plane, and a random centre.
        normal = [rng.gauss(0, 1) for _ in range(3)]
        length = math.sqrt(sum(c * c for c in normal))
        normal = [c / length for c in normal]
        helper = (1.0, 0.0, 0.0) if abs(normal[0]) < 0.9 else (0.0, 1.0, 0.0)
        u = [helper[1] * normal[2] - helper[2] * normal[1], helper[2] * normal[0] - helper[0] * normal[2],
             helper[0] * normal[1] - helper[1] * normal[0]]
        length = math.sqrt(sum(c * c for c in u))
        u = [c / length for c in u]
        v = [normal[1] * u[2] - normal[2] * u[1], normal[2] * u[0] - normal[0] * u[2],
             normal[0] * u[1] - normal[1] * u[0]]
        centre = [rng.uniform(-5, 5) for _ in range(3)]

        def place(p):
            return tuple(centre[k] + p[0] * u[k] + p[1] * v[k] for k in range(3))

        doubled = set(rng.sample(range(n), rng.randint(1, min(2, n))))
        corners = []
        for k in range(n):
            a, b = ring[k], ring[(k + 1) % n]
            corners.append(place(a))
            if k in doubled:
                on = rng.uniform(0.5, 0.95)
                for t in (on, rng.uniform(0.05, on - 0.1)):
                    corners.append(place((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))))
        faces.append((corners, n * radius * radius * math.sin(2 * math.pi / n) / 2))
    return faces
