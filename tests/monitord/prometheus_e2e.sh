#!/bin/bash
# End to end: the daemon on the simulated library with the engine-crank
# scenario, scraped every second by a real Prometheus on 127.0.0.1. Asks
# Prometheus's HTTP API for the supply dip, the lower-voltage counter and
# ostrel_device_up; a hook records the events it receives, which must match
# the journal.
# usage: prometheus_e2e.sh DAEMON SOURCE_DIR
set -uo pipefail
daemon=$1 source=$2
. "$(dirname "$0")/common.sh"
prometheus=$(command -v prometheus || true)
[ -n "$prometheus" ] || { echo "prometheus is not installed: skipped"; exit 77; }
start_test_folder

mkdir "$tmp/hooks"
cat > "$tmp/hooks/record" << 'HOOK'
#!/bin/sh
case "$OSTREL_EVENT" in
over_voltage | lower_voltage | over_temperature | lower_temperature | battery_alarm)
    # One line per event, repeats that came while an earlier run was busy included.
    for _ in $(seq 0 "${OSTREL_REPEATS:-0}"); do echo "$OSTREL_EVENT $OSTREL_CODE"; done >> "$(dirname "$OSTREL_HOOK")/../received" ;;
esac
HOOK
chmod 0700 "$tmp/hooks/record"

port=$(free_port)
cat > "$tmp/monitord.toml" << CONFIG
listen_port = $port
hooks_directory = "$tmp/hooks"
journal_directory = "$tmp/journal"
CONFIG
prometheus_port=$(free_port)
cat > "$tmp/prometheus.yml" << CONFIG
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: ostrel
    static_configs:
      - targets: ["127.0.0.1:$port"]
CONFIG
"$prometheus" --config.file="$tmp/prometheus.yml" --storage.tsdb.path="$tmp/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" > "$tmp/prometheus.log" 2>&1 &
pids+=("$!")

# Prometheus first, so that it scrapes the scenario from its start.
ready() { curl -fsS --max-time 2 "http://127.0.0.1:$prometheus_port/-/ready" > /dev/null 2>&1; }
wait_for 60 ready || fail "Prometheus did not start: $(tail -n 5 "$tmp/prometheus.log")"
"$daemon" --config "$tmp/monitord.toml" --check-config > /dev/null || fail "configuration refused"
OSTREL_SIM_FLASH=$tmp/flash OSTREL_SIM_SCENARIO=$source/scenarios/engine-crank.json \
    "$daemon" --config "$tmp/monitord.toml" > "$tmp/daemon.out" 2> "$tmp/daemon.err" &
daemon_pid=$!
pids+=("$daemon_pid")

api="http://127.0.0.1:$prometheus_port/api/v1/query"
# The value of an instant query, or nothing.
query() {
    curl -fsS --max-time 5 --get "$api" --data-urlencode "query=$1" |
        python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "")'
}
above() { python3 -c 'import sys; sys.exit(not (sys.argv[1] != "" and float(sys.argv[1]) >= float(sys.argv[2])))' "$@"; }
below() { python3 -c 'import sys; sys.exit(not (sys.argv[1] != "" and float(sys.argv[1]) <= float(sys.argv[2])))' "$@"; }

# The scenario cranks from 6 s to 7.5 s and charges from 9 s; wait (bounded) until Prometheus has seen it all.
lower='ostrel_system_events_total{event="lower_voltage"}'
counted() { above "$(query "$lower" 2> /dev/null)" 1; }
charged() { above "$(query 'max_over_time(ostrel_supply_voltage_volts[5m])' 2> /dev/null)" 13.5; }
wait_for 60 counted || fail "the lower-voltage counter never rose: $(tail -n 5 "$tmp/daemon.err")"
wait_for 30 charged || fail "the alternator's charge never showed"

dip=$(query 'min_over_time(ostrel_supply_voltage_volts[5m])')
# The crank drags the supply to 8.0 V; the lower-voltage limit of a 12 V system is 10.5 V.
below "$dip" 8.2 || fail "minimum supply voltage $dip V: the dip did not show"
rose=$(query "max_over_time($lower[5m]) - min_over_time($lower[5m])")
above "$rose" 1 || fail "the lower-voltage counter rose by $rose"
up=$(query 'ostrel_device_up')
[ "$up" = 1 ] || fail "ostrel_device_up is $up"
up_target=$(query 'up{job="ostrel"}')
[ "$up_target" = 1 ] || fail "Prometheus's up for the daemon is $up_target"

# The hook heard what the journal holds.
wait_for 10 test -s "$tmp/received" || fail "the hook recorded nothing"
stop "$daemon_pid" || fail "the daemon did not end with 0"
python3 - "$tmp/journal/events.jsonl" "$tmp/received" << 'CHECK' || fail "hook and journal differ"
import json, sys
names = {1: "over_voltage", 2: "lower_voltage", 4: "over_temperature", 8: "lower_temperature"}
journal = []
for line in open(sys.argv[1]):
    record = json.loads(line)
    assert record["program"] == "ostrel-monitord", record
    if record["kind"] == "system_event":
        journal += [f"{names[bit]} {record['code']}" for bit in sorted(names) if record["code"] & bit]
    elif record["kind"] == "battery_alarm":
        journal.append(f"battery_alarm {record['code']}")
received = [line.strip() for line in open(sys.argv[2])]
print("journal:", journal, "hook:", received)
assert "lower_voltage 2" in journal, journal
assert sorted(journal) == sorted(received), (journal, received)
CHECK
echo "minimum supply $dip V, lower-voltage counter +$rose, device up $up"
