import pytest

from daemon_support import free_port, start_daemon, stop, wait_until_serving


class Relay:
    def __init__(self, process, port, directory):
        self.process = process
        self.port = port
        self.directory = directory

    def url(self, path="/"):
        return f"ws://127.0.0.1:{self.port}{path}"


@pytest.fixture
def start_relay(tmp_path):
    """Starts relay processes on free ports; every one is stopped after the test."""
    processes = []

    def start(*extra, env=None, directory=None, port=None):
        port = port or free_port()
        directory = directory or tmp_path / f"relay-{len(processes)}"
        directory.mkdir(exist_ok=True)
        process = start_daemon("start_lumeno_daemon", directory, *extra,
                               env={"KESTRO_LUMENO_PORT": str(port), **(env or {})})
        processes.append(process)
        wait_until_serving(port, process)
        return Relay(process, port, directory)

    yield start
    for process in processes:
        stop(process)


@pytest.fixture
def relay(start_relay):
    return start_relay()
