import importlib
import re
import sys

import kestro

from conftest import run_python


def test_module_attributes():
    assert kestro.__name__ == "kestro"
    assert kestro.__doc__ and "jerk-limited" in kestro.__doc__
    assert re.fullmatch(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)", kestro.__version__)


def test_submodules_are_importable_modules():
    for name in ("exceptions", "drivers"):
        sub = importlib.import_module(f"kestro.{name}")
        assert sub is getattr(kestro, name)
        assert sys.modules[f"kestro.{name}"] is sub
    assert kestro.drivers.__doc__ == "Drivers sub-module of the Kestro Motion Library."


def test_second_import_returns_same_module():
    result = run_python(
        "import kestro, importlib; a = kestro; import kestro as b; print(a is b is importlib.import_module('kestro'))"
    )
    assert result.stdout == b"True\n", result.stderr


def test_import_prints_nothing_and_starts_one_writer_thread():
    result = run_python(
        "import os; before = len(os.listdir('/proc/self/task')); import kestro; "
        "import sys; sys.stderr.write(str(len(os.listdir('/proc/self/task')) - before))"
    )
    assert result.returncode == 0
    assert result.stdout == b""
    assert result.stderr == b"1"
