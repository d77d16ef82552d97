"""Plays the Lumeno application for the live-link tests, in a process of its own: every Lumeno
call holds the interpreter lock, so nothing in the test process could answer meanwhile.

As a script: `lumeno_app.py serve` listens on 127.0.0.1 (a free port) for library clients;
`lumeno_app.py connect URL` joins a relay as a Lumeno-side client. Either way it prints one JSON
line per event on stdout ({"event": "ready", "port": ...}, {"event": "open", "path": ...},
{"event": "message", "text": ..., "frames": N}, {"event": "close", "code": ...}) and answers each
request (a message with "reply_key") with the next instruction read from stdin:
{"reply": VALUE} answers with VALUE, "before": [TEXT, ...] sends those texts first, "key"
replaces the reply key, "silent": true sends no reply at all. An instruction
{"push": {"count": N, "size": BYTES}} is not kept for a request: N texts of that size go to the
latest connection at once, then {"event": "pushed"} is printed.

Imported by the tests: `App` runs the script and reads its lines."""

import json
import os
import queue
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def _main():
    from websockets.frames import Opcode
    from websockets.sync.client import connect
    from websockets.sync.server import serve

    out_lock = threading.Lock()
    instructions = queue.Queue()

    def emit(**record):
        with out_lock:
            sys.stdout.write(json.dumps(record) + "\n")
            sys.stdout.flush()

    latest = []

    def push(count, size):
        text = "x" * size  # not JSON: it can answer no request
        for _ in range(count):
            latest[-1].send(text)
        emit(event="pushed")

    def read_instructions():
        for line in sys.stdin:
            if line.strip():
                instruction = json.loads(line)
                if "push" in instruction:
                    push(**instruction["push"])
                else:
                    instructions.put(instruction)

    def count_frames(ws):
        """Counts the data frames of each message as they arrive; yields the counts in order."""
        counts, current = queue.Queue(), [0]
        receive = ws.protocol.recv_frame

        def counting(frame):
            if frame.opcode in (Opcode.TEXT, Opcode.BINARY, Opcode.CONT):
                current[0] += 1
                if frame.fin:
                    counts.put(current[0])
                    current[0] = 0
            receive(frame)

        ws.protocol.recv_frame = counting
        return counts

    threading.Thread(target=read_instructions, daemon=True).start()

    def converse(ws, path, frames):
        latest.append(ws)
        emit(event="open", path=path)
        try:
            for text in ws:
                emit(
                    event="message",
                    text=text if isinstance(text, str) else text.decode("latin-1"),
                    frames=frames.get(timeout=10),
                )
                try:
                    key = json.loads(text).get("reply_key")
                except (ValueError, AttributeError):
                    key = None
                if key is None:
                    continue
                instruction = instructions.get(timeout=10)
                for before in instruction.get("before", []):
                    ws.send(before)
                if not instruction.get("silent"):
                    ws.send(json.dumps({"reply": instruction.get("reply"), "reply_key": instruction.get("key", key)}))
        finally:
            emit(event="close", code=ws.close_code)

    def count_from_the_handshake(ws, request):
        # The counter must be in place before the client can send: it gets its pong, and may
        # send at once, before the handler runs.
        ws.frame_counts = count_frames(ws)

    if sys.argv[1] == "serve":
        with serve(
            lambda ws: converse(ws, ws.request.path, ws.frame_counts),
            "127.0.0.1",
            0,
            max_size=None,
            process_request=count_from_the_handshake,
        ) as server:
            emit(event="ready", port=server.socket.getsockname()[1])
            server.serve_forever()
    else:
        with connect(sys.argv[2], max_size=None) as ws:
            emit(event="ready", port=None)
            converse(ws, sys.argv[2], count_frames(ws))


class App:
    """The application process; `events` yields its records in order."""

    def __init__(self, *args):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "lumeno_app.py"), *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.records = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.next("ready")
        self.port = ready["port"]

    def _read(self):
        for line in self.process.stdout:
            self.records.put(json.loads(line))

    def next(self, event, timeout=10):
        """The next record; it must be of the given kind."""
        record = self.records.get(timeout=timeout)
        assert record["event"] == event, record
        return record

    def message(self, timeout=10):
        """The next message received, as text (connection openings before it are skipped); the
        number of frames it came in is kept in `frames`."""
        while True:
            record = self.records.get(timeout=timeout)
            if record["event"] == "message":
                self.frames = record["frames"]
                return record["text"]
            assert record["event"] == "open", record

    def nothing_more(self, within=0.3):
        try:
            record = self.records.get(timeout=within)
        except queue.Empty:
            return True
        raise AssertionError(f"unexpected: {record}")

    def answer(self, **instruction):
        self.process.stdin.write(json.dumps(instruction) + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)


if __name__ == "__main__":
    _main()
