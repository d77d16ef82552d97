"""Messages per second and latency of the Lumeno relay, next to a minimal pure-Python relay.

Run after `bash scripts/run-tests.sh`, which builds the module and the load generator:
    .venv/bin/python bench/relay.py [SECONDS]
One library client sends 1 KiB messages to four Lumeno-side clients on 127.0.0.1 (the load
generator is native, one thread per client, so that it outpaces both relays). Throughput is
measured with at most 48 messages in flight; latency (send to receipt, over all four
receivers) at a steady 10 000 messages per second. Goals: at least 10x the Python relay's
messages per second, p99 under 1 ms.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KESTRO_PROBE_DIR", ROOT / "build" / "cmake"))
LOAD = BUILD / "kestro_relay_load"
sys.path.insert(0, str(ROOT / "tests" / "python" / "daemons"))
from daemon_support import free_port, start_daemon, stop, wait_until_serving  # noqa: E402

RATE = 10_000


def measure(port, mode, seconds, *extra):
    line = subprocess.run(
        [str(LOAD), str(port), mode, str(seconds), *map(str, extra)],
        capture_output=True,
        text=True,
        check=True,
        timeout=seconds + 60,
    ).stdout
    return {key: float(value) for key, value in (item.split("=") for item in line.split())}


def run_relay(name, start, seconds):
    process, port = start()
    try:
        throughput = measure(port, "throughput", seconds)
        latency = measure(port, "rate", seconds, RATE)
    finally:
        stop(process)
    lost = throughput["sent"] * 4 - throughput["delivered"] + latency["sent"] * 4 - latency["delivered"]
    return name, throughput["per_second"], latency["p50_us"], latency["p99_us"], int(lost)


def start_kestro(directory):
    def start():
        port = free_port()
        process = start_daemon("start_lumeno_daemon", directory, env={"KESTRO_LUMENO_PORT": str(port)})
        wait_until_serving(port, process)
        return process, port

    return start


def start_python():
    port = free_port()
    process = subprocess.Popen(
        [sys.executable, str(ROOT / "bench" / "python_relay.py"), str(port)], stdout=subprocess.PIPE, text=True
    )
    assert process.stdout.readline().strip() == "ready"
    time.sleep(0.1)
    return process, port


def main():
    if not LOAD.exists():
        sys.exit(f"{LOAD} is not built: run scripts/run-tests.sh first")
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    with tempfile.TemporaryDirectory() as directory:
        rows = [
            run_relay("kestro relay (Beast)", start_kestro(directory), seconds),
            run_relay("Python websockets relay", start_python, seconds),
        ]
    print(f"1 library client -> 4 Lumeno-side clients, 1 KiB messages, loopback, {seconds:g} s per run")
    print(f"{'relay':<26}{'messages/s':>12}{'p50 us':>10}{'p99 us':>10}{'lost':>7}   (latency at {RATE} msg/s)")
    for name, per_second, p50, p99, lost in rows:
        print(f"{name:<26}{per_second:>12,.0f}{p50:>10.1f}{p99:>10.1f}{lost:>7}")
    ratio = rows[0][1] / rows[1][1]
    print(f"throughput ratio {ratio:.1f}x (goal >= 10x); kestro p99 {rows[0][3]:.0f} us (goal < 1000 us)")


if __name__ == "__main__":
    main()
