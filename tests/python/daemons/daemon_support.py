"""Helpers for the daemon tests: daemon processes, free ports, a raw WebSocket client and the
relay fixtures (imported by the test modules; a conftest here would shadow the shared one)."""

import base64
import http.client
import os
import re
import socket
import struct
import subprocess
import sys
import time

import pytest

LISTEN_FAILURE = b"[kestro.lumeno] Could not open port for server. Is it already running?"


# The address sanitizer keeps freed memory in quarantine: resident memory tells nothing there.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
# Only against a server that never answers: a busy machine may take seconds to.
SOCKET_TIMEOUT = 30


def resident_mib(pid):
    """Resident memory of a process in MiB, and its peak so far."""
    fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status"))
    return int(fields["VmRSS"].split()[0]) / 1024, int(fields["VmHWM"].split()[0]) / 1024


def steady_resident_mib(pid, deadline=30):
    """resident_mib() once the process has taken in what it was sent: its resident memory
    the same, within 1 MiB, half a second later."""
    end = time.monotonic() + deadline
    before = resident_mib(pid)
    while time.monotonic() < end:
        time.sleep(0.5)
        now = resident_mib(pid)
        if abs(now[0] - before[0]) < 1:
            return now
        before = now
    return before


def assert_peak_growth_below(pid, idle, bound_mib, steady=False):
    """The peak resident memory of a process stayed less than bound_mib above idle (once steady,
    with steady); not checked under the address sanitizer."""
    if SANITIZED:
        return
    _, peak = steady_resident_mib(pid) if steady else resident_mib(pid)
    assert peak - idle < bound_mib, f"grew by {peak - idle:.0f} MiB"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_daemon(function, directory, *extra, env=None):
    """Starts a Python process that calls kestro.<function>() with argv [-c, directory, *extra]."""
    code = f"import kestro, sys; result = kestro.{function}(); sys.stderr.write(f'result={{result}}\\n')"
    environment = {k: v for k, v in os.environ.items() if not k.startswith("KESTRO_")}
    environment.update(env or {})
    return subprocess.Popen(
        [sys.executable, "-c", code, str(directory), *extra],
        env=environment,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )


def finish(process, timeout=30):
    """Waits for a daemon process; returns (its function's result, stdout bytes). The time limit
    only stops a daemon that would not end: a busy machine starts an interpreter slowly."""
    stdout, stderr = process.communicate(timeout=timeout)
    lines = [line for line in stderr.decode().splitlines() if line.startswith("result=")]
    assert lines, stderr.decode()
    return int(lines[-1][len("result=") :]), stdout


def stop(process):
    if process.poll() is None:
        process.terminate()
        process.communicate(timeout=10)


def head_ping(port, host="127.0.0.1", timeout=SOCKET_TIMEOUT):
    connection = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        connection.request("HEAD", "/ping")
        response = connection.getresponse()
        response.read()
        return response
    finally:
        connection.close()


def wait_until_serving(port, process, deadline=60):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if process.poll() is not None:
            raise AssertionError(f"relay ended early: {process.communicate()}")
        try:
            if head_ping(port, timeout=0.5).status == 200:
                return
        except OSError:
            time.sleep(0.02)
    raise AssertionError("relay did not start serving")


class RawWebSocket:
    """A WebSocket client on a plain socket, for what well-behaved clients never do."""

    def __init__(self, port, path="/", receive_buffer=None, headers=()):
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(SOCKET_TIMEOUT)
        self.sock.connect(("127.0.0.1", port))
        self.pending = bytearray()  # grows in place: a message of many MiB arrives in small reads
        key = base64.b64encode(os.urandom(16)).decode()
        request = (
            f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
        )
        request += "".join(f"{name}: {value}\r\n" for name, value in headers)
        self.sock.sendall(request.encode() + b"\r\n")
        self.status = self._read_head().split(b" ", 2)[1]

    def _read_head(self):
        while b"\r\n\r\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed during the handshake")
            self.pending += chunk
        head, rest = self.pending.split(b"\r\n\r\n", 1)
        self.pending = bytearray(rest)
        return bytes(head)

    def _read_exact(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            self.pending += chunk
        data = bytes(self.pending[:count])
        del self.pending[:count]
        return data

    def read_frame(self):
        """(fin, opcode, payload) of the next frame from the server (never masked)."""
        first, second = self._read_exact(2)
        assert not second & 0x80, "server frames are not masked"
        length = second & 0x7F
        if length == 126:
            (length,) = struct.unpack("!H", self._read_exact(2))
        elif length == 127:
            (length,) = struct.unpack("!Q", self._read_exact(8))
        return bool(first & 0x80), first & 0x0F, self._read_exact(length)

    def send_frame(self, opcode, payload, *, masked=True, fin=True):
        header = bytes([(0x80 if fin else 0) | opcode])
        mask_bit = 0x80 if masked else 0
        if len(payload) < 126:
            header += bytes([mask_bit | len(payload)])
        elif len(payload) < 1 << 16:
            header += bytes([mask_bit | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([mask_bit | 127]) + struct.pack("!Q", len(payload))
        if masked:
            mask = os.urandom(4)
            if payload:
                # One big-integer XOR: fast enough for payloads of many MiB.
                key = (mask * (len(payload) // 4 + 1))[: len(payload)]
                payload = (int.from_bytes(payload, "big") ^ int.from_bytes(key, "big")).to_bytes(len(payload), "big")
            header += mask
        self.sock.sendall(header + payload)

    def closed_by_server(self):
        """True when the server ends the connection (after a close frame or without one)."""
        try:
            while True:
                _, opcode, _ = self.read_frame()
                if opcode == 0x8:
                    return True
        except TimeoutError:  # an OSError too: it must be caught first
            return False
        except (ConnectionError, OSError):
            return True

    def close(self):
        self.sock.close()


def raw_exchange(port, data, timeout=SOCKET_TIMEOUT):
    """Sends bytes on a fresh connection; returns what comes back: one complete response, or
    everything until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        received = b""
        try:
            while chunk := sock.recv(65536):
                received += chunk
                head, separator, body = received.partition(b"\r\n\r\n")
                length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
                if separator and (length is None or len(body) >= int(length.group(1))):
                    break
        except ConnectionResetError:
            pass
        return received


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
        process = start_daemon(
            "start_lumeno_daemon", directory, *extra, env={"KESTRO_LUMENO_PORT": str(port), **(env or {})}
        )
        processes.append(process)
        wait_until_serving(port, process)
        return Relay(process, port, directory)

    yield start
    for process in processes:
        stop(process)


@pytest.fixture
def relay(start_relay):
    return start_relay()


def make_certificates(directory, names):
    """A test CA (ca.pem) and a server certificate for the given DNS names or IP addresses,
    signed by it (server.pem, server.key). Returns the three paths."""
    import datetime
    import ipaddress

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    validity = dict(
        not_valid_before=now - datetime.timedelta(minutes=5), not_valid_after=now + datetime.timedelta(days=1)
    )

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (
        x509.CertificateBuilder(
            subject_name=name("kestro test CA"),
            issuer_name=name("kestro test CA"),
            public_key=ca_key.public_key(),
            serial_number=x509.random_serial_number(),
            **validity,
        )
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .add_extension(
            x509.KeyUsage(
                digital_signature=False,
                content_commitment=False,
                key_encipherment=False,
                data_encipherment=False,
                key_agreement=False,
                key_cert_sign=True,
                crl_sign=True,
                encipher_only=False,
                decipher_only=False,
            ),
            critical=True,
        )
        .sign(ca_key, hashes.SHA256())
    )

    def alternative(text):
        try:
            return x509.IPAddress(ipaddress.ip_address(text))
        except ValueError:
            return x509.DNSName(text)

    key = ec.generate_private_key(ec.SECP256R1())
    server = (
        x509.CertificateBuilder(
            subject_name=name(names[0]),
            issuer_name=ca.subject,
            public_key=key.public_key(),
            serial_number=x509.random_serial_number(),
            **validity,
        )
        .add_extension(x509.SubjectAlternativeName([alternative(n) for n in names]), critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .sign(ca_key, hashes.SHA256())
    )

    paths = directory / "ca.pem", directory / "server.pem", directory / "server.key"
    paths[0].write_bytes(ca.public_bytes(serialization.Encoding.PEM))
    paths[1].write_bytes(server.public_bytes(serialization.Encoding.PEM))
    paths[2].write_bytes(
        key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())
    )
    return paths


class TelemetryService:
    """An HTTPS server on 127.0.0.1 that records every request and answers with `status`;
    `during_request` runs before the answer, while the uploader waits for it."""

    def __init__(self, certificate, key):
        import http.server
        import ssl
        import threading

        self.requests = []
        self.status = 200
        self.during_request = None
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_PUT(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                service.requests.append((self.command, self.path, dict(self.headers), body))
                if service.during_request:
                    service.during_request()
                self.send_response(service.status)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_POST = do_GET = do_PUT

            def log_message(self, *args):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
