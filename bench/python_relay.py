"""A minimal relay in pure Python on `websockets`, doing the Lumeno relay's job: messages of
"/library" clients go to every client of any other path and back. The yardstick for
bench/relay.py.

    python bench/python_relay.py PORT
"""

import asyncio
import sys

from websockets.asyncio.server import broadcast, serve

library, lumeno = set(), set()


async def handler(ws):
    own, others = (library, lumeno) if ws.request.path == "/library" else (lumeno, library)
    if own is library and not lumeno:
        return
    own.add(ws)
    try:
        async for message in ws:
            broadcast(others, message)
    finally:
        own.discard(ws)


async def main(port):
    async with serve(handler, "127.0.0.1", port, compression=None, max_size=10 * 1024 * 1024):
        print("ready", flush=True)
        await asyncio.get_running_loop().create_future()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1])))
