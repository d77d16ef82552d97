import pytest

# Two unit tetrahedra as two objects of one OBJ file; the second one sits at x = 2.
TWO_TETRAHEDRA_OBJ = """o first
v 0 0 0
v 1 0 0
v 0 1 0
v 0 0 1
f 1 3 2
f 1 2 4
f 1 4 3
f 2 3 4
o second
v 2 0 0
v 3 0 0
v 2 1 0
v 2 0 1
f 5 7 6
f 5 6 8
f 5 8 7
f 6 7 8
"""


def stl_solid(name, triangles):
    facets = "".join(
        "facet normal 0 0 0\n outer loop\n"
        + "".join(f"  vertex {x} {y} {z}\n" for x, y, z in t)
        + " endloop\nendfacet\n"
        for t in triangles
    )
    return f"solid {name}\n{facets}endsolid {name}\n"


TETRAHEDRON_STL = stl_solid(
    "tetrahedron",
    [
        [(0, 0, 0), (0, 1, 0), (1, 0, 0)],
        [(0, 0, 0), (1, 0, 0), (0, 0, 1)],
        [(0, 0, 0), (0, 0, 1), (0, 1, 0)],
        [(1, 0, 0), (0, 1, 0), (0, 0, 1)],
    ],
)


class Meshes:
    def __init__(self, root):
        self.root = root
        self.obj = root / "two.obj"
        self.stl = root / "one.stl"
        self.missing = root / "missing.obj"
        self.garbage = root / "garbage.stl"
        self.obj.write_text(TWO_TETRAHEDRA_OBJ)
        self.stl.write_text(TETRAHEDRON_STL)
        self.garbage.write_text("this is no mesh\n")


@pytest.fixture
def meshes(tmp_path):
    """An OBJ file of two tetrahedra, an STL tetrahedron, a missing and an unreadable file."""
    return Meshes(tmp_path)
