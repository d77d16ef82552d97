"""What the live-link client says when it cannot reach Lumeno: a client in a process of its own
(its warnings go to file descriptor 1), driven step by step from the test."""

import base64
import hashlib
import json
import os
import pathlib
import queue
import re
import socket
import struct
import subprocess
import sys
import threading

import pytest
from lumeno_app import App

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "daemons"))
from daemon_support import free_port, relay, start_relay, stop  # noqa: E402,F401

# Each line on stdin is a step: an expression, whose value comes back as one JSON line on
# stderr, or a statement (null comes back). Standard output is the logger's alone.
DRIVER = """
import json, sys, time
import kestro

def wait_disconnected():
    deadline = time.monotonic() + 60  # only against a loss never noticed
    while client.is_connected and time.monotonic() < deadline:
        time.sleep(0.01)
    return not client.is_connected

client = eval(sys.argv[1])
for line in sys.stdin:
    try:
        result = eval(line)
    except SyntaxError:
        exec(line)
        result = None
    print(json.dumps(result), file=sys.stderr, flush=True)
"""


class Client:
    """A client process on `port`, made by the expression `make`."""

    def __init__(self, port, make="kestro.Lumeno(auto_connect=False)"):
        environment = {k: v for k, v in os.environ.items() if k != "KESTRO_LOG_LEVEL"}
        environment["KESTRO_LUMENO_PORT"] = str(port)
        self.process = subprocess.Popen(
            [sys.executable, "-c", DRIVER, make],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=environment,
        )
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line) for line in self.process.stdout], daemon=True).start()

    def __call__(self, step):
        self.process.stdin.write(step + "\n")
        self.process.stdin.flush()
        answer = self.process.stderr.readline()
        try:
            return json.loads(answer)
        except ValueError:
            self.process.stdin.close()
            raise AssertionError(answer + self.process.stderr.read()) from None

    def warnings(self, expected, quiet=0.5):
        """The lines logged so far: the `expected` number, however long the logger's own thread
        takes to write them, and any more that it writes within `quiet` seconds after."""
        lines = [self.lines.get(timeout=30) for _ in range(expected)]
        while True:
            try:
                lines.append(self.lines.get(timeout=quiet))
            except queue.Empty:
                return lines

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait(timeout=10)


@pytest.fixture
def closing_server():
    """A server that answers every WebSocket handshake together with a close frame (1013 and a
    reason), the way a relay may turn a client away: before it reads anything from it."""
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(0.1)  # closing a socket does not wake a thread in accept()
    done = threading.Event()

    def serve():
        while not done.is_set():
            try:
                connection, _ = listener.accept()
            except TimeoutError:
                continue
            with connection:
                connection.settimeout(2)
                request = connection.recv(4096)  # a client's handshake fits in one read on loopback
                key = re.search(rb"(?im)^sec-websocket-key:\s*(\S+)", request).group(1)
                accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
                close = struct.pack("!H", 1013) + b"no Lumeno application"
                connection.sendall(
                    b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n" + bytes([0x88, len(close)]) + close
                )
                try:
                    while connection.recv(4096):  # until the client has answered the close
                        pass
                except OSError:
                    pass

    thread = threading.Thread(target=serve)
    thread.start()
    yield listener.getsockname()[1]
    done.set()
    thread.join()
    listener.close()


@pytest.mark.parametrize("peer", ["relay", "closing_server"])
def test_a_peer_that_turns_the_client_away_fails_the_attempt_with_one_warning_each(request, peer):
    """The relay drops a library client right after the handshake while no Lumeno application
    is connected; another peer may close it with a close frame."""
    port = request.getfixturevalue(peer).port if peer == "relay" else request.getfixturevalue(peer)
    with Client(port, "kestro.Lumeno(timeout=5.0)") as client:
        assert client("client.is_connected") is False
        # A reconnect that waited for its time-out would outlast the test's own time limit.
        assert client("client.reconnect(3600.0)") is False
        assert client("client.is_connected") is False
        # Already told: the calls that cannot send add nothing.
        assert client("[client.set_joint_position([0.0]), client.reset()]") == [False, False]
        warnings = client.warnings(2)
    assert len(warnings) == 2, warnings  # the constructor's attempt and reconnect's
    for line in warnings:
        assert f"[kestro.lumeno] Could not connect to Lumeno Live at 127.0.0.1:{port}/library: turned away" in line
        if peer == "closing_server":
            assert "closed by the peer with code 1013 (no Lumeno application)" in line


def test_messages_not_sent_for_want_of_a_connection_warn_once():
    port = free_port()  # nobody listens there; the client never tries
    with Client(port) as client:
        client("environment = kestro.Environment(kestro.robots.UniversalUR5e())")
        client("environment.lumeno = client")
        calls = "[client.set_joint_position([0.0]), client.reset(), client.run_events(kestro.Lumeno.Events())]"
        assert client(calls) == [False, False, False]
        client("_ = environment.add_obstacle(kestro.Box(1.0, 1.0, 1.0))")  # mirrored: not sent either
        assert client(calls) == [False, False, False]
        warnings = client.warnings(1)
    assert len(warnings) == 1, warnings
    assert (
        f'[kestro.lumeno] Not connected to Lumeno Live at 127.0.0.1:{port}/library: "set-joint-position" was not sent.'
        in warnings[0]
    )


def test_a_connection_that_succeeds_rearms_the_warning(relay):  # noqa: F811
    with Client(relay.port) as client:
        assert client("[client.reset(), client.reset()]") == [False, False]
        application = App("connect", relay.url("/"))
        try:
            assert client("client.reconnect(5.0)") is True
            assert client("client.reset()") is True
            assert json.loads(application.message())["type"] == "reset"
        finally:
            application.stop()
        stop(relay.process)  # the relay goes: the connection is lost
        assert client("wait_disconnected()") is True
        assert client("[client.reset(), client.reset()]") == [False, False]
        warnings = client.warnings(2)
    assert len(warnings) == 2, warnings
    assert f'Not connected to Lumeno Live at 127.0.0.1:{relay.port}/library: "reset" was not sent.' in warnings[0]
    assert f"Lost the connection to Lumeno Live at 127.0.0.1:{relay.port}/library: " in warnings[1]


def test_a_lost_connection_warns_once():
    application = App("serve")
    try:
        with Client(application.port, "kestro.Lumeno(timeout=10.0)") as client:
            assert client("client.is_connected") is True
            application.stop()
            assert client("wait_disconnected()") is True
            calls = "[client.set_joint_position([0.0]), client.reset(), client.remove_by_name('x')]"
            assert client(calls) == [False, False, False]
            warnings = client.warnings(1)
    finally:
        application.stop()
    assert len(warnings) == 1, warnings
    lost = f"[kestro.lumeno] Lost the connection to Lumeno Live at 127.0.0.1:{application.port}/library: "
    assert lost in warnings[0]
