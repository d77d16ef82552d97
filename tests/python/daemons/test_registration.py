import os
import sys

import pytest

import kestro

DAEMONS = [("start_lumeno_daemon", "lumeno.pid"), ("start_telemetry_daemon", "telemetry.pid")]


@pytest.mark.parametrize("name, pid_file", DAEMONS)
def test_signature_only(name, pid_file):
    function = getattr(kestro, name)
    assert function.__doc__ == f"{name}() -> int\n"
    with pytest.raises(TypeError):
        function(".")


@pytest.mark.parametrize("name, pid_file", DAEMONS)
def test_command_line_decides_before_anything_starts(name, pid_file, tmp_path, monkeypatch):
    function = getattr(kestro, name)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(sys, "argv", ["daemon"])
    assert function() == -1
    assert list(tmp_path.iterdir()) == []

    monkeypatch.setattr(sys, "argv", "not a list")
    with pytest.raises(RuntimeError):
        function()
    monkeypatch.setattr(sys, "argv", ["daemon", 5])
    with pytest.raises(RuntimeError):
        function()

    # This process is alive, so a pid file naming it refuses the start.
    (tmp_path / pid_file).write_text(f" {os.getpid()}\n")
    monkeypatch.setattr(sys, "argv", ["daemon", str(tmp_path)])
    assert function() == 1
    monkeypatch.setattr(sys, "argv", ["daemon", "", "--close-automatically"])  # "" is the current directory
    assert function() == 1
    # Arguments are used up to their first NUL.
    monkeypatch.setattr(sys, "argv", ["daemon", f"{tmp_path}\0ignored"])
    assert function() == 1
    assert (tmp_path / pid_file).read_text() == f" {os.getpid()}\n"
    assert list(tmp_path.iterdir()) == [tmp_path / pid_file]
