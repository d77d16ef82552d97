"""How a running relay ends, as the README tells: Ctrl-C reaches no Python handler while it
serves (it holds the interpreter lock), SIGTERM ends it and leaves its pid file to the next
start."""

import signal
import subprocess
import time

import pytest

from daemon_support import head_ping, relay, start_relay  # noqa: F401


def test_relay_outlives_ctrl_c_and_ends_on_sigterm(relay, start_relay):
    relay.process.send_signal(signal.SIGINT)
    time.sleep(0.5)
    assert relay.process.poll() is None
    assert head_ping(relay.port).status == 200

    relay.process.send_signal(signal.SIGTERM)
    try:
        assert relay.process.wait(timeout=10) == -signal.SIGTERM
    except subprocess.TimeoutExpired:
        pytest.fail("the relay did not end on SIGTERM")

    pid_file = relay.directory / "lumeno.pid"
    assert pid_file.read_text() == str(relay.process.pid)
    successor = start_relay(directory=relay.directory)
    assert pid_file.read_text() == str(successor.process.pid)
