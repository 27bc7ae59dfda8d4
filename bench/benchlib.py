"""What the benchmarks share: the release build, a private PostgreSQL seeded
with a chain (bench/seed.py), a program folder, one run measured, the raw
dump of a store-day and the latency proxy in front of the sandbox."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KESTRO_BENCH_BUILD", os.path.join(ROOT, "build-bench"))
CLI = os.path.join(BUILD, "kestro-cli")
FLOOR = os.path.join(BUILD, "kestro-bench-floor")
DATE = "2016-05-04"


def run(argv, **kw):
    subprocess.run(argv, check=True, **kw)


def build(targets):
    """Builds targets into BUILD (release). KESTRO_BENCH_JOBS (default: every
    core) and KESTRO_BENCH_NICE (a niceness) keep it out of the way of other
    work on the machine."""
    run(["bash", f"{ROOT}/scripts/setup"], stdout=subprocess.DEVNULL)
    run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
        stdout=subprocess.DEVNULL)
    argv = ["cmake", "--build", BUILD, "-j", os.environ.get("KESTRO_BENCH_JOBS") or str(os.cpu_count() or 1),
            "--target", *targets]
    if os.environ.get("KESTRO_BENCH_NICE"):
        argv = ["nice", "-n", os.environ["KESTRO_BENCH_NICE"], *argv]
    run(argv, stdout=subprocess.DEVNULL)


def measured(argv, env=None, stdout=subprocess.DEVNULL):
    """Runs one process; wall seconds, CPU seconds, peak resident MiB, stderr."""
    err = tempfile.TemporaryFile()
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=stdout, stderr=err)
    _pid, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    err.seek(0)
    text = err.read().decode("utf-8", "replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{os.path.basename(sys.argv[0])}: {' '.join(argv)} failed:\n{text}")
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024, text


class Sandbox:
    def __init__(self):
        for attempt in range(5):
            self.port = subprocess.check_output([f"{ROOT}/scripts/pg-sandbox", "free-port"], text=True).strip()
            self.dir = tempfile.mkdtemp(prefix="kestro-bench-pg.")
            self.env = dict(os.environ, KESTRO_PG_PORT=self.port, KESTRO_PG_DIR=self.dir, PGPASSWORD="5038",
                            PGOPTIONS="-c client_min_messages=warning")
            try:
                run([f"{ROOT}/scripts/pg-sandbox", "start"], env=self.env, stdout=subprocess.DEVNULL)
                return
            except subprocess.CalledProcessError:
                # Another sandbox (a test run beside us) may take the free port first.
                self.stop()
                shutil.rmtree(self.dir, ignore_errors=True)
                if attempt == 4:
                    raise

    def stop(self):
        subprocess.run([f"{ROOT}/scripts/pg-sandbox", "stop"], env=self.env, stdout=subprocess.DEVNULL)

    def psql(self, db, *args):
        return ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", self.port, "-U", "IDSA",
                "-d", db, *args]

    def seed(self, work, stores, days, checks, prefix):
        """A fresh chain: HQX and one catalog per store. Returns the store catalogs."""
        out = os.path.join(work, "seed")
        cats = subprocess.check_output(
            [sys.executable, f"{ROOT}/bench/seed.py", out, "--stores", str(stores), "--days", str(days), "--checks",
             str(checks), "--start", DATE, "--prefix", prefix], text=True).split()
        q = lambda db, *a: run(self.psql(db, *a), env=self.env, stdout=subprocess.DEVNULL)
        q("postgres", "-c", 'DROP DATABASE IF EXISTS "HQX"', "-c", 'CREATE DATABASE "HQX"')
        q("HQX", "-f", f"{ROOT}/tests/fixtures/hqx_schema.sql", "-f", f"{out}/hqx.sql")
        for c in cats:
            q("postgres", "-c", f'DROP DATABASE IF EXISTS "{c}"', "-c", f'CREATE DATABASE "{c}"')
            q(c, "-f", f"{ROOT}/tests/fixtures/store_schema.sql", "-f", f"{out}/store_{c}.sql")
        return cats


def program_folder(work, port, settings=()):
    """A fresh program folder on the database at port; settings: more
    Key=Value lines of its Kestro.INI."""
    prog = os.path.join(work, "prog")
    shutil.rmtree(prog, ignore_errors=True)
    os.makedirs(os.path.join(prog, "data"))
    os.makedirs(os.path.join(prog, "config"))
    with open(os.path.join(prog, "Kestro.INI"), "wb") as f:
        f.write(f"[PARAM]\r\nDataSource=127.0.0.1\r\nDBPort={port}\r\nDBProvider=POSTGRES\r\n"
                f"OrderDir={prog}/data\r\nDownLoadTime=05:00\r\n".encode())
        f.write("".join(f"{s}\r\n" for s in settings).encode())
    return prog


def store_id(index):
    """The ID bench/seed.py gives the store at index (0: A001)."""
    return f"A{index + 1:03d}"


def raw_dump_sql(store_cat, out, store="A001"):
    """The rows a store-day's export reads, each table as the export selects it."""
    day = f"'{DATE}'"
    checks = f"select checkno from ocheck where opdate = {day} and delmark <> 'X'"
    store_rows = [
        f"\\copy (select * from ocheck where opdate = {day} and delmark <> 'X' order by checkno) to '{out}/ocheck.txt'",
        f"\\copy (select * from orderi where refcheckno in ({checks}) order by refcheckno, listno) to '{out}/orderi.txt'",
        f"\\copy (select * from prodrpt where proddate = {day}) to '{out}/prodrpt.txt'",
        f"\\copy (select * from prodI where opdate = {day}) to '{out}/prodI.txt'",
    ]
    hqx = [
        f"\\copy (select * from po_i where storeid = '{store}' and orderdate = {day}) to '{out}/po_i.txt'",
        f"\\copy (select * from matorder where storeid = '{store}') to '{out}/matorder.txt'",
        f"\\copy (select * from prodrpt where proddate = {day} and storeid = '{store}') to '{out}/hq_prodrpt.txt'",
        f"\\copy (select * from matrpt where scdate = {day} and storeid = '{store}') to '{out}/matrpt.txt'",
        f"\\copy (select * from menuitem) to '{out}/menuitem.txt'",
        f"\\copy (select * from matlist) to '{out}/matlist.txt'",
        f"\\copy (select * from xxcode) to '{out}/xxcode.txt'",
    ]
    return store_rows, hqx


def statements_of(err):
    return next((int(w) for line in err.splitlines() if "statements sent" in line
                 for w in line.split() if w.isdigit()), -1)


class Proxy:
    """bench/latency_proxy.py in front of the sandbox; round_trips() so far."""

    def __init__(self, sb, work, rtt_ms):
        self.count = os.path.join(work, "round_trips")
        # A count left by an earlier proxy would be this one's until it writes.
        if os.path.exists(self.count):
            os.remove(self.count)
        # The proxy takes a free port itself: one looked up here could be taken before it binds, and the
        # clients would then reach whatever took it.
        self.proc = subprocess.Popen([sys.executable, f"{ROOT}/bench/latency_proxy.py", "0", sb.port,
                                      str(rtt_ms / 2), self.count], stdout=subprocess.PIPE, text=True)
        self.port = self.proc.stdout.readline().strip()
        if not self.port.isdigit():
            self.proc.wait()
            sys.exit(f"{os.path.basename(sys.argv[0])}: bench/latency_proxy.py did not start")

    def _read(self):
        try:
            with open(self.count) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            lines = []
        counts = {"round_trips": int(lines[0]) if lines else 0, "open": 0, "total": 0, "catalogs": {}}
        for line in lines[1:]:
            word = line.split()
            if word[0] == "catalog":
                counts["catalogs"][" ".join(word[1:-1])] = int(word[-1])
            else:
                counts[word[0]] = int(word[1])
        return counts

    def round_trips(self):
        time.sleep(0.1)  # the proxy writes its count as a connection closes
        return self._read()["round_trips"]

    def counts(self, timeout=10.0):
        """Round trips, connections and connections per catalog so far, once
        every connection has closed (the proxy closes each a delay late)."""
        end = time.monotonic() + timeout
        while True:
            c = self._read()
            if c["open"] == 0 or time.monotonic() > end:
                return c
            time.sleep(0.02)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


def raw_dump(sb, work, cats, port, store=0, out=None):
    """psql \\copy of what the export of the store at index store reads, into
    out (work/dump by default); wall, CPU and peak memory of the two psql runs."""
    out = out or os.path.join(work, "dump")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    store_cmds, hqx_cmds = raw_dump_sql(cats[store], out, store_id(store))
    d_wall = d_cpu = d_rss = 0.0
    for db, cmds in ((cats[store], store_cmds), ("HQX", hqx_cmds)):
        script = os.path.join(out, f"dump_{db}.sql")
        with open(script, "w") as f:
            f.write("\n".join(cmds) + "\n")
        argv = sb.psql(db, "-f", script)
        argv[argv.index("-p") + 1] = port
        w, c, r, _ = measured(argv, env=sb.env)
        d_wall, d_cpu, d_rss = d_wall + w, d_cpu + c, max(d_rss, r)
    return out, d_wall, d_cpu, d_rss


class Best:
    """The least wall and CPU time of several runs, the most memory."""

    def __init__(self):
        self.wall = self.cpu = float("inf")
        self.rss = 0.0

    def add(self, wall, cpu, rss):
        self.wall, self.cpu, self.rss = min(self.wall, wall), min(self.cpu, cpu), max(self.rss, rss)
