"""Time and peak memory to load honest meshes that are large in one way: a face of 32,000 corners
(OBJ, PLY, COLLADA <polylist>, OFF; convex and a star), nine such faces in one OBJ, an OFF face of
300 corners, and binary STL files of 400,000 and 1,000,000 separate triangles (19 and 48 MiB).
Then faces whose outline crosses itself: a cube with a bow-tie face, a pentagram, a sliver quad
crossing itself by 1e-12 m, 340 faces doubling back along an edge within float rounding (one OBJ
each, all read by one process, which tells how many load) and a 32,001-corner face that doubles
back along each of its 10,667 edges.

Run after `bash scripts/run-tests.sh`:
    .venv/bin/python bench/mesh_load.py [BASELINE_PYTHON]
BASELINE_PYTHON, when given, is an interpreter whose `kestro` is the module before a change; this
interpreter's `kestro` is the one after. Without it only this interpreter's module is measured.
Each read runs in a fresh process, the two modules taking turns. "load" is `kestro.MeshFile(path)`; "add" is that and
`Environment.add_obstacle` of it, which builds the collision model (the two calls' times follow). Seconds are the call's wall
time; MiB the growth of the process's peak resident memory over what it had after importing
kestro (and, for "add", building the environment). Every process runs under a cap on its address
space (--cap-gib, default 10) and a time limit (--timeout, default 600 s).
Goals: every face loads (or is refused) in under 1 s; an STL loads within 10 times its size.
"""

import argparse
import json
import os
import pathlib
import resource
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python" / "scene"))
import polygon_meshes  # noqa: E402

READ = r"""
import json, resource, sys, time
import kestro
import pathlib
mode, path = sys.argv[1], sys.argv[2]
if mode == "add":
    environment = kestro.Environment(kestro.robots.CustomRobot([]))
paths = sorted(pathlib.Path(path).iterdir()) if pathlib.Path(path).is_dir() else [path]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.monotonic()
loaded, failure, read_seconds = 0, "", 0.0
for one in paths:
    try:
        mesh = kestro.MeshFile(one)
        read_seconds = time.monotonic() - start
        if mode == "add":
            environment.add_obstacle(mesh)
        loaded += 1
    except Exception as error:
        failure = failure or type(error).__name__ + ": " + str(error).strip().splitlines()[-1].strip()[:110]
if len(paths) == 1:
    outcome = "loaded" if loaded else failure
else:
    outcome = f"{loaded} of {len(paths)} loaded {failure}"
seconds = time.monotonic() - start
grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
if mode == "add" and len(paths) == 1 and loaded:
    outcome += f" (MeshFile {read_seconds:.3f} s, add_obstacle {seconds - read_seconds:.3f} s)"
print(json.dumps([outcome, seconds, grown]))
"""


def separate_triangles(path, count):
    """A binary STL of `count` small triangles that share no corner, spread over a metre cube."""
    with open(path, "wb") as out:
        out.write(b"separate triangles".ljust(80, b" ") + count.to_bytes(4, "little"))
        step = 1.0 / 128
        for t in range(count):
            x, y, z = (t % 128) * step, (t // 128 % 128) * step, (t // 16384) * step / 64
            out.write(struct.pack("<12fH", 0, 0, 1, x, y, z, x + step / 2, y, z, x, y + step / 2, z, 0))


def doubling_back_ring(n):
    """A regular polygon of `n` corners whose every edge runs on to 0.7 of its way, back to 0.3 and
    on to its end, the two corners on the way moved off it by 1e-9 of the radius, outwards (and
    then by the rounding to 32-bit floats, which is larger)."""
    ring = polygon_meshes.regular(n)
    corners = []
    for k in range(n):
        a, b = ring[k], ring[(k + 1) % n]
        corners.append(a)
        for t in (0.7, 0.3):
            corners.append(tuple(a[i] + t * (b[i] - a[i]) + 1e-9 * a[i] for i in range(3)))
    return corners


def write_cases(folder):
    circle, spikes = polygon_meshes.regular(32_000), polygon_meshes.star(16_000)
    texts = {
        "32,000-corner face, OBJ": ("circle.obj", polygon_meshes.obj(circle)),
        "32,000-corner star (not convex), OBJ": ("star.obj", polygon_meshes.obj(spikes)),
        "9 faces of 32,000 corners, OBJ": ("nine.obj", polygon_meshes.obj(circle, faces=9)),
        "32,000-corner face, PLY": ("circle.ply", polygon_meshes.ply(circle)),
        "32,000-corner face, COLLADA <polylist>": ("circle.dae", polygon_meshes.collada(circle)),
        "32,000-corner star, COLLADA <polylist>": ("star.dae", polygon_meshes.collada(spikes)),
        "300-corner face, OFF": ("circle300.off", polygon_meshes.off(polygon_meshes.regular(300))),
        "32,000-corner face, OFF": ("circle.off", polygon_meshes.off(circle)),
    }
    cases = {}
    for label, (name, content) in texts.items():
        path = folder / name
        (path.write_bytes if isinstance(content, bytes) else path.write_text)(content)
        cases[label] = (path, ["load"])
    crossing = {
        "cube with a bow-tie face, OBJ": ("bowtie.obj", polygon_meshes.cube_with_bow_tie()),
        "pentagram face, OBJ": ("pentagram.obj", polygon_meshes.obj(polygon_meshes.pentagram())),
        "sliver quad crossing itself by 1e-12 m, OBJ": ("sliver.obj", polygon_meshes.obj(polygon_meshes.SLIVER)),
        "32,001-corner face doubling back along every edge, OBJ": (
            "doubling.obj", polygon_meshes.obj(doubling_back_ring(10_667))),
    }
    for label, (name, content) in crossing.items():
        path = folder / name
        path.write_text(content)
        cases[label] = (path, ["load"])
    faces = folder / "doubling"
    faces.mkdir()
    for k, (corners, _) in enumerate(polygon_meshes.doubling_back(340)):
        (faces / f"face{k:03}.obj").write_text(polygon_meshes.obj(corners))
    cases["340 faces doubling back within float rounding, one OBJ each"] = (faces, ["load"])
    for count in (400_000, 1_000_000):
        path = folder / f"separate{count}.stl"
        separate_triangles(path, count)
        cases[f"binary STL, {count:,} separate triangles"] = (path, ["load", "add"])
    return cases


def measure(python, mode, path, cap, timeout):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    try:
        process = subprocess.run(
            [python, "-c", READ, mode, str(path)], capture_output=True, timeout=timeout, preexec_fn=limit
        )
    except subprocess.TimeoutExpired:
        return f"not done in {timeout} s", None, None
    if process.returncode != 0:
        reason = process.stderr.decode().strip().splitlines()[-1][:100] if process.stderr.strip() else ""
        return f"died ({process.returncode}): {reason}", None, None
    return json.loads(process.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("baseline", nargs="?", help="an interpreter with the module before a change")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--cap-gib", type=float, default=10)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--only", help="run only the cases whose label holds this text")
    arguments = parser.parse_args()
    cap = int(arguments.cap_gib * (1 << 30))
    modules = ({"before": arguments.baseline} if arguments.baseline else {}) | {"after": sys.executable}
    with tempfile.TemporaryDirectory() as folder:
        cases = write_cases(pathlib.Path(folder))
        print(f"address space capped at {arguments.cap_gib:g} GiB per process; {arguments.rounds} round(s), alternating")
        for label, (path, modes) in cases.items():
            if arguments.only and arguments.only not in label:
                continue
            size = (sum(p.stat().st_size for p in path.iterdir()) if path.is_dir() else path.stat().st_size) / (1 << 20)
            print(f"\n{label} ({size:.1f} MiB)")
            for mode in modes:
                for round_ in range(arguments.rounds):
                    for name, python in modules.items():
                        outcome, seconds, grown = measure(python, mode, path, cap, arguments.timeout)
                        figures = "" if seconds is None else f"{seconds:8.3f} s {grown:8.1f} MiB {grown / size:6.1f}x"
                        print(f"  {mode:4} {name:6} round {round_ + 1}: {figures:34} {outcome}", flush=True)


if __name__ == "__main__":
    main()
