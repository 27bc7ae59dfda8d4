#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every chunk of bytes for DELAY_MS in
each direction, so a local database answers as a far one would (a round trip
costs 2 x DELAY_MS). Counts round trips: a client chunk that follows a
server chunk starts a new one. Connections are independent of each other:
each has its own delay, as many clients of one far server would.

    bench/latency_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS [COUNT_FILE]

LISTEN_PORT 0 takes a free port and prints it, alone on a line, once it
listens: a port looked up beforehand may be taken by then.
COUNT_FILE is rewritten whole (by a rename) as a connection opens, names its
catalog and closes: the round trips so far on its first line, then `open N`
(connections open now), `total N` (connections accepted) and a line
`catalog NAME N` per PostgreSQL database asked for in the connections'
start-up messages. Runs until killed.
"""
import asyncio
import os
import resource
import struct
import sys
import time

SSL_REQUEST, GSSENC_REQUEST, CANCEL_REQUEST = 80877103, 80877104, 80877102


class Counter:
    def __init__(self, path):
        self.path = path
        self.round_trips = 0
        self.open = 0
        self.total = 0
        self.catalogs = {}
        self.dirty = False

    def touch(self):
        # One write per turn of the loop: a file write per connection would
        # hold up every other connection when many open at once.
        if self.path and not self.dirty:
            self.dirty = True
            asyncio.get_running_loop().call_soon(self.save)

    def save(self):
        self.dirty = False
        lines = [str(self.round_trips), f"open {self.open}", f"total {self.total}"]
        lines += [f"catalog {name} {n}" for name, n in sorted(self.catalogs.items())]
        # A reader between a truncation and the write would see no count at all.
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(tmp, self.path)


class StartUp:
    """The catalog a PostgreSQL connection asks for, read from the client's
    first bytes (after an SSL or GSS request, which the server refuses here)."""

    def __init__(self):
        self.buf = b""
        self.done = False

    def feed(self, data):
        """The catalog once the start-up message is whole, else None."""
        self.buf += data
        while len(self.buf) >= 8:
            length, code = struct.unpack("!ii", self.buf[:8])
            if code in (SSL_REQUEST, GSSENC_REQUEST) and length == 8:
                self.buf = self.buf[8:]
                continue
            self.done = True
            if code == CANCEL_REQUEST:
                return "(cancel)"
            if code >> 16 != 3 or not 8 < length <= 10000:
                return "(not PostgreSQL)"
            if len(self.buf) < length:
                self.done = False
                return None
            fields = self.buf[8:length].split(b"\0")
            params = dict(zip(fields[0::2], fields[1::2]))
            return (params.get(b"database") or params.get(b"user") or b"").decode("utf-8", "replace")
        return None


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
            on_chunk(data)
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
    # Two descriptors a connection: the default soft limit would cap a busy chain.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY else 65536, hard))
        except (ValueError, OSError):
            pass

    async def handle(client_r, client_w):
        counter.open += 1
        counter.total += 1
        counter.touch()
        try:
            try:
                server_r, server_w = await asyncio.open_connection("127.0.0.1", target)
            except OSError as e:
                print(f"latency_proxy: cannot reach port {target}: {e}", file=sys.stderr)
                client_w.close()
                return
            last = {"from": "server"}
            start_up = StartUp()

            def from_client(data):
                if last["from"] == "server":
                    counter.round_trips += 1
                last["from"] = "client"
                if not start_up.done:
                    name = start_up.feed(data)
                    if name is not None:
                        counter.catalogs[name] = counter.catalogs.get(name, 0) + 1
                        counter.touch()

            def from_server(_data):
                last["from"] = "server"

            await asyncio.gather(pipe(client_r, server_w, delay, from_client),
                                 pipe(server_r, client_w, delay, from_server))
        finally:
            counter.open -= 1
            counter.touch()

    server = await asyncio.start_server(handle, "127.0.0.1", listen, backlog=1024)
    if listen == 0:
        print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
