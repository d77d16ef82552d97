"""Time and peak memory to refuse two tiny PLY files that declare huge meshes: a 188-byte text
file declaring 500 million faces and a 213-byte binary one declaring 400 million vertices.

Run after `bash scripts/run-tests.sh`:
    .venv/bin/python bench/mesh_refusal.py [BASELINE_PYTHON]
BASELINE_PYTHON, if given, is an interpreter whose `kestro` is the module before the change; this
interpreter's `kestro` is the one after. Without it, only this interpreter's module is measured.
Each read runs in a fresh process, the two modules taking turns; the figures are the wall time of
`kestro.MeshFile(path)` and the growth of the process's peak resident memory over a process that
only imports kestro.
Every process runs under a cap on its address space (--cap-gib, default 10), so that a module
that believes such a file cannot take the whole machine: it then fails with std::bad_alloc.
Goal: refused in under 1 s within 100 MiB of growth.

--set indices reads the glTF files whose sparse accessors declare 2^32 and 2^32 + 1 elements past
their views (embedded, with a .bin, as .glb) and COLLADA files with a <p> word that is no index,
instead of the PLY files; run it with --cap-gib 2.

--set lines reads OFF tetrahedra with one face line of extra words (colour fields) of 38 and
191 MiB, and OFF tetrahedra with a UTF-8 byte order mark or the vertex count written against
the keyword ("OFF4 4 0"); run it with --cap-gib 4.

--set types reads glTF tetrahedra whose positions are patched by a sparse block on a view of
stride 12 while the accessor declares SCALAR or VEC2 floats, VEC3 of shorts or bytes, or no type
(its key misspelt "tyHe"), and the SCALAR case with 4,000,000 vertices (a 64 MB file).
"""

import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python" / "scene"))
import hostile_meshes  # noqa: E402

READ = r"""
import json, resource, sys, time
import kestro
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.monotonic()
try:
    if sys.argv[1]:
        kestro.MeshFile(sys.argv[1])
    outcome = "loaded"
except Exception as error:
    outcome = type(error).__name__ + ": " + str(error).strip().splitlines()[-1].strip()[:110]
seconds = time.monotonic() - start
print(json.dumps([outcome, seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before]), flush=True)
"""


LARGE_GLTF = f"""
import sys
sys.path.insert(0, {str(pathlib.Path(hostile_meshes.__file__).parent)!r})
import hostile_meshes as hm
vertices = [(i % 1000 / 1000, i // 1000 % 1000 / 1000, i // 1000000 / 4) for i in range(4_000_000)]
edit = hm.strided_positions(hm.accessor_member("type", "SCALAR"))
open(sys.argv[1], "wb").write(hm.gltf_tetrahedron(vertices=vertices, edit=edit))
"""


def read(python, path, cap, idle):
    """Seconds and MiB of growth to read `path`, over a process that only imports kestro."""
    returncode, out, err, wall, peak = measure(python, path, cap)
    if returncode != 0:
        reason = err.decode().strip().splitlines()[-1][:100] if err.strip() else ""
        return f"died ({returncode}): {reason}", wall - idle[0], peak - idle[1]
    outcome, seconds, _ = json.loads(out)
    return outcome, seconds, peak - idle[1]


def measure(python, path, cap):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    start = time.monotonic()
    child = subprocess.Popen(
        [python, "-c", READ, str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit
    )
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    returncode = child.returncode = os.waitstatus_to_exitcode(status)
    return returncode, out, err, wall, usage.ru_maxrss / 1024


def write_files(folder, which):
    """The files of a set: {label: the path to read}."""
    if which == "ply":
        contents = {
            "188-byte PLY, 500 million faces": {"faces.ply": hostile_meshes.PLY_FACES},
            "213-byte PLY, 400 million vertices": {"vertices.ply": hostile_meshes.PLY_VERTICES},
        }
    elif which == "lines":
        return line_files(folder)
    elif which == "types":
        return typed_gltf_files(folder)
    else:
        contents = {}
        for count in (2**32, 2**32 + 1):
            far = hostile_meshes.FAR
            past = hostile_meshes.sparse(count, indices=(1, far, 5123), values=(0, far))
            for container, files in hostile_meshes.gltf_containers(past).items():
                contents[f"glTF sparse count {count}, {container}"] = files
        for primitive in ("triangles", "polylist", "lines"):
            for word in ("1.5", "-1"):
                contents[f"COLLADA <{primitive}> index '{word}'"] = {
                    "indices.dae": hostile_meshes.indexed_collada(primitive, word)
                }
    paths = {}
    for label, files in contents.items():
        tag = f"{len(paths)}-"
        for name, content in files.items():
            text = content.replace(b"sparse.bin", tag.encode() + b"sparse.bin") if name.endswith(".gltf") else content
            (folder / (tag + name)).write_bytes(text if isinstance(text, bytes) else text.encode())
        paths[label] = folder / (tag + next(iter(files)))
    return paths


def line_files(folder):
    paths = {}
    for mib in (38, 191):
        path = folder / f"line{mib}.off"
        words = (mib << 20) // 2
        with open(path, "w") as out:  # in pieces: a large parent would raise every child's peak
            out.write("OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1")
            for _ in range(words >> 20):
                out.write(" 0" * (1 << 20))
            out.write("\n3 0 1 3\n3 0 3 2\n3 1 2 3\n")
        paths[f"OFF, one face line of {mib} MiB"] = path
    tetrahedron = hostile_meshes.off()
    for label, content in {
        "OFF with a byte order mark": "\ufeff" + tetrahedron,
        "OFF with the vertex count against the keyword": tetrahedron.replace("OFF\n", "OFF"),
        "OFF with both": "\ufeff" + tetrahedron.replace("OFF\n", "OFF"),
    }.items():
        paths[label] = folder / f"{len(paths)}.off"
        paths[label].write_text(content)
    return paths


def typed_gltf_files(folder):
    paths = {}
    for shown, edit in [
        ("SCALAR floats", hostile_meshes.accessor_member("type", "SCALAR")),
        ("VEC2 floats", hostile_meshes.accessor_member("type", "VEC2")),
        ("VEC3 shorts", hostile_meshes.accessor_member("componentType", 5122)),
        ("VEC3 bytes", hostile_meshes.accessor_member("componentType", 5120)),
        ("no type ('tyHe')", hostile_meshes.no_type),
    ]:
        paths[f"glTF sparse positions of {shown}, stride 12"] = path = folder / f"{len(paths)}.gltf"
        path.write_bytes(hostile_meshes.gltf_tetrahedron(edit=hostile_meshes.strided_positions(edit)))
    # Written by a process of its own: a large parent would raise every child's peak.
    path = folder / "large.gltf"
    subprocess.run([sys.executable, "-c", LARGE_GLTF, str(path)], check=True)
    paths["glTF sparse positions of SCALAR floats, stride 12, 4,000,000 vertices"] = path
    return paths


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("baseline", nargs="?", help="interpreter of the module before the change")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--cap-gib", type=float, default=10)
    parser.add_argument("--set", choices=["ply", "indices", "lines", "types"], default="ply")
    arguments = parser.parse_args()
    cap = int(arguments.cap_gib * (1 << 30))
    modules = {"before": arguments.baseline} if arguments.baseline else {}
    modules["after"] = sys.executable
    folder = pathlib.Path(tempfile.mkdtemp())
    files = write_files(folder, arguments.set)
    idle = {}
    for label, python in modules.items():
        _, _, _, wall, peak = measure(python, "", cap)
        idle[label] = (wall, peak)
    turns = ", alternating" if len(modules) == 2 else ", this module alone"
    print(f"address space capped at {arguments.cap_gib:g} GiB per process; {arguments.rounds} rounds{turns}")
    print("seconds: the call, as the process reports it (from outside, less an import, where it died);")
    print("MiB: the process's peak resident memory less that of a process that only imports kestro")
    for name, path in files.items():
        print(f"\n{name}")
        for round_ in range(arguments.rounds):
            for label, python in modules.items():
                outcome, seconds, grown = read(python, path, cap, idle[label])
                figures = f"{seconds:8.3f} s  {grown:9.1f} MiB"
                print(f"  {label:6} round {round_ + 1}: {figures}  {outcome}")
    for path in folder.iterdir():
        os.unlink(path)
    folder.rmdir()


if __name__ == "__main__":
    main()
