"""A mesh file rewritten under the same name: which cube does the environment answer with?

    .venv/bin/python bench/mesh_rewrite.py [OTHER_PYTHON]
A cube 0.2 m wide is exported to fixture.stl at x = 0 and added; it is removed, exported again at
x = 2 under the same name, and added again as a new `MeshFile(path)` under another name; then
`update_fixed_obstacles()`. At each step a sphere probe tells where the environment has a cube. The
same steps run in OTHER_PYTHON's module, when given, and in this interpreter's.
"""

import subprocess
import sys

STEPS = r"""
import pathlib, struct, sys, tempfile
import kestro

def write_cube(path, x, h=0.1):
    c = [(x + (h if i & 1 else -h), h if i & 2 else -h, h if i & 4 else -h) for i in range(8)]
    faces = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
             (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]
    body = b"".join(struct.pack("<12fH", 0, 0, 0, *c[a], *c[b], *c[d], 0) for a, b, d in faces)
    path.write_bytes(b"cube".ljust(80, b" ") + len(faces).to_bytes(4, "little") + body)

probe = kestro.robots.CustomRobot([kestro.Revolute])
probe.end_effector = kestro.Obstacle(kestro.Sphere(0.05))
env = kestro.Environment(probe)

def cubes():
    found = []
    for x in (0.0, 2.0):
        probe.base = kestro.Frame.from_translation(x + 0.1, 0.0, 0.0)
        env.update_robot()
        if env.check_collision([0.0]):
            found.append(f"x={x:g}")
    return ", ".join(found) or "none"

with tempfile.TemporaryDirectory() as folder:
    path = pathlib.Path(folder) / "fixture.stl"
    write_cube(path, 0.0)
    env.add_obstacle("first", kestro.MeshFile(path))
    print(f"  first added:               cube at {cubes()}")
    env.remove_obstacle("first")
    write_cube(path, 2.0)
    env.add_obstacle("second", kestro.MeshFile(path))
    print(f"  rewritten, added again:    cube at {cubes()}")
    env.update_fixed_obstacles()
    print(f"  update_fixed_obstacles():  cube at {cubes()}")
"""

for python in sys.argv[1:] + [sys.executable]:
    print(python)
    sys.stdout.flush()
    subprocess.run([python, "-c", STEPS], check=True)
