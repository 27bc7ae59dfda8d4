"""A PostgreSQL-aware TCP proxy for bench/soak, run in a thread of the soak.

Like bench/latency_proxy.py it forwards bytes between 127.0.0.1:LISTEN and
the cluster, optionally held DELAY_MS in each direction, but it reads the
start-up packet (so it knows each connection's database) and the client's
messages (so it can count statements). The soak uses that to stop a
database (new connections get the FATAL error a stopped one gives, open ones
are cut), to cut a link before a chosen statement reaches the server, and to
cut it in doubt: the statement reaches the server, its answer never reaches
the client, then both ends are closed.

    proxy = Proxy(listen_port, target_port, delay_ms=0)
    proxy.start()
    proxy.refuse("HQX", "57P03", "the database system is shutting down")
    rule = proxy.arm(Rule(db="HQX", pattern=r"(?i)update\\s+erplog", nth=2, in_doubt=True), on_fire)
    ...
    proxy.stop()
"""
import asyncio
import re
import struct
import threading

SSL_REQUEST = 80877103
GSSENC_REQUEST = 80877104
CANCEL_REQUEST = 80877102

# How long a link cut in doubt holds the client waiting before it closes:
# long enough for the server to finish the statement it was given.
IN_DOUBT_HOLD = 0.5


def error_response(sqlstate, message):
    body = b"SFATAL\0VFATAL\0C" + sqlstate.encode() + b"\0M" + message.encode() + b"\0\0"
    return b"E" + struct.pack("!I", len(body) + 4) + body


def statement_of(kind, body):
    """The SQL text a client message carries: a simple query or a Parse."""
    if kind == b"Q":
        return body.split(b"\0", 1)[0].decode("utf-8", "replace")
    if kind == b"P":
        parts = body.split(b"\0", 2)
        if len(parts) >= 2:
            return parts[1].decode("utf-8", "replace")
    return None


class Rule:
    """A cut armed on one database (or any when db is None): fires at the
    nth statement from now that matches pattern (every statement when None)."""

    def __init__(self, db=None, pattern=None, nth=1, in_doubt=True, tag=""):
        self.db = db
        self.pattern = re.compile(pattern) if pattern else None
        self.nth = max(1, int(nth))
        self.in_doubt = in_doubt
        self.tag = tag
        self.seen = 0
        self.fired = None  # (db, statement) once fired

    def matches(self, db, sql):
        if self.fired or (self.db is not None and self.db != db):
            return False
        if self.pattern and not self.pattern.search(sql):
            return False
        self.seen += 1
        return self.seen >= self.nth


class Link:
    def __init__(self, db, client_w, server_w):
        self.db = db
        self.client_w = client_w
        self.server_w = server_w
        self.mute = False  # the server's answers are dropped from now on

    def abort(self):
        for w in (self.client_w, self.server_w):
            try:
                w.transport.abort()
            except Exception:
                pass


class Proxy:
    def __init__(self, listen_port, target_port, delay_ms=0.0):
        self.listen_port = int(listen_port)
        self.target_port = int(target_port)
        self.delay = float(delay_ms) / 1000.0
        self.lock = threading.Lock()
        self.refused = {}  # db -> (sqlstate, message)
        self.rules = []  # [(Rule, callback)]
        self.links = set()
        self.statements = {}  # db -> count
        self.connections = {}  # db -> count
        self.loop = None
        self.thread = None
        self.server = None

    # The soak's side; every method may be called from any thread.

    def start(self):
        ready = threading.Event()

        def main():
            self.loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self.loop)
            self.server = self.loop.run_until_complete(
                asyncio.start_server(self._handle, "127.0.0.1", self.listen_port))
            ready.set()
            self.loop.run_forever()

        self.thread = threading.Thread(target=main, name="soak-proxy", daemon=True)
        self.thread.start()
        if not ready.wait(10):
            raise RuntimeError(f"proxy: cannot listen on 127.0.0.1:{self.listen_port}")

    def stop(self):
        if not self.loop:
            return

        def shut():
            self.server.close()
            for link in list(self.links):
                link.abort()
            self.loop.stop()

        self.loop.call_soon_threadsafe(shut)
        self.thread.join(10)

    def refuse(self, db, sqlstate="57P03", message="the database system is shutting down"):
        """New connections to db are refused; open ones are cut."""
        with self.lock:
            self.refused[db] = (sqlstate, message)
        self.drop(db)

    def allow(self, db):
        with self.lock:
            self.refused.pop(db, None)

    def drop(self, db):
        """Cuts every open connection to db."""
        if self.loop:
            self.loop.call_soon_threadsafe(lambda: [l.abort() for l in list(self.links) if l.db == db])

    def arm(self, rule, on_fire=None):
        with self.lock:
            self.rules.append((rule, on_fire))
        return rule

    def disarm(self, rule):
        with self.lock:
            self.rules = [(r, f) for r, f in self.rules if r is not rule]

    # The loop's side.

    async def _read_packet(self, reader):
        head = await reader.readexactly(4)
        (length,) = struct.unpack("!I", head)
        if length < 8 or length > 1 << 20:
            raise ConnectionError("not a start-up packet")
        return head + await reader.readexactly(length - 4)

    async def _handle(self, client_r, client_w):
        link = None
        try:
            first = await self._read_packet(client_r)
            code = struct.unpack("!I", first[4:8])[0]
            # No TLS here: the client goes on in the clear, as the sandbox does.
            while code in (SSL_REQUEST, GSSENC_REQUEST):
                client_w.write(b"N")
                await client_w.drain()
                first = await self._read_packet(client_r)
                code = struct.unpack("!I", first[4:8])[0]
            if code == CANCEL_REQUEST:
                server_r, server_w = await asyncio.open_connection("127.0.0.1", self.target_port)
                server_w.write(first)
                await server_w.drain()
                server_w.close()
                client_w.close()
                return
            params = first[8:].split(b"\0")
            values = dict(zip(params[0::2], params[1::2]))
            db = values.get(b"database", values.get(b"user", b"")).decode("utf-8", "replace")
            with self.lock:
                refusal = self.refused.get(db)
            if refusal:
                client_w.write(error_response(*refusal))
                await client_w.drain()
                client_w.close()
                return
            server_r, server_w = await asyncio.open_connection("127.0.0.1", self.target_port)
            link = Link(db, client_w, server_w)
            self.links.add(link)
            with self.lock:
                self.connections[db] = self.connections.get(db, 0) + 1
            server_w.write(first)
            await asyncio.gather(self._client_to_server(link, client_r), self._server_to_client(link, server_r),
                                 return_exceptions=True)
        except (asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
        finally:
            if link:
                self.links.discard(link)
                link.abort()
            else:
                try:
                    client_w.transport.abort()
                except Exception:
                    pass

    def _fire(self, link, sql):
        """The rule this statement sets off, if any."""
        with self.lock:
            for rule, on_fire in self.rules:
                if rule.matches(link.db, sql):
                    rule.fired = (link.db, sql)
                    self.rules = [(r, f) for r, f in self.rules if r is not rule]
                    return rule, on_fire
        return None, None

    async def _client_to_server(self, link, reader):
        buf = b""
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                buf += data
                fired = None
                while len(buf) >= 5:
                    (length,) = struct.unpack("!I", buf[1:5])
                    if len(buf) < 1 + length:
                        break
                    kind, body, buf = buf[:1], buf[5:1 + length], buf[1 + length:]
                    sql = statement_of(kind, body)
                    if sql is None:
                        continue
                    with self.lock:
                        self.statements[link.db] = self.statements.get(link.db, 0) + 1
                    if not fired:
                        rule, on_fire = self._fire(link, sql)
                        if rule:
                            fired = (rule, on_fire, sql)
                if fired:
                    rule, on_fire, sql = fired
                    if on_fire:
                        try:
                            on_fire(rule, link.db, sql)
                        except Exception:
                            pass
                    if rule.in_doubt:
                        # The statement goes; its answer never comes back.
                        link.mute = True
                        link.server_w.write(data)
                        await link.server_w.drain()
                        await asyncio.sleep(IN_DOUBT_HOLD)
                    link.abort()
                    return
                if self.delay:
                    await asyncio.sleep(self.delay)
                link.server_w.write(data)
                await link.server_w.drain()
        finally:
            link.abort()

    async def _server_to_client(self, link, reader):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if link.mute:
                    continue
                if self.delay:
                    await asyncio.sleep(self.delay)
                if link.mute:
                    continue
                link.client_w.write(data)
                await link.client_w.drain()
        finally:
            if not link.mute:
                link.abort()
