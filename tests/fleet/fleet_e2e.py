#!/usr/bin/env python3
"""The fleet path end to end on 127.0.0.1, with real programs.

Two units, each ostrel-monitord on the simulated device with a Prometheus
agent beside it; the centre (a Prometheus receiving remote writes), its
Alertmanager and a webhook receiver in this process. Every configuration is
a copy of examples/fleet/monitoring/, changed only in ports, paths, the
intervals and the agent's longest back-off (so that a link that is back is
used within seconds, not minutes).

  1. Unit B and its agent start while the centre is down; the centre comes
     up 15 s later and must then hold B's samples from before it was up, and
     take samples 3 h and 47 h old, as a unit back after so long sends them.
  2. Unit A starts; its backup battery goes low 10 s later: the receiver must
     get OstrelBatteryLow with unit A within ALARM_BOUND seconds, and none
     for B, whose battery is fine until then.
  3. B's agent is killed and the centre stopped for OUTAGE seconds; the
     daemons go on serving and polling, and B's battery goes low. The centre
     comes back on its data folder: A's samples of the outage are there. B's
     agent starts again, and B's alarm arrives, with unit B.
  4. Each daemon's journal holds every event and alarm its device delivered.

Prints the time from the alarm on the unit to the receiver, and the agent's
and the daemon's memory and processor time.

usage: fleet_e2e.py DAEMON SOURCE_DIR
"""
import datetime
import http.server
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

SCRAPE_INTERVAL = 5
EVALUATION_INTERVAL = 1
# Scrape (up to 5 s), the remote write batch deadline (up to 5 s), the rule's
# evaluation (up to 1 s) and Alertmanager's group_wait for critical alerts
# (10 s): about 21 s at most; the bound leaves room for a loaded machine.
ALARM_BOUND = 40
UNREACHABLE = 15
OUTAGE = 60
ALARM_A_AT = 10  # seconds after unit A's daemon connects
ALARM_B_AT = 80  # seconds after unit B's daemon connects: while its agent is dead
EVENT_B_EVERY = 2.5
# Older than the last hour, which the centre takes in order; within the 48 h planned for.
LATE_HOURS = (3, 47)
ALERT = "OstrelBatteryLow"
UNIT_A, UNIT_B = "van-07", "van-12"
TRACE_LINE = re.compile(r"^ostrel-sim: (system event|battery alarm) ([0-9]+) ")


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, seconds, check):
    """check()'s first true value within seconds, else a Failure naming what."""
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"{what}: not within {seconds} s")
        time.sleep(0.2)


def get(url, timeout=5):
    try:
        with urllib.request.urlopen(url, timeout=timeout) as answer:
            return answer.read().decode()
    except (OSError, ValueError):
        return None


def sample(exposition, series):
    for line in (exposition or "").splitlines():
        if line.startswith(series + " "):
            return float(line.split()[1])
    return None


def rewrite(text, changes):
    """text with each (pattern, replacement) applied exactly once: a shipped
    file that no longer has what the test changes fails here, not later."""
    for pattern, replacement in changes:
        text, count = re.subn(pattern, replacement, text, flags=re.MULTILINE)
        if count != 1:
            raise Failure(f"shipped configuration: {pattern!r} matched {count} times")
    return text


def usage(pid):
    """(resident kB, processor seconds) of a process."""
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return rss, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def varint(n):
    out = bytearray()
    while True:
        byte, n = n & 0x7F, n >> 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def delimited(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def write_request(labels, samples):
    """A remote write request (protobuf, snappy-framed as one literal) of one
    series: what an agent sends, spelled out, as the stdlib has neither."""
    series = b"".join(delimited(1, delimited(1, name.encode()) + delimited(2, value.encode()))
                      for name, value in sorted(labels.items()))
    series += b"".join(delimited(2, b"\x09" + struct.pack("<d", value) + b"\x10" + varint(ms)) for ms, value in samples)
    body = delimited(1, series)
    size = len(body) - 1
    assert size < 65536
    if size < 60:
        tag = bytes([size << 2])
    else:
        tag = bytes([60 << 2, size]) if size < 256 else bytes([61 << 2]) + struct.pack("<H", size)
    return varint(len(body)) + tag + body


class Receiver(http.server.ThreadingHTTPServer):
    """The webhook receiver: every notification with the time it came."""

    def __init__(self):
        self.received = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), ReceiverHandler)

    def alerts(self, name):
        """(arrival, unit) of every firing alert of that name so far."""
        with self.lock:
            return [(at, alert["labels"].get("unit")) for at, body in self.received
                    for alert in body.get("alerts", [])
                    if alert["labels"].get("alertname") == name and alert.get("status") == "firing"]


class ReceiverHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        with self.server.lock:
            self.server.received.append((time.time(), body))
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


class Fleet:
    """Every program of the test, stopped at the end whatever happened."""

    def __init__(self, daemon, source, tmp):
        self.daemon = daemon
        self.shipped = os.path.join(source, "examples", "fleet", "monitoring")
        self.tmp = tmp
        self.processes = {}
        self.receiver = Receiver()
        threading.Thread(target=self.receiver.serve_forever, daemon=True).start()
        self.centre_port = free_port()
        self.alertmanager_port = free_port()

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def start(self, name, argv, env=None):
        with open(self.path(name + ".log"), "ab") as log, open(self.path(name + ".out"), "ab") as out:
            self.processes[name] = subprocess.Popen(argv, stdout=out, stderr=log, stdin=subprocess.DEVNULL,
                                                    env={**os.environ, **(env or {})})
        return self.processes[name]

    def stop(self, name, sig=signal.SIGTERM):
        """The exit status; KILL after 10 s."""
        process = self.processes.pop(name)
        process.send_signal(sig)
        try:
            return process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            return process.wait()

    def close(self):
        for name in list(self.processes):
            self.stop(name)
        self.receiver.shutdown()
        self.receiver.server_close()

    def tail(self, name, lines=8):
        try:
            with open(self.path(name + ".log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def ready(self, name, port):
        def answered():
            if self.processes[name].poll() is not None:
                raise Failure(f"{name} ended with {self.processes[name].returncode}:\n{self.tail(name)}")
            return get(f"http://127.0.0.1:{port}/-/ready", timeout=2) is not None
        wait_for(f"{name} ready", 60, answered)

    def copy_shipped(self, name, changes, folder=None):
        with open(os.path.join(self.shipped, name)) as f:
            text = rewrite(f.read(), changes)
        with open(os.path.join(folder or self.tmp, name), "w") as f:
            f.write(text)
        return os.path.join(folder or self.tmp, name)

    def start_alertmanager(self):
        config = self.copy_shipped("alertmanager.yml", [
            (r"url: http://127\.0\.0\.1:5001/ostrel$", f"url: http://127.0.0.1:{self.receiver.server_port}/ostrel")])
        self.start("alertmanager", [shutil.which("prometheus-alertmanager"), f"--config.file={config}",
                                    f"--storage.path={self.path('alertmanager')}",
                                    f"--web.listen-address=127.0.0.1:{self.alertmanager_port}",
                                    "--cluster.listen-address="])
        self.ready("alertmanager", self.alertmanager_port)

    def start_centre(self):
        folder = self.path("centre")
        if not os.path.isdir(folder):
            os.mkdir(folder)
            self.copy_shipped("central.yml", [
                (r"^(\s*evaluation_interval:) \S+$", rf"\1 {EVALUATION_INTERVAL}s"),
                (r'"127\.0\.0\.1:9093"', f'"127.0.0.1:{self.alertmanager_port}"'),
                (r'"127\.0\.0\.1:9090"', f'"127.0.0.1:{self.centre_port}"')], folder)
            # The rules as shipped, beside the configuration that names them.
            shutil.copy(os.path.join(self.shipped, "ostrel-alerts.yml"), folder)
        self.start("centre", [shutil.which("prometheus"), "--web.enable-remote-write-receiver",
                              f"--config.file={folder}/central.yml", f"--storage.tsdb.path={folder}/data",
                              f"--web.listen-address=127.0.0.1:{self.centre_port}"])
        self.ready("centre", self.centre_port)
        # An alert that fires before the centre knows its Alertmanager is sent
        # again only a minute later (the resend delay).
        alertmanagers = f"http://127.0.0.1:{self.centre_port}/api/v1/alertmanagers"
        wait_for("the centre's Alertmanager", 30,
                 lambda: json.loads(get(alertmanagers) or "{}").get("data", {}).get("activeAlertmanagers"))

    def start_unit(self, unit, timeline):
        """The unit's daemon on a scenario of its own, then its agent, once the daemon serves."""
        folder = self.path(unit)
        os.mkdir(folder)
        daemon_port = free_port()
        with open(f"{folder}/scenario.json", "w") as f:
            json.dump({"description": f"{unit} for the fleet test", "timeline": timeline}, f)
        with open(f"{folder}/monitord.toml", "w") as f:
            f.write(f'listen_port = {daemon_port}\nhooks_directory = ""\njournal_directory = "{folder}/journal"\n')
        self.start(f"daemon-{unit}", [self.daemon, "--config", f"{folder}/monitord.toml"],
                   {"OSTREL_SIM_FLASH": f"{folder}/flash", "OSTREL_SIM_SCENARIO": f"{folder}/scenario.json"})
        wait_for(f"{unit}'s daemon serving", 30,
                 lambda: sample(get(f"http://127.0.0.1:{daemon_port}/metrics"), "ostrel_polls_total"))
        self.copy_shipped("agent.yml", [
            (r"^(\s*scrape_interval:) \S+$", rf"\1 {SCRAPE_INTERVAL}s"),
            (r'"127\.0\.0\.1:9078"', f'"127.0.0.1:{daemon_port}"'),
            (r"^(\s*- url:) \S+$", rf"\1 http://127.0.0.1:{self.centre_port}/api/v1/write"),
            (r"^(\s*max_backoff:) \S+", r"\1 5s")], folder)
        self.start_agent(unit)
        return daemon_port

    def start_agent(self, unit):
        port = free_port()
        agent = self.start(f"agent-{unit}", [
            shutil.which("prometheus"), "--enable-feature=agent,expand-external-labels",
            f"--config.file={self.path(unit, 'agent.yml')}", f"--storage.agent.path={self.path(unit, 'agent')}",
            "--storage.agent.retention.max-time=50h", f"--web.listen-address=127.0.0.1:{port}"], {"UNIT_ID": unit})
        self.ready(f"agent-{unit}", port)
        return agent

    def query(self, expr, at):
        """The value of an instant query at a time, or None."""
        url = f"http://127.0.0.1:{self.centre_port}/api/v1/query?" + urllib.parse.urlencode({"query": expr, "time": at})
        answer = get(url)
        result = json.loads(answer)["data"]["result"] if answer else []
        return float(result[0]["value"][1]) if result else None

    def remote_write(self, labels, samples):
        """The centre's answer to a remote write: its status and text."""
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.centre_port}/api/v1/write", data=write_request(labels, samples),
            headers={"Content-Encoding": "snappy", "Content-Type": "application/x-protobuf",
                     "X-Prometheus-Remote-Write-Version": "0.1.0"})
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                return answer.status, answer.read().decode()
        except urllib.error.HTTPError as refused:
            return refused.code, refused.read().decode().strip()

    def samples_over(self, what, series, start, end):
        """Waits until the centre holds about one sample a scrape of series from start to end."""
        expected = int((end - start) // SCRAPE_INTERVAL) - 1
        seconds = round(end - start)
        expr = f"count_over_time({series}[{seconds}s])"
        try:
            return wait_for(what, 30, lambda: (self.query(expr, end) or 0) >= expected and self.query(expr, end))
        except Failure:
            raise Failure(f"{what}: {expr} at the end is {self.query(expr, end)}, not at least {expected}")

    def daemon_serves(self, unit, port, polls_before):
        """The daemon still answers, with the device up and polls counted since."""
        def polled():
            if self.processes[f"daemon-{unit}"].poll() is not None:
                raise Failure(f"{unit}'s daemon ended:\n{self.tail(f'daemon-{unit}')}")
            exposition = get(f"http://127.0.0.1:{port}/metrics")
            polls = sample(exposition, "ostrel_polls_total")
            return polls is not None and polls > polls_before and sample(exposition, "ostrel_device_up") == 1 and polls
        return wait_for(f"{unit}'s daemon serving and polling", 10, polled)


def journal(folder):
    with open(os.path.join(folder, "journal", "events.jsonl")) as f:
        return [json.loads(line) for line in f]


def delivered(path):
    """(kind, code) of every event and alarm the simulated device traced."""
    with open(path) as f:
        return [(m.group(1).replace(" ", "_"), int(m.group(2))) for m in map(TRACE_LINE.match, f) if m]


def epoch(record):
    return datetime.datetime.fromisoformat(record["time"]).timestamp()


def first_arrival(receiver, unit):
    return min((at for at, labelled in receiver.alerts(ALERT) if labelled == unit), default=None)


def run(fleet):
    fleet.start_alertmanager()

    # 1. The centre unreachable as unit B starts.
    events_b = [{"at": round(2 + i * EVENT_B_EVERY, 1), "systemEvent": 1 << (i % 4)}
                for i in range(int(300 / EVENT_B_EVERY))]
    port_b = fleet.start_unit(UNIT_B, events_b + [{"at": ALARM_B_AT, "readings": {"batteryVoltage": 3200}}])
    agent_b_started = time.time()
    polls_b = sample(get(f"http://127.0.0.1:{port_b}/metrics"), "ostrel_polls_total")
    wal = fleet.path(UNIT_B, "agent", "wal")
    time.sleep(UNREACHABLE)  # the outage itself
    wal_bytes = sum(os.path.getsize(os.path.join(wal, name)) for name in os.listdir(wal))
    if not wal_bytes:
        raise Failure(f"{UNIT_B}'s agent wrote no write-ahead log while the centre was unreachable")
    polls_b = fleet.daemon_serves(UNIT_B, port_b, polls_b)
    centre_up = time.time()
    fleet.start_centre()
    early = fleet.samples_over(f"{UNIT_B}'s samples from before the centre was up",
                               f'up{{job="ostrel",unit="{UNIT_B}"}}', agent_b_started, centre_up)
    print(f"centre unreachable for {centre_up - agent_b_started:.0f} s: {early:.0f} samples of up back-filled, "
          f"write-ahead log {wal_bytes} bytes by then")

    # A unit back after hours offline sends hours-old samples first: no real
    # unit can be that late here, so the test sends them in its place.
    now = time.time()
    late = {"__name__": "ostrel_polls_total", "job": "ostrel", "instance": "ostrel-monitord", "unit": "van-31"}
    for hours in LATE_HOURS:
        status, text = fleet.remote_write(late, [(int((now - hours * 3600) * 1000), hours)])
        if status // 100 != 2:
            raise Failure(f"a sample {hours} h old refused by the centre: {status} {text}")
    taken = fleet.query(f'count_over_time(ostrel_polls_total{{unit="van-31"}}[{max(LATE_HOURS) + 1}h])', now)
    if taken != len(LATE_HOURS):
        raise Failure(f"of samples {LATE_HOURS} h old the centre holds {taken}")

    # 2. Unit A's battery alarm, through the live link.
    port_a = fleet.start_unit(UNIT_A, [{"at": ALARM_A_AT, "readings": {"batteryVoltage": 3200}}])
    arrival_a = wait_for(f"{ALERT} for {UNIT_A} at the receiver", ALARM_A_AT + ALARM_BOUND + 10,
                         lambda: first_arrival(fleet.receiver, UNIT_A))
    alarms_a = [r for r in journal(fleet.path(UNIT_A)) if r["kind"] == "battery_alarm"]
    if len(alarms_a) != 1:
        raise Failure(f"{UNIT_A}'s journal holds {len(alarms_a)} battery alarms, not 1")
    latency = arrival_a - epoch(alarms_a[0])
    print(f"alarm on {UNIT_A} to the receiver: {latency:.1f} s (bound {ALARM_BOUND} s)")
    if not 0 < latency <= ALARM_BOUND:
        raise Failure(f"{ALERT} for {UNIT_A} came {latency:.1f} s after the alarm")

    # 3. B's agent killed and the centre stopped; the daemons go on.
    killed = time.time()
    fleet.stop(f"agent-{UNIT_B}", signal.SIGKILL)
    outage_start = time.time()
    if fleet.stop("centre") != 0:
        raise Failure(f"the centre did not stop cleanly:\n{fleet.tail('centre')}")
    before = usage(fleet.processes[f"agent-{UNIT_A}"].pid), usage(fleet.processes[f"daemon-{UNIT_A}"].pid)
    polls_a = sample(get(f"http://127.0.0.1:{port_a}/metrics"), "ostrel_polls_total")
    polls_b = fleet.daemon_serves(UNIT_B, port_b, polls_b)
    time.sleep(OUTAGE / 2)  # the outage itself
    fleet.daemon_serves(UNIT_A, port_a, polls_a)
    fleet.daemon_serves(UNIT_B, port_b, polls_b)
    time.sleep(max(0.0, outage_start + OUTAGE - time.time()))
    after = usage(fleet.processes[f"agent-{UNIT_A}"].pid), usage(fleet.processes[f"daemon-{UNIT_A}"].pid)
    for name, (rss, start), (_, end) in zip(("agent", "daemon"), before, after):
        print(f"{UNIT_A}'s {name} over the outage: {rss / 1024:.1f} MiB resident, "
              f"{100 * (end - start) / OUTAGE:.2f} % of a core")
    fleet.start_centre()
    outage_end = time.time()
    outage = fleet.samples_over(f"{UNIT_A}'s samples of the outage", f'ostrel_polls_total{{unit="{UNIT_A}"}}',
                                outage_start, outage_end)
    print(f"centre down for {outage_end - outage_start:.0f} s: {outage:.0f} samples of the outage back-filled")
    # B's alarm came while its agent was dead: the alarm's time, kept by the
    # daemon, brings it to the centre all the same once the agent is back.
    agent_b_back = time.time()
    fleet.start_agent(UNIT_B)
    arrival_b = wait_for(f"{ALERT} for {UNIT_B} at the receiver", ALARM_BOUND,
                         lambda: first_arrival(fleet.receiver, UNIT_B))
    print(f"{UNIT_B}'s agent started again to its alarm at the receiver: {arrival_b - agent_b_back:.1f} s")

    # 4. The units told apart, and every event journaled.
    units = {unit for _, unit in fleet.receiver.alerts(ALERT)}
    if units != {UNIT_A, UNIT_B}:
        raise Failure(f"{ALERT} came for the units {sorted(units, key=str)}")
    journals = {}
    for unit in (UNIT_A, UNIT_B):
        if fleet.stop(f"daemon-{unit}") != 0:
            raise Failure(f"{unit}'s daemon did not end with 0:\n{fleet.tail(f'daemon-{unit}')}")
        journals[unit] = journal(fleet.path(unit))
        got = [(r["kind"], r["code"]) for r in journals[unit]]
        sent = delivered(fleet.path(f"daemon-{unit}.out"))
        if got != sent or not sent:
            raise Failure(f"{unit}'s journal holds {got}, its device delivered {sent}")
    records = journals[UNIT_B]
    alarm_b = epoch(next(r for r in records if r["kind"] == "battery_alarm"))
    if arrival_b < alarm_b:
        raise Failure(f"{ALERT} for {UNIT_B} came before its battery alarm")
    while_dead = sum(killed <= epoch(r) <= agent_b_back for r in records)
    if not while_dead:
        raise Failure(f"{UNIT_B}'s device delivered nothing while its agent was dead")
    print(f"{UNIT_B}: {len(records)} events and alarms journaled, {while_dead} of them while its agent was dead")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.rsplit("usage: ", 1)[1])
    missing = [name for name in ("prometheus", "prometheus-alertmanager") if not shutil.which(name)]
    if missing:
        print(f"{' and '.join(missing)} not installed: skipped")
        return 77
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="fleet-e2e.") as tmp:
        fleet = Fleet(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), tmp)
        try:
            run(fleet)
        except Failure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            received = [[a["labels"] for a in body.get("alerts", [])] for _, body in fleet.receiver.received]
            print(f"alerts received: {received}", file=sys.stderr)
            for name in ("centre", "alertmanager", f"agent-{UNIT_A}", f"agent-{UNIT_B}"):
                print(f"--- {name}:\n{fleet.tail(name, 4)}", file=sys.stderr)
            return 1
        finally:
            fleet.close()
    print(f"took {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
