#!/usr/bin/env python3
"""A connection flood against ostrel-monitord on 127.0.0.1.

The daemon runs on the simulated device with the descriptor limit its unit
sets, through a scenario that sends a system event every half second. Slow
clients hold CONNECTIONS connections, each sending one header byte every 2 s
and reconnecting at its next turn when the daemon closed it; meanwhile a
normal scrape every half second on a connection of its own. Prints the
figures; with --check, exits 1 when a scrape failed or took over 1 s, an
event is missing from the journal or the flood put more than a few lines in
the log.

usage: monitord_flood.py DAEMON SOURCE_DIR [--connections N] [--seconds S] [--check]
"""
import argparse
import json
import multiprocessing
import os
import re
import resource
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time

UNIT_NOFILE = 1024  # LimitNOFILE= in packaging/ostrel-monitord.service
TRICKLE_EVERY = 2.0
SCRAPE_EVERY = 0.5
SCRAPE_LIMIT = 1.0
EVENT_EVERY = 0.5
MAX_FLOOD_LOG_LINES = 3
# The line the daemon writes for each event it sees.
EVENT_LINE = re.compile(r"^<[2-5]>[A-Z][a-z ]+ \(system event code [0-9]+\)")
REQUEST = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(port, timeout):
    """(seconds, body) of one GET /metrics on a new connection; body None when it failed."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(max(0.01, timeout - (time.monotonic() - start)))
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
    except OSError:
        return time.monotonic() - start, None
    took = time.monotonic() - start
    if not answer.startswith(b"HTTP/1.1 200") or b"\r\n\r\n" not in answer:
        return took, None
    return took, answer.split(b"\r\n\r\n", 1)[1].decode()


def metric(body, series):
    for line in body.splitlines():
        if line.startswith(series + " "):
            return float(line.split()[-1])
    return None


class Flood:
    """Slow clients, one header byte every TRICKLE_EVERY s each, in a process
    of their own, so that the scraper never waits on them for the interpreter."""

    def __init__(self, port, count, stop):
        self.port = port
        self.count = count
        self.sockets = [None] * count
        self.sent = [0] * count
        self.selector = None
        self.stop = stop
        self.connects = 0
        self.closed_by_daemon = 0
        self.peak_open = 0

    def drop(self, i):
        s = self.sockets[i]
        self.selector.unregister(s)
        s.close()
        self.sockets[i] = None

    def turn(self, i):
        s = self.sockets[i]
        if s is None:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            self.selector.register(s, selectors.EVENT_READ, i)
            self.sockets[i] = s
            self.sent[i] = 0
            self.connects += 1
            return
        # A request that never ends: its line, then one endless header.
        k = self.sent[i]
        byte = REQUEST[k:k + 1] if k < len(REQUEST) else b"a"
        try:
            s.send(byte)
            self.sent[i] += 1
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            self.drop(i)

    def run(self, results):
        self.selector = selectors.DefaultSelector()
        start = time.monotonic()
        next_turn = [start + TRICKLE_EVERY * i / self.count for i in range(self.count)]
        due = 0
        while not self.stop.is_set():
            now = time.monotonic()
            # Every slot in order, each at its own moment of the 2 s round.
            while next_turn[due] <= now:
                self.turn(due)
                next_turn[due] += TRICKLE_EVERY
                due = (due + 1) % self.count
            for key, _ in self.selector.select(timeout=0.005):
                i = key.data
                try:
                    data = key.fileobj.recv(4096)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.closed_by_daemon += 1
                    self.drop(i)
            self.peak_open = max(self.peak_open, sum(s is not None for s in self.sockets))
        for i, s in enumerate(self.sockets):
            if s is not None:
                self.drop(i)
        results.put((self.connects, self.closed_by_daemon, self.peak_open))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("source")
    parser.add_argument("--connections", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = args.connections + 256
    if soft < want:
        if hard != resource.RLIM_INFINITY and hard < want:
            print(f"skipped: {want} descriptors needed, the hard limit is {hard}")
            return 77
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))

    tmp = tempfile.mkdtemp(prefix="ostrel-flood-")
    port = free_port()
    journal = os.path.join(tmp, "journal")
    os.mkdir(os.path.join(tmp, "hooks"), 0o700)
    os.mkdir(os.path.join(tmp, "textfile"), 0o755)
    with open(os.path.join(tmp, "monitord.toml"), "w") as f:
        f.write(f'listen_port = {port}\njournal_directory = "{journal}"\n'
                f'hooks_directory = "{tmp}/hooks"\ntextfile_directory = "{tmp}/textfile"\n')
    # Events through the flood and a little beyond: lower voltage, over voltage, ...
    last = args.seconds + 4
    times = [round(1 + EVENT_EVERY * k, 3) for k in range(int((last - 1) / EVENT_EVERY) + 1)]
    timeline = [{"at": t, "systemEvent": 1 << (k % 4)} for k, t in enumerate(times)]
    with open(os.path.join(tmp, "events.json"), "w") as f:
        json.dump({"description": "A system event every half second.", "timeline": timeline}, f)

    env = dict(os.environ, OSTREL_SIM_FLASH=os.path.join(tmp, "flash"),
               OSTREL_SIM_SCENARIO=os.path.join(tmp, "events.json"))
    err_path = os.path.join(tmp, "daemon.err")

    def unit_limits():
        resource.setrlimit(resource.RLIMIT_NOFILE, (UNIT_NOFILE, UNIT_NOFILE))

    err = open(err_path, "w")
    daemon = subprocess.Popen([args.daemon, "--config", os.path.join(tmp, "monitord.toml")], env=env,
                              stdout=subprocess.DEVNULL, stderr=err, preexec_fn=unit_limits)
    failures = []
    try:
        deadline = time.monotonic() + 20
        while scrape(port, 2)[1] is None:
            if time.monotonic() > deadline or daemon.poll() is not None:
                raise SystemExit("the daemon did not start: " + open(err_path).read()[-500:])
            time.sleep(0.1)
        err.flush()
        lines_before = len(open(err_path).read().splitlines())
        cpu_before = daemon_cpu(daemon.pid)

        stop = multiprocessing.Event()
        results = multiprocessing.Queue()
        flood = Flood(port, args.connections, stop)
        flooder = multiprocessing.Process(target=flood.run, args=(results,))
        flooder.start()
        scrapes = []
        started = time.monotonic()
        while time.monotonic() - started < args.seconds:
            tick = time.monotonic()
            scrapes.append(scrape(port, 5))
            time.sleep(max(0, SCRAPE_EVERY - (time.monotonic() - tick)))
        stop.set()
        flood.connects, flood.closed_by_daemon, flood.peak_open = results.get(timeout=30)
        flooder.join(30)
        flood_seconds = time.monotonic() - started
        cpu = (daemon_cpu(daemon.pid) - cpu_before) / flood_seconds * 100
        rss = resident_mb(daemon.pid)
        lines = open(err_path).read().splitlines()
        # The scenario's events each have their line by design; the flood itself should have next to none.
        flood_lines = [line for line in lines[lines_before:] if not EVENT_LINE.match(line)]

        # Every event the scenario sent, delivered, then journaled once the daemon stops.
        expected = len(timeline)
        deadline = time.monotonic() + 30
        delivered = 0
        while time.monotonic() < deadline:
            body = scrape(port, 2)[1]
            delivered = metric(body or "", 'ostrel_callbacks_total{callback="system_event"}') or 0
            if delivered >= expected:
                break
            time.sleep(0.2)
    finally:
        daemon.send_signal(signal.SIGTERM)
        try:
            status = daemon.wait(10)
        except subprocess.TimeoutExpired:
            daemon.kill()
            status = daemon.wait()
        err.close()
    journaled = 0
    try:
        with open(os.path.join(journal, "events.jsonl")) as f:
            journaled = sum(json.loads(line).get("kind") == "system_event" for line in f if line.strip())
    except OSError:
        pass

    times_ms = sorted(t * 1000 for t, _ in scrapes)
    answered = [t for t, body in scrapes if body is not None]
    worst = times_ms[-1] if times_ms else 0
    median = times_ms[len(times_ms) // 2] if times_ms else 0
    print(f"flood: {args.connections} slow connections for {flood_seconds:.0f} s, one byte each every "
          f"{TRICKLE_EVERY:.0f} s; the daemon at LimitNOFILE={UNIT_NOFILE}")
    print(f"  connections opened by the flood: {flood.connects}, closed by the daemon: {flood.closed_by_daemon}, "
          f"open at the peak (as the client saw them): {flood.peak_open}")
    print(f"  scrapes during the flood: {len(scrapes)}, answered: {len(answered)}, "
          f"median {median:.1f} ms, slowest {worst:.1f} ms")
    print(f"  log lines written during the flood: {len(flood_lines)}")
    for line in flood_lines[:10]:
        print(f"    {line[:200]}")
    print(f"  events sent: {expected}, delivered: {int(delivered)}, journaled: {journaled}, "
          f"lost: {expected - journaled}")
    print(f"  daemon CPU during the flood: {cpu:.0f} % of a core, resident memory after it: {rss:.1f} MB, "
          f"exit status {status}")

    if len(answered) != len(scrapes):
        failures.append(f"{len(scrapes) - len(answered)} scrapes unanswered")
    if worst > SCRAPE_LIMIT * 1000:
        failures.append(f"a scrape took {worst:.0f} ms")
    if journaled != expected:
        failures.append(f"{expected - journaled} events not journaled")
    if len(flood_lines) > MAX_FLOOD_LOG_LINES:
        failures.append(f"{len(flood_lines)} log lines during the flood")
    if status != 0:
        failures.append(f"the daemon ended with {status}")
    subprocess.run(["rm", "-rf", tmp], check=False)
    if args.check and failures:
        print("FAIL: " + "; ".join(failures), file=sys.stderr)
        return 1
    return 0


def daemon_cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


if __name__ == "__main__":
    sys.exit(main())
