"""Time of Environment() for a URDF robot with many collision pieces on one link, for one or two
builds side by side.

    .venv/bin/python bench/urdf_pieces.py [--other OTHER_PYTHON] [--counts 5000,10000,20000,40000,60000]

Each count is a three-link arm whose middle link carries that many small boxes, read with
CustomRobot.load_from_urdf_file and then placed in an Environment; load and Environment() are timed
apart, in a fresh interpreter each, this build first and OTHER_PYTHON's next, for every count.
Goal: Environment() of 60,000 pieces on one link under 2 s, growing like n log n.
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
THIS = ROOT / ".venv" / "bin" / "python"

CHILD = """
import sys, time
from kestro import Environment
from kestro.robots import CustomRobot
started = time.perf_counter()
robot = CustomRobot.load_from_urdf_file(sys.argv[1], "base_link", "flange")
loaded = time.perf_counter()
Environment(robot)
print(loaded - started, time.perf_counter() - loaded)
"""


def urdf(pieces):
    boxes = "".join(
        f'<collision><origin xyz="{0.02 * (k % 10):.2f} {0.02 * (k // 10 % 10):.2f} {0.3 + 0.001 * (k // 100):.3f}"/>'
        '<geometry><box size="0.01 0.01 0.01"/></geometry></collision>'
        for k in range(pieces)
    )
    return f"""<?xml version="1.0"?>
<robot name="many_pieces">
  <link name="base_link"><collision><geometry><box size="0.1 0.1 0.1"/></geometry></collision></link>
  <joint name="joint_1" type="revolute"><parent link="base_link"/><child link="link_1"/>
    <origin xyz="0 0 0.1"/><axis xyz="0 0 1"/><limit lower="-3" upper="3" effort="1" velocity="1"/></joint>
  <link name="link_1">{boxes}</link>
  <joint name="joint_2" type="revolute"><parent link="link_1"/><child link="link_2"/>
    <origin xyz="0 0 0.5"/><axis xyz="0 1 0"/><limit lower="-2" upper="2" effort="1" velocity="1"/></joint>
  <link name="link_2"><collision><origin xyz="0 0 0.2"/><geometry><box size="0.05 0.05 0.4"/></geometry></collision></link>
  <joint name="flange_mount" type="fixed"><parent link="link_2"/><child link="flange"/><origin xyz="0 0 0.4"/></joint>
  <link name="flange"/>
</robot>
"""


def measure(python, path):
    output = subprocess.run([str(python), "-c", CHILD, str(path)], capture_output=True, text=True, check=True)
    load, environment = (float(value) for value in output.stdout.split())
    return load, environment


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--other", type=pathlib.Path, help="an interpreter with another build of kestro")
    parser.add_argument("--counts", default="5000,10000,20000,40000,60000")
    arguments = parser.parse_args()
    builds = [("this", THIS)] + ([("other", arguments.other)] if arguments.other else [])
    print(f"{'pieces':>8} " + " ".join(f"{name + ' load':>12} {name + ' Environment()':>20}" for name, _ in builds))
    with tempfile.TemporaryDirectory() as folder:
        for count in (int(text) for text in arguments.counts.split(",")):
            path = pathlib.Path(folder) / f"pieces_{count}.urdf"
            path.write_text(urdf(count))
            row = [measure(python, path) for _, python in builds]
            print(f"{count:>8} " + " ".join(f"{load:>10.3f} s {environment:>18.3f} s" for load, environment in row))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
