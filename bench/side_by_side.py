"""Two builds of the module measured in one run: the running interpreter's and a baseline's.

Each measurement runs a worker script in a fresh process of the interpreter whose `kestro` it
measures, and reads the JSON the worker prints.
"""

import json
import subprocess
import sys


def interpreters(baseline):
    """Side name to interpreter: "after" is this one; "before" the baseline, where one is given."""
    return {"before": baseline, "after": sys.executable} if baseline else {"after": sys.executable}


def in_turn(sides, turn):
    """The sides in the order of this turn: alternating, so neither always runs on a cooler machine."""
    items = list(sides.items())
    return items if turn % 2 == 0 else items[::-1]


def run_worker(python, worker, *args):
    done = subprocess.run([python, "-c", worker, *map(str, args)], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{python} failed on {' '.join(map(str, args))}:\n{done.stderr}")
    return json.loads(done.stdout)
