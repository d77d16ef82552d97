"""Fuzz run of the mesh readers: seeded mutations of a valid tetrahedron in every format read, each
loaded by `kestro.MeshFile`, counted as loaded, refused (KestroError), crashed (the process died:
a signal, a sanitizer report), out of memory (MemoryError, std::bad_alloc, the sanitizer's RSS
limit) or timed out.

    .venv/bin/python bench/mesh_fuzz.py [--python PYTHON] [--count 500] [--seed 1] [--jobs 3]

Files are loaded by worker interpreters (PYTHON, default this one), one file at a time; a worker
that dies or hangs is replaced and the file counted against it. A plain build's workers run under
a 2 GiB address-space cap; for the sanitizer build (build/sanitized, loaded as
scripts/run-sanitized-tests.sh loads it) pass --sanitized, which caps the resident memory at 2 GiB
through the sanitizer instead (it reserves terabytes of address space). Files that crash, run out
of memory or time out are kept in --keep (default mesh-fuzz in the system's temporary folder) to be
read again.
"""

import argparse
import collections
import json
import os
import pathlib
import random
import re
import resource
import selectors
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

root = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(root / "tests" / "python" / "scene"))
import hostile_meshes as hm  # noqa: E402

WORKER = r"""
import json, sys
import kestro
with open("/proc/self/maps") as maps:
    sanitizer = "with AddressSanitizer" if "libasan" in maps.read() else "without a sanitizer"
print("ready", kestro.__file__, sanitizer, flush=True)
for line in sys.stdin:
    try:
        kestro.MeshFile(line.rstrip("\n"))
        outcome = "loaded"
    except kestro.KestroError as error:
        outcome = "memory" if "bad_alloc" in str(error) else "refused"
    except MemoryError:
        outcome = "memory"
    except Exception as error:
        outcome = "error " + type(error).__name__
    print(outcome, flush=True)
"""

# Numbers that break parsers: past 32 bits, negative, fractional, huge, not numbers at all.
NUMBERS = [
    "4294967296", "4294967297", "4294967295", "2147483648", "18446744073709551615", "18446744073709551616",
    "-1", "-2147483649", "0", "1.5", "3e38", "1e308", "-inf", "nan", "x", "#", "1000000000", "65536", "255",
]
INTEGERS = [0, 1, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**32 + 1, 2**63, 2**64 - 1, 2**64 - 8, -1, 1000000]
SIZING = {"count", "byteOffset", "byteLength", "byteStride", "componentType", "bufferView", "buffer", "indices",
          "children", "mesh", "POSITION"}
WORDS = [0, 1, 255, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 1000000000]


def seeds():
    """Valid files of each format read: {format: (file name, content)}."""
    glb = hm.gltf_tetrahedron(binary=True, edit=hm.HONEST_SPARSE)
    return {
        "STL binary": ("seed.stl", hm.binary_stl()),
        "STL ASCII": ("seed.stl", hm.ascii_stl().encode()),
        "OBJ": ("seed.obj", hm.obj().encode()),
        "PLY ASCII": ("seed.ply", hm.ply_ascii().encode()),
        "PLY binary": ("seed.ply", hm.ply_binary()),
        "OFF": ("seed.off", hm.off().encode()),
        "COLLADA": ("seed.dae", hm.collada_tetrahedron(
            primitive=hm.triangles(hm.VERTEX_INPUT) + hm.polylist(
                f"{hm.VERTEX_INPUT}{hm.POLYGON_SIZES}<p>{hm.TETRAHEDRON_INDICES}</p>"
            ) + f'<lines count="6">{hm.VERTEX_INPUT}<p>{hm.EDGES}</p></lines>'
        ).encode()),
        "glTF": ("seed.gltf", hm.gltf_tetrahedron(edit=hm.HONEST_SPARSE)),
        "glTF binary": ("seed.glb", glb),
    }


def mutate(rng, data, name):
    """One to three of: flip bytes, swap a number, edit a glTF member, overwrite a 32-bit word,
    truncate, repeat or drop a slice."""
    gltf = name.endswith((".gltf", ".glb"))
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(["flip", "number", "number", "word", "truncate", "slice"] + ["json"] * (9 if gltf else 0))
        if kind == "flip" and data:
            data = bytearray(data)
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            data = bytes(data)
        elif kind == "number":
            found = list(re.finditer(rb"-?\d+(\.\d+)?(e[-+]?\d+)?", data))
            if found:
                match = rng.choice(found)
                data = data[: match.start()] + rng.choice(NUMBERS).encode() + data[match.end():]
        elif kind == "json" and name.endswith((".gltf", ".glb")):
            data = edit_json(rng, data, name)
        elif kind == "word" and len(data) >= 4:
            at = rng.randrange(0, len(data) - 3)
            data = data[:at] + struct.pack("<I", rng.choice(WORDS)) + data[at + 4:]
        elif kind == "truncate" and data:
            data = data[: rng.randrange(len(data))]
        elif kind == "slice" and data:
            start = rng.randrange(len(data))
            end = min(len(data), start + rng.randint(1, 64))
            data = data[:start] + (data[start:end] * rng.randint(0, 4)) + data[end:]
    return data


def edit_json(rng, data, name):
    """Sets a count, offset, length, stride, index or type somewhere in a glTF document."""
    binary = name.endswith(".glb")
    try:
        if binary:
            length = struct.unpack_from("<I", data, 12)[0]
            document = json.loads(data[20: 20 + length])
        else:
            document = json.loads(data)
    except (ValueError, struct.error, UnicodeDecodeError):
        return data
    places = []

    def walk(value, path):
        if isinstance(value, dict):
            for key, item in value.items():
                if key in ("uri",):
                    continue
                walk(item, path + [key])
        elif isinstance(value, list):
            for index, item in enumerate(value):
                walk(item, path + [index])
        elif isinstance(value, (int, float)) and not isinstance(value, bool):
            places.append(path)

    walk(document, [])
    if not places:
        return data
    # Mostly the members that size and place data.
    sizing = [p for p in places if p[-1] in SIZING or (len(p) > 1 and p[-2] in SIZING)]
    path = rng.choice(sizing if sizing and rng.random() < 0.8 else places)
    target = document
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = rng.choice(INTEGERS + [1.5, -0.5, 5120, 5121, 5122, 5123, 5125, 5126])
    text = json.dumps(document).encode()
    if not binary:
        return text
    text += b" " * (-len(text) % 4)
    rest = data[20 + length + (-length % 4):]
    chunks = struct.pack("<I4s", len(text), b"JSON") + text + rest
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


class Worker:
    module = ""  # the module the workers import, and whether a sanitizer watches it

    def __init__(self, python, environment, sanitized, timeout):
        self.python, self.environment, self.sanitized, self.timeout = python, environment, sanitized, timeout
        self.process = None

    def start(self):
        def limit():
            if not self.sanitized:
                resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))

        self.process = subprocess.Popen(
            [self.python, "-c", WORKER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.environment, preexec_fn=limit, text=True,
        )
        self.stderr = []
        threading.Thread(target=lambda: self.stderr.extend(self.process.stderr), daemon=True).start()
        greeting = self.process.stdout.readline().split(maxsplit=1)
        if not greeting or greeting[0] != "ready":
            raise RuntimeError("the worker did not start: " + "".join(self.stderr)[-2000:])
        Worker.module = greeting[1].strip()

    def load(self, path):
        """(outcome, seconds, detail)."""
        if self.process is None:
            self.start()
        start = time.monotonic()
        self.process.stdin.write(f"{path}\n")
        self.process.stdin.flush()
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        ready = selector.select(self.timeout)
        seconds = time.monotonic() - start
        if ready:
            line = self.process.stdout.readline().strip()
            if line:
                return line, seconds, ""
        if not ready:
            self.process.kill()
        code = self.process.wait()
        time.sleep(0.05)
        detail = "".join(self.stderr)
        self.process = None
        if not ready:
            return "timeout", seconds, ""
        if "rss_limit" in detail or "bad_alloc" in detail or "out of memory" in detail:
            return "memory", seconds, detail
        return f"crash ({code})", seconds, detail

    def stop(self):
        if self.process is not None:
            self.process.stdin.close()
            self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--keep", default=str(pathlib.Path(tempfile.gettempdir()) / "mesh-fuzz"))
    parser.add_argument("--formats", nargs="*")
    arguments = parser.parse_args()
    environment = dict(os.environ)
    if arguments.sanitized:
        build = root / "build" / "sanitized"
        libraries = [
            subprocess.check_output(["g++", f"-print-file-name={name}"], text=True).strip()
            for name in ("libasan.so", "libstdc++.so")
        ]
        environment.update(
            LD_PRELOAD=":".join(libraries),
            PYTHONPATH=str(build),
            ASAN_OPTIONS="detect_leaks=0:detect_stack_use_after_return=0:hard_rss_limit_mb=2048:"
            "allocator_may_return_null=0",
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1",
        )
    keep = pathlib.Path(arguments.keep)
    keep.mkdir(parents=True, exist_ok=True)
    folder = pathlib.Path(tempfile.mkdtemp(prefix="mesh-fuzz-"))
    cases = []
    for format_name, (name, content) in seeds().items():
        if arguments.formats and format_name not in arguments.formats:
            continue
        rng = random.Random(f"{arguments.seed}:{format_name}")
        content = content if isinstance(content, bytes) else content.encode()
        for number in range(arguments.count):
            path = folder / f"{format_name.replace(' ', '_')}-{number}{pathlib.Path(name).suffix}"
            path.write_bytes(mutate(rng, content, name))
            cases.append((format_name, path))
    counts = collections.defaultdict(collections.Counter)
    slowest = collections.defaultdict(float)
    lock = threading.Lock()
    queue = list(reversed(cases))

    def run():
        worker = Worker(arguments.python, environment, arguments.sanitized, arguments.timeout)
        while True:
            with lock:
                if not queue:
                    break
                format_name, path = queue.pop()
            outcome, seconds, detail = worker.load(path)
            kind = outcome.split()[0]
            with lock:
                counts[format_name][kind] += 1
                slowest[format_name] = max(slowest[format_name], seconds)
                if kind not in ("loaded", "refused"):
                    shutil.copy(path, keep / path.name)
                    (keep / (path.name + ".txt")).write_text(f"{outcome}\n{detail[-6000:]}")
                    print(f"{format_name}: {path.name}: {outcome}", flush=True)
        worker.stop()

    threads = [threading.Thread(target=run) for _ in range(arguments.jobs)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    shutil.rmtree(folder)
    kinds = ["loaded", "refused", "crash", "memory", "timeout", "error"]
    print(f"\n{len(cases)} files in {time.monotonic() - started:.0f} s, seed {arguments.seed}, {Worker.module}")
    print(f"{'format':14}" + "".join(f"{kind:>9}" for kind in kinds) + "  slowest")
    for format_name, counter in counts.items():
        print(f"{format_name:14}" + "".join(f"{counter[kind]:9}" for kind in kinds) + f"  {slowest[format_name]:.2f} s")


if __name__ == "__main__":
    main()
