import asyncio
import contextlib
import http.client
import os
import random
import socket
import subprocess
import sys

import pytest
import websockets
from websockets.asyncio.client import connect

from daemon_support import (
    LISTEN_FAILURE,
    SOCKET_TIMEOUT,
    RawWebSocket,
    assert_peak_growth_below,
    finish,
    free_port,
    head_ping,
    raw_exchange,  # noqa: F401
    relay,
    resident_mib,
    start_daemon,
    start_relay,
)

MIB = 1024 * 1024
TEN_MIB = 10 * MIB


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 60))


async def nothing_arrives(ws, within=0.2):
    with pytest.raises(TimeoutError):
        await asyncio.wait_for(ws.recv(), within)
    return True


def request(port, method, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=SOCKET_TIMEOUT)
    try:
        connection.request(method, path)
        response = connection.getresponse()
        return response, response.read()
    finally:
        connection.close()


def test_http_routes(relay):
    response = head_ping(relay.port)
    assert response.status == 200 and response.reason == "OK"
    assert response.getheader("Content-Type") == "text/html; charset=utf-8"
    assert response.getheader("Content-Length") == "0"
    assert response.getheader("Date").endswith(" GMT")

    for method, path in [("GET", "/ping"), ("GET", "/library"), ("POST", "/"), ("HEAD", "/other"), ("GET", "/")]:
        response, body = request(relay.port, method, path)
        assert (response.status, response.reason) == (404, "File Not Found"), (method, path)
        assert body == (b"" if method == "HEAD" else b"<h1>File Not Found</h1>")


def test_messages_cross_sides_with_their_frame_type_and_never_come_back(relay):
    async def scenario():
        async with (
            connect(relay.url("/")) as lumeno_a,
            connect(relay.url("/ping")) as lumeno_b,
            connect(relay.url("/library")) as library_a,
            connect(relay.url("/library?x=1")) as library_b,
        ):
            await library_a.send("text from the library")
            await library_a.send(b"\x00binary\xff")
            for lumeno in (lumeno_a, lumeno_b):
                assert await lumeno.recv() == "text from the library"
                assert await lumeno.recv() == b"\x00binary\xff"
            await lumeno_b.send(b"frame")
            await lumeno_b.send("")
            for library in (library_a, library_b):
                assert await library.recv() == b"frame"
                assert await library.recv() == ""
            # Neither the sender nor its own side hears a message again.
            for ws in (lumeno_a, lumeno_b, library_a, library_b):
                assert await nothing_arrives(ws, 0.1)

    run(scenario())


def test_library_clients_need_a_lumeno_side(relay):
    async def scenario():
        library = await connect(relay.url("/library"))
        with pytest.raises(websockets.ConnectionClosedError) as closed:
            await library.recv()
        assert closed.value.rcvd is None  # dropped without a close frame

        async with connect(relay.url("/")) as lumeno, connect(relay.url("/library")) as library:
            await lumeno.close()
            # The library client stays; what it says meanwhile reaches nobody.
            await library.send("lost")
            async with connect(relay.url("/")) as newcomer:
                await library.ping()  # the relay has handled "lost" before this pong
                await library.send("found")
                assert await newcomer.recv() == "found"

        async with connect(relay.url("/")) as lumeno:
            await lumeno.send("nobody listens")
            async with connect(relay.url("/library")) as library:
                await lumeno.send("somebody listens")
                assert await library.recv() == "somebody listens"

    run(scenario())


def test_message_size_limit(relay):
    async def scenario():
        async with (
            connect(relay.url("/"), max_size=None) as lumeno,
            connect(relay.url("/library"), max_size=None) as other,
        ):
            async with connect(relay.url("/library"), max_size=None) as library:
                largest = random.randbytes(TEN_MIB)
                await library.send(largest)
                assert await lumeno.recv() == largest
                with pytest.raises(websockets.ConnectionClosedError) as closed:
                    await library.send(b"x" * (TEN_MIB + 1))
                    await library.recv()
                assert closed.value.rcvd.code == 1009
            await other.send("the others carry on")
            assert await lumeno.recv() == "the others carry on"
            assert await nothing_arrives(lumeno)

    run(scenario())


def test_slow_reader_loses_messages_while_others_receive_all(relay):
    count, size = 60, 256 * 1024

    async def scenario():
        slow = RawWebSocket(relay.port, "/slow", receive_buffer=4096)
        assert slow.status == b"101"
        async with (
            connect(relay.url("/"), max_size=None) as fast,
            connect(relay.url("/library"), max_size=None) as library,
        ):
            # Each message is sent once the reader that keeps up has it, so only the slow one lags.
            for index in range(count):
                await library.send(index.to_bytes(4, "big") + bytes(size))
                assert (await fast.recv())[:4] == index.to_bytes(4, "big")

            slow.sock.settimeout(0.5)
            indices = []
            try:
                while True:
                    fin, opcode, payload = slow.read_frame()
                    assert (fin, opcode, len(payload)) == (True, 2, size + 4)
                    indices.append(int.from_bytes(payload[:4], "big"))
            except TimeoutError:
                pass
            assert 0 < len(indices) < count
            assert indices == sorted(set(indices))
            # Still connected, in both directions.
            slow.send_frame(0x1, b"still here")
            assert await library.recv() == "still here"
            await library.send("and you?")
            slow.sock.settimeout(SOCKET_TIMEOUT)
            assert slow.read_frame() == (True, 1, b"and you?")
        slow.close()

    run(scenario())


def test_clients_come_and_go_while_messages_flow(relay):
    visitors, per_visitor = 200, 25

    async def scenario():
        anchor = await connect(relay.url("/anchor"))
        # The producer never reads: it keeps whatever the anchor sends it unread.
        library = await connect(relay.url("/library"), max_queue=None)
        received_by_anchor = []
        sent = 0
        done = asyncio.Event()

        async def produce():
            nonlocal sent
            while not done.is_set():
                # Stay well inside the send buffer of every reader, so nothing may be dropped.
                while sent - len(received_by_anchor) > 200:
                    await asyncio.sleep(0.001)
                await library.send(str(sent))
                sent += 1
                await asyncio.sleep(0.0005)
            await library.send("end")

        async def anchor_reads():
            while (message := await anchor.recv()) != "end":
                received_by_anchor.append(int(message))

        async def visit(index):
            await asyncio.sleep(random.uniform(0, 1.5))
            path = "/library" if index % 10 == 0 else f"/visitor/{index}"
            ws = await connect(relay.url(path))
            if path == "/library":
                # A library visitor hears the anchor, other visitors' greetings included.
                await anchor.send(f"hello {index}")
                while (message := await ws.recv()) != f"hello {index}":
                    assert message.startswith("hello ")
            else:
                got = [int(await ws.recv()) for _ in range(per_visitor)]
                assert got == list(range(got[0], got[0] + per_visitor)), got
            if index % 3 == 0:
                ws.transport.abort()  # gone without a goodbye
            else:
                await ws.close()

        producer = asyncio.create_task(produce())
        reader = asyncio.create_task(anchor_reads())
        await asyncio.gather(*(visit(index) for index in range(visitors)))
        done.set()
        await producer
        await asyncio.wait_for(reader, 10)
        assert received_by_anchor == list(range(sent))
        assert sent > per_visitor
        await anchor.close()
        await library.close()

    run(scenario())
    assert relay.process.poll() is None
    assert head_ping(relay.port).status == 200


@pytest.mark.parametrize(
    "data, answer",
    [
        (b"garbage\r\n\r\n", b""),
        (b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X-Long: " + b"a" * 20000 + b"\r\n\r\n", b""),
        (
            b"GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            b"Sec-WebSocket-Key: tooshort\r\nSec-WebSocket-Version: 13\r\n\r\n",
            b"HTTP/1.1 404 File Not Found\r\n",
        ),
        (
            b"GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
            b"HTTP/1.1 4",
        ),
        (
            b"GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
            b"HTTP/1.1 4",
        ),
    ],
    ids=["garbage", "huge header", "short key", "no version", "no upgrade"],
)
def test_malformed_handshakes_are_refused(relay, data, answer):
    received = raw_exchange(relay.port, data)
    if answer:
        assert received.startswith(answer), received
    else:
        assert received == b""
    assert head_ping(relay.port).status == 200


@pytest.mark.parametrize(
    "frame",
    [
        dict(opcode=0x1, payload=b"unmasked", masked=False),
        dict(opcode=0x3, payload=b"reserved opcode"),
        dict(opcode=0x1, payload=b"\xff\xfe not utf-8"),
        dict(opcode=0x0, payload=b"continuation of nothing"),
        dict(opcode=0x9, payload=b"fragmented ping", fin=False),
    ],
    ids=["unmasked", "reserved opcode", "bad utf-8", "lone continuation", "fragmented control"],
)
def test_malformed_frames_close_only_their_connection(relay, frame):
    async def scenario():
        async with connect(relay.url("/")) as lumeno, connect(relay.url("/library")) as library:
            bad = RawWebSocket(relay.port, "/library")
            bad.send_frame(**frame)
            assert bad.closed_by_server()
            bad.close()
            await library.send("unaffected")
            assert await lumeno.recv() == "unaffected"
            assert await nothing_arrives(lumeno)

    run(scenario())


def test_foreign_browser_origins_are_refused(start_relay):
    relay = start_relay(env={"KESTRO_LUMENO_ALLOWED_ORIGINS": "https://studio.example, https://other.example"})

    async def scenario():
        for origin in ("http://evil.example", "null", "https://studio.example.evil.example"):
            with pytest.raises(websockets.InvalidStatus) as refused:
                await connect(relay.url("/"), origin=origin)
            assert refused.value.response.status_code == 403
        async with (
            connect(relay.url("/"), origin="https://studio.example") as listed,
            connect(relay.url("/"), origin="http://localhost:5173") as local,
            connect(relay.url("/library"), origin="http://127.0.0.1") as library,
        ):
            await library.send("hi")
            assert await listed.recv() == "hi"
            assert await local.recv() == "hi"

    run(scenario())


def non_loopback_address():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("192.0.2.1", 9))  # no packet is sent; this only picks the outgoing address
            address = s.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


def test_listens_on_loopback_unless_widened(start_relay):
    address = non_loopback_address()
    if address is None:
        pytest.skip("this machine has no non-loopback address")
    narrow = start_relay()
    with pytest.raises(OSError):
        head_ping(narrow.port, host=address)
    wide = start_relay(env={"KESTRO_LUMENO_HOST": "0.0.0.0"})
    assert head_ping(wide.port, host=address).status == 200


def test_port_setting_takes_leading_digits(start_relay):
    port = free_port()
    relay = start_relay(env={"KESTRO_LUMENO_PORT": f"{port}abc"}, port=port)
    assert head_ping(relay.port).status == 200


@pytest.mark.parametrize("extra", [(), ("--close-automatically",)])
def test_taken_or_impossible_port_logs_and_returns(relay, tmp_path, extra):
    reasons = {str(relay.port): "Address already in use", "70000": "not a TCP port (0 to 65535)"}
    reasons["-1"] = reasons["70000"]
    for index, (port, reason) in enumerate(reasons.items()):
        (tmp_path / f"{index}").mkdir()
        process = start_daemon("start_lumeno_daemon", tmp_path / f"{index}", *extra, env={"KESTRO_LUMENO_PORT": port})
        result, stdout = finish(process)
        assert result == 0
        assert stdout.count(LISTEN_FAILURE) == 1, stdout
        assert stdout.count(b"[kestro.lumeno]") == 2, stdout
        assert f"[kestro.lumeno] Could not listen on 127.0.0.1:{port}: {reason}\x1b".encode() in stdout, stdout
    # The first relay kept its port and its clients.
    assert head_ping(relay.port).status == 200


# The pool runs in a process of its own: a forked child that hung on its logger would
# otherwise leave the worker behind.
FORKED_DAEMON = """
import multiprocessing, os, sys
import kestro

def daemon(directory):
    sys.argv = ["daemon", directory]
    os.environ["KESTRO_LUMENO_PORT"] = "70000"
    return kestro.start_lumeno_daemon()

if __name__ == "__main__":
    with multiprocessing.get_context("fork").Pool(1) as pool:
        results = [pool.apply_async(daemon, (sys.argv[1] + f"/{i}",)).get(10) for i in range(2)]
    sys.stderr.write(f"result={results}\\n")
"""


def test_daemon_in_a_forked_process_logs_and_returns(tmp_path):
    for index in range(2):
        (tmp_path / f"{index}").mkdir()
    script = tmp_path / "forked.py"
    script.write_text(FORKED_DAEMON)
    process = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True, timeout=60)
    assert process.returncode == 0, process.stderr.decode()
    assert b"result=[0, 0]" in process.stderr
    assert process.stdout.count(LISTEN_FAILURE) == 2, process.stdout


def logged_lines(stdout):
    """The log lines without their colour sequences."""
    return [line.removeprefix("\x1b[1;31m").removesuffix("\x1b[0m") for line in stdout.decode().splitlines()]


def test_second_relay_in_the_same_directory_does_not_start(relay):
    process = start_daemon("start_lumeno_daemon", relay.directory, env={"KESTRO_LUMENO_PORT": str(free_port())})
    result, stdout = finish(process)
    pid_file = relay.directory / "lumeno.pid"
    assert result == 1
    assert logged_lines(stdout) == [
        f"[kestro.lumeno] Relay already running: '{pid_file}' names process {relay.process.pid}, which is alive"
    ]
    assert pid_file.read_text() == str(relay.process.pid)


def missing(tmp_path):
    return tmp_path / "missing"


def a_file(tmp_path):
    (tmp_path / "file").write_text("")
    return tmp_path / "file"


def pid_file_is_a_directory(tmp_path):
    (tmp_path / "lumeno.pid").mkdir()
    return tmp_path


def pid_file_is_a_link(tmp_path):
    (tmp_path / "lumeno.pid").symlink_to(tmp_path / "elsewhere")
    return tmp_path


@pytest.mark.parametrize(
    "make_folder, reason",
    [
        (missing, "No such file or directory"),
        (a_file, "Not a directory"),
        (pid_file_is_a_directory, "Is a directory"),
        (pid_file_is_a_link, "it is a symbolic link"),
    ],
    ids=["missing folder", "folder is a file", "pid file is a directory", "pid file is a link"],
)
def test_unusable_pid_folder_is_logged_and_left_alone(tmp_path, make_folder, reason):
    folder = make_folder(tmp_path)
    before = sorted(tmp_path.rglob("*"))
    process = start_daemon("start_lumeno_daemon", folder, env={"KESTRO_LUMENO_PORT": str(free_port())})
    result, stdout = finish(process)
    assert result == 1
    assert logged_lines(stdout) == [f"[kestro.lumeno] Could not use folder '{folder}' for lumeno.pid: {reason}"]
    assert sorted(tmp_path.rglob("*")) == before


def test_a_reader_that_keeps_up_gets_every_message(relay):
    # Each large message is far beyond the 64 KiB that may wait for a recipient; one that has
    # read everything sent before must still get each message, large or small.
    large, rounds = 512 * 1024, 20

    async def scenario():
        async with (
            connect(relay.url("/"), max_size=None) as lumeno,
            connect(relay.url("/library"), max_size=None) as library,
        ):
            sent, received = [], []
            for index in range(rounds):
                for message in (index.to_bytes(4, "big") + random.randbytes(large), f"small {index}"):
                    sent.append(message)
                    await library.send(message)
                    with contextlib.suppress(TimeoutError):
                        received.append(await asyncio.wait_for(lumeno.recv(), SOCKET_TIMEOUT))
            assert [m if isinstance(m, str) else len(m) for m in received] == [
                m if isinstance(m, str) else len(m) for m in sent
            ]
            assert received == sent

    run(scenario())


def test_a_message_right_behind_a_large_one_reaches_a_reader_that_keeps_up(relay):
    # The kernel takes far less than the large message at once: the rest waits in the relay while
    # the small one comes in, and the small one waits behind it instead of being dropped.
    reader = RawWebSocket(relay.port, "/reader")
    library = RawWebSocket(relay.port, "/library")
    for index in range(4):
        large = index.to_bytes(4, "big") + random.randbytes(4 * MIB - 4)
        library.send_frame(0x2, large)
        library.send_frame(0x1, f"reset {index}".encode())
        assert reader.read_frame() == (True, 2, large)
        assert reader.read_frame() == (True, 1, f"reset {index}".encode())
    reader.close()
    library.close()


def relay_sockets(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        with contextlib.suppress(FileNotFoundError):
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
    return count


def test_past_the_budget_viewers_that_never_read_make_way_for_one_that_reads_slowly(relay):
    # The kernel queues of 400 viewers that never read pass the relay's 64 MiB budget by far. The
    # reader falls behind, and the relay refills its kernel queue as it drains: that queue never
    # looks shorter, only the bytes the reader takes show that it moves.
    silent = [RawWebSocket(relay.port, f"/viewer/{index}") for index in range(400)]
    reader = RawWebSocket(relay.port, "/reader")
    library = RawWebSocket(relay.port, "/library")
    sockets = relay_sockets(relay.process.pid)
    # Having read a message before, the reader has taken more right after the next large one than
    # a receive buffer that nobody reads ever holds, however recently the relay looked at each.
    warm_up = bytes(256 * 1024)
    library.send_frame(0x2, warm_up)
    assert reader.read_frame() == (True, 2, warm_up)
    for index in range(8):
        library.send_frame(0x2, index.to_bytes(4, "big") + bytes(MIB - 4))
        library.send_frame(0x1, b"reset")
        reader._read_exact(128 * 1024)
    assert relay_sockets(relay.process.pid) < sockets - 100

    # Still connected: once it has read what was held for it, a message reaches it again.
    for ws in silent:
        ws.close()
    received = bytearray(reader.pending)
    while b"still there?" not in received:
        library.send_frame(0x1, b"still there?")
        chunk = reader.sock.recv(1 << 20)
        assert chunk, "closed by the relay"
        received += chunk
    reader.close()
    library.close()


def hold_unfinished(ws, size):
    """Sends `size` bytes of a message that never ends; returns once the relay has read them
    (its answer to a ping sent after them)."""
    ws.send_frame(0x2, bytes(size), fin=False)
    ws.send_frame(0x9, b"sync")
    while True:
        _, opcode, payload = ws.read_frame()
        if opcode == 0xA and payload == b"sync":
            return


def is_closed(ws):
    """Whether the relay has closed this connection; reads nothing that is pending."""
    ws.sock.setblocking(False)
    try:
        return ws.sock.recv(1, socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except ConnectionError:
        return True
    finally:
        ws.sock.settimeout(SOCKET_TIMEOUT)


def test_past_the_memory_limit_the_longest_stalled_holder_makes_way(relay):
    # 64 MiB in all: six senders near the 10 MiB message limit and a seventh fill it exactly.
    # A relay with no Lumeno-side client refuses library clients: open the senders first.
    senders = [RawWebSocket(relay.port, f"/sender/{index}") for index in range(7)]
    library = RawWebSocket(relay.port, "/library")
    for sender in senders[:6]:
        hold_unfinished(sender, TEN_MIB - 1024)
    hold_unfinished(senders[6], 4 * 1024 * 1024 + 6 * 1024)

    # The one that sends more carries on; the one silent for longest is closed for it.
    greedy = RawWebSocket(relay.port, "/greedy")
    hold_unfinished(greedy, 64 * 1024)
    assert senders[0].closed_by_server()
    assert [is_closed(sender) for sender in senders[1:]] == [False] * 6

    # The others keep their connections and their messages.
    greedy.send_frame(0x0, b"end")
    assert library.read_frame() == (True, 2, bytes(64 * 1024) + b"end")
    senders[1].send_frame(0x0, b"end")
    fin, opcode, payload = library.read_frame()
    assert (fin, opcode, len(payload), payload[-3:]) == (True, 2, TEN_MIB - 1024 + 3, b"end")
    # What that message held is free again: this takes nobody's place.
    latecomer = RawWebSocket(relay.port, "/latecomer")
    hold_unfinished(latecomer, 8 * 1024 * 1024)
    latecomer.send_frame(0x0, b"")
    assert len(library.read_frame()[2]) == 8 * 1024 * 1024
    assert [is_closed(sender) for sender in senders[2:]] == [False] * 5
    for ws in (*senders, greedy, latecomer, library):
        ws.close()


def test_silent_holders_do_not_lock_out_the_library_client(relay):
    viewer = RawWebSocket(relay.port, "/viewer")
    library = RawWebSocket(relay.port, "/library")
    idle, _ = resident_mib(relay.process.pid)
    holders = []
    for index in range(70):
        holders.append(RawWebSocket(relay.port, f"/holder/{index}"))
        hold_unfinished(holders[-1], MIB)

    library.send_frame(0x2, b"honest" + bytes(MIB - 6))
    assert viewer.read_frame() == (True, 2, b"honest" + bytes(MIB - 6))
    # The holders silent for longest made way, in that order; the library client stays.
    closed = [index for index, holder in enumerate(holders) if is_closed(holder)]
    assert closed == list(range(len(closed))) and 6 <= len(closed) <= 10, closed
    assert not is_closed(library)
    assert_peak_growth_below(relay.process.pid, idle, 100)
    for ws in (*holders, viewer, library):
        ws.close()


def test_viewers_that_never_read_share_one_copy(relay):
    size = 9 * MIB
    viewers = [RawWebSocket(relay.port, f"/viewer/{index}", receive_buffer=4096) for index in range(40)]
    reader = RawWebSocket(relay.port, "/reader")
    library = RawWebSocket(relay.port, "/library")
    idle, _ = resident_mib(relay.process.pid)
    for index in range(3):
        library.send_frame(0x2, bytes([index]) * size)
        assert reader.read_frame() == (True, 2, bytes([index]) * size)
    # One copy of a message each would be 360 MiB.
    assert_peak_growth_below(relay.process.pid, idle, 100)

    # Those that read again find the first message whole and the second, which waited behind it;
    # the third and what came while the second waited were dropped; then what comes once they
    # caught up.
    library.send_frame(0x1, b"caught up?")
    assert reader.read_frame() == (True, 1, b"caught up?")
    for viewer in viewers[:3]:
        assert viewer.read_frame() == (True, 2, bytes([0]) * size)
        assert viewer.read_frame() == (True, 2, bytes([1]) * size)
    library.send_frame(0x1, b"yes")
    for viewer in (*viewers[:3], reader):
        assert viewer.read_frame() == (True, 1, b"yes")
    for ws in (*viewers, reader, library):
        ws.close()


UPGRADE = (
    b"GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
)


@pytest.mark.parametrize(
    "request_bytes, answer",
    [
        (UPGRADE + b"Content-Length: 5\r\n\r\nhello", b"HTTP/1.1 413 Payload Too Large\r\n"),
        (UPGRADE + b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", b"HTTP/1.1 413 Payload Too Large\r\n"),
        (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", b"HTTP/1.1 413 Payload Too Large\r\n"),
        (b"HEAD /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", b"HTTP/1.1 413 Payload Too Large\r\n"),
        (UPGRADE + b"Content-Length: 0\r\n\r\n", b"HTTP/1.1 101 Switching Protocols\r\n"),
        (b"HEAD /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", b"HTTP/1.1 200 OK\r\n"),
    ],
    ids=["upgrade", "chunked upgrade", "post", "ping with body", "upgrade without body", "ping without body"],
)
def test_requests_with_a_body_are_refused(relay, request_bytes, answer):
    with socket.create_connection(("127.0.0.1", relay.port), timeout=SOCKET_TIMEOUT) as sock:
        sock.sendall(request_bytes)
        received = b""
        while b"\r\n\r\n" not in received:
            received += sock.recv(65536)
        assert received.startswith(answer), received
        if b" 413 " in answer:
            assert b"\r\nConnection: close\r\n" in received
            while chunk := sock.recv(65536):  # then closed
                received += chunk
    assert head_ping(relay.port).status == 200


def test_large_request_bodies_are_not_taken_in(relay):
    idle, _ = resident_mib(relay.process.pid)
    head = UPGRADE + f"Content-Length: {MIB}\r\n\r\n".encode()
    sockets = []
    for _ in range(300):
        sockets.append(socket.create_connection(("127.0.0.1", relay.port), timeout=SOCKET_TIMEOUT))
        with contextlib.suppress(OSError):  # refused while sending
            sockets[-1].sendall(head + bytes(MIB))
    assert head_ping(relay.port).status == 200
    assert_peak_growth_below(relay.process.pid, idle, 100, steady=True)
    for sock in sockets:
        sock.close()
