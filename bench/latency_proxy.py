#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every chunk of bytes for DELAY_MS in
each direction, so a local database answers as a far one would (a round trip
costs 2 x DELAY_MS). Counts round trips: a client chunk that follows a
server chunk starts a new one.

    bench/latency_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS [COUNT_FILE]

The round trips so far are written to COUNT_FILE after each connection
closes. Runs until killed.
"""
import asyncio
import sys
import time


class Counter:
    def __init__(self, path):
        self.path = path
        self.round_trips = 0

    def save(self):
        if self.path:
            with open(self.path, "w") as f:
                f.write(f"{self.round_trips}\n")


async def pipe(reader, writer, delay, on_chunk):
    """Forwards chunks in order, each no earlier than delay after it came."""
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(send())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            on_chunk()
            queue.put_nowait((time.monotonic() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    listen, target, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    counter = Counter(sys.argv[4] if len(sys.argv) > 4 else None)
    delay = delay_ms / 1000.0

    async def handle(client_r, client_w):
        server_r, server_w = await asyncio.open_connection("127.0.0.1", target)
        last = {"from": "server"}

        def from_client():
            if last["from"] == "server":
                counter.round_trips += 1
            last["from"] = "client"

        def from_server():
            last["from"] = "server"

        await asyncio.gather(pipe(client_r, server_w, delay, from_client),
                             pipe(server_r, client_w, delay, from_server))
        counter.save()

    server = await asyncio.start_server(handle, "127.0.0.1", listen)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
