#!/usr/bin/env python3
"""What the fleet path costs a unit: the Prometheus agent beside ostrel-monitord.

The daemon runs on the simulated device; the agent runs with the shipped
examples/fleet/monitoring/agent.yml (only its ports and the remote write
address changed) and remote-writes to a local centre started with the shipped
central.yml's storage settings. After a warm-up, the CPU time of the daemon
and of the agent is read over SECONDS and their resident memory at the end,
with the agent's write-ahead log growth while the centre is down, scaled to
48 hours offline. Prints the figures; asserts nothing.

usage: fleet_agent.py DAEMON SOURCE_DIR [--seconds S] [--warmup S]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def folder_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(path) for f in files)


def wait_http(url, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen(url, timeout=1) as answer:
                if answer.status == 200:
                    return True
        except OSError:
            time.sleep(0.2)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("source")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--warmup", type=float, default=30)
    args = parser.parse_args()
    args.daemon = os.path.abspath(args.daemon)
    prometheus = shutil.which("prometheus")
    if not prometheus:
        print("fleet agent: prometheus not installed, not measured", file=sys.stderr)
        return 0
    monitoring = os.path.join(args.source, "examples/fleet/monitoring")
    work = tempfile.mkdtemp(prefix="ostrel-fleet-bench-")
    procs = []

    def start(command, env=None, log="log"):
        out = open(os.path.join(work, log), "ab")
        procs.append(subprocess.Popen(command, env=env, stdout=out, stderr=out, cwd=work))
        return procs[-1]

    try:
        daemon_port, agent_port, centre_port = free_port(), free_port(), free_port()
        with open(os.path.join(work, "monitord.toml"), "w") as f:
            f.write(f'listen_port = {daemon_port}\nhooks_directory = ""\njournal_directory = "{work}/journal"\n')
        with open(os.path.join(monitoring, "agent.yml")) as f:
            agent = f.read()
        agent = agent.replace("127.0.0.1:9078", f"127.0.0.1:{daemon_port}")
        agent = agent.replace("https://prometheus.example.org/api/v1/write", f"http://127.0.0.1:{centre_port}/api/v1/write")
        with open(os.path.join(work, "agent.yml"), "w") as f:
            f.write(agent)
        with open(os.path.join(work, "central.yml"), "w") as f:
            f.write("storage:\n  tsdb:\n    out_of_order_time_window: 52h\n")
        env = dict(os.environ, OSTREL_SIM_FLASH=os.path.join(work, "flash"), UNIT_ID="bench-unit")
        daemon = start([args.daemon, "--config", os.path.join(work, "monitord.toml")], env, "daemon.log")
        centre_command = [prometheus, "--config.file=central.yml", "--web.enable-remote-write-receiver",
                          f"--storage.tsdb.path={work}/centre", f"--web.listen-address=127.0.0.1:{centre_port}"]
        centre = start(centre_command, log="centre.log")
        agent_proc = start([prometheus, "--enable-feature=agent,expand-external-labels", "--config.file=agent.yml",
                            f"--storage.agent.path={work}/wal", "--storage.agent.retention.max-time=50h",
                            f"--web.listen-address=127.0.0.1:{agent_port}"], env, "agent.log")
        if not (wait_http(f"http://127.0.0.1:{daemon_port}/metrics", 30)
                and wait_http(f"http://127.0.0.1:{agent_port}/-/ready", 60)):
            print(f"fleet agent: the daemon or the agent did not start; logs in {work}", file=sys.stderr)
            return 1
        time.sleep(args.warmup)
        before = {p.pid: cpu_seconds(p.pid) for p in (daemon, agent_proc)}
        started = time.monotonic()
        time.sleep(args.seconds)
        took = time.monotonic() - started
        cost = {p.pid: (cpu_seconds(p.pid) - before[p.pid]) / took * 100 for p in (daemon, agent_proc)}
        rss = {p.pid: resident_mb(p.pid) for p in (daemon, agent_proc)}

        # The centre down: what the agent's log grows by while it keeps everything.
        centre.send_signal(signal.SIGTERM)
        centre.wait(timeout=60)
        wal_before, offline_started = folder_bytes(os.path.join(work, "wal")), time.monotonic()
        time.sleep(args.seconds)
        grown = folder_bytes(os.path.join(work, "wal")) - wal_before
        per_48h = grown / (time.monotonic() - offline_started) * 48 * 3600

        print("| figure | ostrel-monitord | Prometheus agent |")
        print("|---|--:|--:|")
        print(f"| CPU, {took:.0f} s, centre reachable (% of a core) | {cost[daemon.pid]:.3f} | {cost[agent_proc.pid]:.3f} |")
        print(f"| resident memory (MB) | {rss[daemon.pid]:.1f} | {rss[agent_proc.pid]:.1f} |")
        print(f"| write-ahead log for 48 h offline, from {args.seconds:.0f} s offline (MB) | - | {per_48h / 1e6:.1f} |")
        return 0
    finally:
        for p in procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
