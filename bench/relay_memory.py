"""Memory of the Lumeno relay under peers that make it hold data, for two builds side by side.

    .venv/bin/python bench/relay_memory.py OTHER_PYTHON [ROUNDS] [SCENARIO,...]

OTHER_PYTHON is an interpreter with another build of kestro (say, of main before a change);
each round runs every scenario against a relay started by that interpreter and by this one,
alternating. A scenario reports the relay's resident memory when idle, once steady after the
load (`after`) and at its peak (`peak`, the kernel's high-water mark), in MiB:

- bodies: 600 connections each send a WebSocket upgrade request with a 1 MiB body and stay.
- viewers: 60 Lumeno-side clients that never read, then a library client sends three 9 MiB
  messages (a reading viewer is there too).
- holders: 70 Lumeno-side peers each hold an unfinished 1 MiB message and go silent, then a
  library client sends a 1 MiB message to a reading viewer; `delivered` says whether it came.
- connections: 2000 Lumeno-side clients each receive three 60,000-byte messages, and half of
  them send one: what a connection keeps once it is idle again.
- kernel: 100 Lumeno-side clients that never read (with the system's default buffers), then a
  library client sends 400 messages of 64 KiB, each taken in by a reading viewer before the next
  goes out; `delivered` counts the messages the reader got.
- pairs: a viewer reading at 30 MB/s, and a library client that sends 12 pairs of a 1 MiB message
  and a small one, right behind it, every 0.2-0.3 s; `delivered` counts the large and the small
  messages the viewer got.
- burst: the same viewer, and 40 messages of 1 MiB, one every 10 ms (three times what it reads);
  `delivered` counts them.
- slow0, slow100, slow400: a viewer reading at 1 MiB/s beside 0, 100 or 400 viewers that never
  read, and 16 pairs as in `pairs`; `delivered` counts the large and small messages the reader
  got, and says whether the relay closed it.

Beside the relay's own memory, `tcp` is the growth of the host's TCP memory (the kernel's figure
in /proc/net/sockstat, all sockets of the host, both ends of each loopback connection) from
before the peers connect to when the scenario is done, in MiB.

Goal: at most 100 MiB above idle in every scenario, and the honest message delivered; for kernel,
at most 120 MiB of host TCP memory above idle, and every message to the reader; for pairs, every
message; for slow0, slow100 and slow400, the reader kept open.
"""

import os
import pathlib
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import types

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python" / "daemons"))
from daemon_support import (  # noqa: E402
    RawWebSocket,
    free_port,
    resident_mib,
    steady_resident_mib,
    stop,
    wait_until_serving,
)

MIB = 1024 * 1024


def start_relay(python, directory):
    port = free_port()
    code = "import kestro, sys; sys.exit(kestro.start_lumeno_daemon())"
    environment = {k: v for k, v in os.environ.items() if not k.startswith("KESTRO_")}
    environment["KESTRO_LUMENO_PORT"] = str(port)
    process = subprocess.Popen(
        [python, "-c", code, str(directory)], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
    )
    wait_until_serving(port, process)
    return process, port


def bodies(port, count=600):
    request = (
        "GET /viewer HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        f"Content-Length: {MIB}\r\n\r\n"
    ).encode() + bytes(MIB)
    sockets = []
    for _ in range(count):
        sock = socket.create_connection(("127.0.0.1", port))
        sock.settimeout(5)
        try:
            sock.sendall(request)
        except OSError:
            pass  # refused while sending
        sockets.append(sock)
    return sockets, None


def viewers(port, count=60, size=9 * MIB, messages=3):
    # Small receive buffers, so that the kernel takes little of what the relay sends them.
    silent = [RawWebSocket(port, f"/viewer/{index}", receive_buffer=4096) for index in range(count)]
    reader = RawWebSocket(port, "/reader")
    library = RawWebSocket(port, "/library")
    for index in range(messages):
        library.send_frame(0x2, index.to_bytes(4, "big") + bytes(size - 4))
        fin, opcode, payload = reader.read_frame()
        assert (fin, opcode, len(payload)) == (True, 2, size)
    return [*silent, reader, library], None


def holders(port, count=70, size=MIB):
    reader = RawWebSocket(port, "/reader")
    library = RawWebSocket(port, "/library")
    peers = []
    for index in range(count):
        peer = RawWebSocket(port, f"/holder/{index}")
        try:
            peer.send_frame(0x2, bytes(size), fin=False)
        except OSError:
            pass
        peers.append(peer)
    time.sleep(0.5)
    delivered = False
    try:
        library.send_frame(0x2, b"honest" + bytes(size - 6))
        reader.sock.settimeout(5)
        fin, opcode, payload = reader.read_frame()
        delivered = (fin, opcode, len(payload), payload[:6]) == (True, 2, size, b"honest")
    except OSError:
        pass
    return [*peers, reader, library], delivered


def connections(port, count=2000, size=60_000):
    clients = [RawWebSocket(port, f"/viewer/{index}") for index in range(count)]
    library = RawWebSocket(port, "/library")
    for index in range(3):
        library.send_frame(0x2, bytes([index]) * size)
        for client in clients:
            assert client.read_frame() == (True, 2, bytes([index]) * size)
    for client in clients[: count // 2]:
        client.send_frame(0x2, bytes(size))
        assert len(library.read_frame()[2]) == size
    return [*clients, library], None


def kernel(port, count=100, size=64 * 1024, messages=400):
    silent = [RawWebSocket(port, f"/viewer/{index}") for index in range(count)]
    reader = RawWebSocket(port, "/reader")
    library = RawWebSocket(port, "/library")
    reader.sock.settimeout(5)
    got = 0
    for index in range(messages):
        message = index.to_bytes(4, "big") + bytes(size - 4)
        library.send_frame(0x2, message)
        try:
            got += reader.read_frame() == (True, 2, message)
        except OSError:
            pass
    return [*silent, reader, library], f"{got}/{messages}"


class PacedReader:
    """Reads a WebSocket's bytes at a fixed rate on its own thread; counts the messages after."""

    def __init__(self, ws, bytes_per_second):
        self.ws = ws
        self.rate = bytes_per_second
        self.data = bytearray(ws.pending)
        self.closed = False
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        start = time.monotonic()
        self.ws.sock.settimeout(0.05)
        while self.running:
            ahead = len(self.data) / self.rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(min(ahead, 0.01))
                continue
            try:
                chunk = self.ws.sock.recv(16384)
            except TimeoutError:
                continue
            except OSError:
                chunk = b""
            if not chunk:
                self.closed = True
                return
            self.data += chunk

    def messages(self, settle):
        """(payload sizes of the messages read, whether the relay closed the connection), once
        `settle` seconds passed without a byte arriving."""
        size = -1
        while size != len(self.data) and not self.closed:
            size = len(self.data)
            time.sleep(settle)
        self.running = False
        self.thread.join()
        sizes, offset, data = [], 0, self.data
        while offset + 2 <= len(data):
            length, header = data[offset + 1] & 0x7F, 2
            if length == 126:
                (length,), header = struct.unpack_from("!H", data, offset + 2), 4
            elif length == 127:
                (length,), header = struct.unpack_from("!Q", data, offset + 2), 10
            if offset + header + length > len(data):
                break
            if data[offset] & 0x0F in (0x1, 0x2):
                sizes.append(length)
            offset += header + length
        return sizes, self.closed


class Recorder:
    """Takes the place of a RawWebSocket's socket, to keep the bytes of a frame."""

    def sendall(self, data):
        self.data = data


def masked_frame(opcode, payload):
    holder = types.SimpleNamespace(sock=Recorder())
    RawWebSocket.send_frame(holder, opcode, payload)
    return holder.sock.data


def send_pairs(library, count, size=MIB):
    for index in range(count):
        library.send_frame(0x2, index.to_bytes(4, "big") + bytes(size - 4))
        library.send_frame(0x1, b'{"type": "reset"}')
        time.sleep(random.uniform(0.2, 0.3))


def counted(sizes, pairs):
    large = sum(size >= MIB for size in sizes)
    return f"{large}/{pairs} large, {len(sizes) - large}/{pairs} small"


def pairs(port, count=12):
    reader = RawWebSocket(port, "/reader")
    library = RawWebSocket(port, "/library")
    paced = PacedReader(reader, 30e6)
    send_pairs(library, count)
    sizes, _ = paced.messages(1.0)
    return [reader, library], counted(sizes, count)


def burst(port, count=40, interval=0.01):
    reader = RawWebSocket(port, "/reader")
    library = RawWebSocket(port, "/library")
    # Masked beforehand, so that the burst goes out at the speed of the socket.
    frames = [masked_frame(0x2, index.to_bytes(4, "big") + bytes(MIB - 4)) for index in range(count)]
    paced = PacedReader(reader, 30e6)
    start = time.monotonic()
    for index, frame in enumerate(frames):
        time.sleep(max(0.0, start + index * interval - time.monotonic()))
        library.sock.sendall(frame)
    sizes, _ = paced.messages(1.0)
    return [reader, library], f"{len(sizes)}/{count}"


def slow(silent_count, count=16):
    def scenario(port):
        silent = [RawWebSocket(port, f"/viewer/{index}") for index in range(silent_count)]
        reader = RawWebSocket(port, "/reader")
        library = RawWebSocket(port, "/library")
        paced = PacedReader(reader, MIB)
        send_pairs(library, count)
        sizes, closed = paced.messages(2.0)
        return [*silent, reader, library], counted(sizes, count) + (", closed" if closed else ", open")

    return scenario


def tcp_mib():
    """The host's TCP memory as the kernel counts it, in MiB."""
    for line in pathlib.Path("/proc/net/sockstat").read_text().splitlines():
        if line.startswith("TCP:"):
            fields = line.split()
            return int(fields[fields.index("mem") + 1]) * os.sysconf("SC_PAGE_SIZE") / MIB
    return float("nan")


SCENARIOS = {
    "bodies": bodies,
    "viewers": viewers,
    "holders": holders,
    "connections": connections,
    "kernel": kernel,
    "pairs": pairs,
    "burst": burst,
    "slow0": slow(0),
    "slow100": slow(100),
    "slow400": slow(400),
}


def run(python, scenario, directory):
    process, port = start_relay(python, directory)
    try:
        time.sleep(0.5)
        idle, _ = resident_mib(process.pid)
        tcp_idle = tcp_mib()
        peers, delivered = SCENARIOS[scenario](port)
        after, peak = steady_resident_mib(process.pid)
        tcp = tcp_mib() - tcp_idle
        for peer in peers:
            (peer.sock if hasattr(peer, "sock") else peer).close()
        return idle, after, peak, tcp, delivered
    finally:
        stop(process)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    other = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    only = sys.argv[3].split(",") if len(sys.argv) > 3 else list(SCENARIOS)
    builds = {"before": other, "after": sys.executable}
    results = {}
    with tempfile.TemporaryDirectory() as directory:
        for _ in range(rounds):
            for scenario in only:
                for name, python in builds.items():
                    results.setdefault((scenario, name), []).append(run(python, scenario, directory))
    print(f"relay resident memory in MiB ({rounds} round(s); before = {other}, after = {sys.executable})")
    print(f"{'scenario':<13}{'build':<8}{'idle':>8}{'after':>8}{'peak':>8}{'growth':>8}{'tcp':>8}  delivered")
    for (scenario, name), runs in results.items():
        for idle, after, peak, tcp, delivered in runs:
            growth = peak - idle
            shown = "" if delivered is None else str(delivered)
            print(f"{scenario:<13}{name:<8}{idle:>8.0f}{after:>8.0f}{peak:>8.0f}{growth:>8.0f}{tcp:>8.0f}  {shown}")


if __name__ == "__main__":
    main()
