#!/bin/bash
# ostrel-monitord as a user starts it, on the simulated library: a table of
# configurations (valid, missing, empty, not TOML, wrong types, out of range,
# too deep) checked and started, then a port in use, a device that never
# connects, a device text with terminal controls, SIGHUP with a bad file and
# SIGTERM, a reload of the hooks' limits, SIGTERM during a stuck read, and an event counted across a restart.
# usage: daemon_cases.sh DAEMON SOURCE_DIR
set -uo pipefail
daemon=$1 source=$2
. "$(dirname "$0")/common.sh"
start_test_folder
export OSTREL_SIM_FLASH=$tmp/flash OSTREL_JOURNAL_DIR=$tmp/journal
unset OSTREL_SIM_SCENARIO

# name | file contents (\n for line feeds; "MISSING" for no file) | exit status | a part of standard error
cases=(
    'valid|poll_interval = 2\nlisten_port = 9999|0|'
    'empty||0|'
    'missing|MISSING|2|missing.toml'
    'not TOML|poll_interval = = 2|2|not TOML.toml:1:17: '
    'unknown key|poll_interval = 2\nlisten_prot = 9078|2|unknown key.toml:2:1: unknown key listen_prot'
    'wrong type|lost_after = "3"|2|wrong type.toml:1:14: lost_after must be a whole number'
    'out of range|listen_port = 65536|2|out of range.toml:1:15: listen_port must be 1 to 65535'
    'interval too short|alert_poll_interval = 0.01|2|alert_poll_interval must be 0.1 to 3600 seconds'
    # Within the 64 KiB a file may have, deep enough to overflow the parser's stack.
    "dotted key|$(printf 'a.%.0s' $(seq 31999))a = 1|2|dotted key.toml:1:32: a dotted key of more than 16 parts"
    "deep arrays|x = $(printf '[%.0s' $(seq 30000))|2|deep arrays.toml:1:21: nesting deeper than 16 levels"
    "deep inline tables|x = $(printf '{ a = %.0s' $(seq 9000))|2|deep inline tables.toml:1:101: nesting deeper than 16 levels"
    'connections|max_connections = 0|2|connections.toml:1:19: max_connections must be 1 to 1024'
)
for row in "${cases[@]}"; do
    IFS='|' read -r name contents status said <<< "$row"
    file="$tmp/$name.toml"
    [ "$contents" = MISSING ] && file="$tmp/missing.toml" || printf "$contents\n" > "$file"
    "$daemon" --config "$file" --check-config > "$tmp/out" 2> "$tmp/err"
    got=$?
    [ "$got" = "$status" ] || fail "$name: --check-config exit $got, not $status: $(cat "$tmp/err")"
    [ -z "$said" ] || grep -qF -- "$said" "$tmp/err" || fail "$name: '$said' not in: $(cat "$tmp/err")"
    if [ "$status" != 0 ]; then
        # Started with it, the daemon refuses too, before it touches the device.
        timeout 10 "$daemon" --config "$file" > /dev/null 2> "$tmp/err"
        got=$?
        [ "$got" = 2 ] || fail "$name: start exit $got, not 2"
        grep -qF -- "<3>configuration refused: " "$tmp/err" || fail "$name: no refusal logged: $(cat "$tmp/err")"
    fi
done

port=$(free_port)
config=$tmp/run.toml
printf 'listen_port = %s\nhooks_directory = "%s/hooks"\njournal_directory = "%s/journal"\n' "$port" "$tmp" "$tmp" > "$config"
metrics() { curl -fsS --max-time 5 "http://127.0.0.1:$port/metrics"; }

# A port in use: a clear error, exit 1.
python3 -c 'import socket,sys,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(30)' "$port" &
holder=$!
pids+=("$holder")
wait_for 10 python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" || fail "no port holder"
timeout 10 "$daemon" --config "$config" > /dev/null 2> "$tmp/err"
got=$?
[ "$got" = 1 ] || fail "port in use: exit $got, not 1"
grep -qF "<3>cannot listen on 127.0.0.1:$port: Address already in use" "$tmp/err" || fail "port in use: $(cat "$tmp/err")"
stop "$holder"
pids=()

# A device that never connects: the daemon starts, reports it lost, keeps trying, serves ostrel_device_up 0.
echo '{"faults": [{"function": "Connect", "fail": "always"}]}' > "$tmp/no-connect.json"
OSTREL_SIM_SCENARIO=$tmp/no-connect.json "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 metrics > /dev/null 2>&1 || fail "never connects: no metrics: $(cat "$tmp/err")"
metrics | grep -x 'ostrel_device_up 0' > /dev/null || fail "never connects: not down"
wait_for 10 grep -qF '<4>device lost: Connect failed' "$tmp/err" || fail "never connects: lost not logged"
wait_for 10 sh -c "metrics() { curl -fsS --max-time 5 http://127.0.0.1:$port/metrics; }; metrics | grep -x 'ostrel_polls_total 0' > /dev/null" || fail "never connects: it polled"
stop "$pid"
status=$?
pids=()
[ "$status" = 0 ] || fail "never connects: SIGTERM gave $status"

# A device text with terminal controls (the BIOS text of a replayed
# recording) reaches a scraper escaped as the command line shows it, and the
# exposition stays valid.
cat > "$tmp/controls.jsonl" << 'RECORDING'
{"format":"ostrel-recording","version":1,"recorder":"1.0.0.1","started":"2026-12-15T18:00:00Z","program":"Ostrel_Utility","limit":268435456,"library":{"path":"/usr/lib/libostrel.so","major":1,"minor":4}}
{"at":0.001,"took":0.00001,"thread":1,"call":"Get_BIOS_Version_W","args":[64],"text":"R1\u001b]0;owned\u0007\u001b[2J","result":1}
{"at":0.004,"took":0.00002,"thread":1,"call":"Connect","args":[],"result":1}
{"at":60.0,"end":true,"calls":2,"callbacks":0,"dropped":0}
RECORDING
OSTREL_SIM_SCENARIO=$tmp/controls.jsonl "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 metrics > /dev/null 2>&1 || fail "controls: no metrics: $(cat "$tmp/err")"
metrics > "$tmp/controls.txt"
grep '^ostrel_device_info{' "$tmp/controls.txt" | grep -qF 'bios="R1\\x1b]0;owned\\x07\\x1b[2J",' || fail "controls: $(grep device_info "$tmp/controls.txt" | cat -v)"
! grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$tmp/controls.txt" || fail "controls: a control character reached the scraper"
if command -v promtool > /dev/null; then
    promtool check metrics < "$tmp/controls.txt" || fail "controls: promtool refused the exposition"
fi
stop "$pid"
pids=()

# SIGHUP with a bad file keeps the running configuration; SIGTERM ends with 0
# within 2 s. All the while it tells systemd (a socket standing in for it, each
# datagram one line with | for its line feeds) that it is ready, reloading,
# alive and stopping.
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a") as out:
    while True:
        out.write(s.recv(4096).decode().replace("\n", "|") + "\n")
        out.flush()
' "$tmp/notify" "$tmp/notified" &
notifier=$!
pids+=("$notifier")
wait_for 10 test -S "$tmp/notify" || fail "no notification socket"
NOTIFY_SOCKET=$tmp/notify WATCHDOG_USEC=200000 "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 sh -c "curl -fsS --max-time 5 http://127.0.0.1:$port/metrics | grep -x 'ostrel_device_up 1' > /dev/null" || fail "no device: $(cat "$tmp/err")"
# The start's reading counts as the first success.
reloaded() { metrics | sed -n 's/^ostrel_config_last_reload_success_timestamp_seconds //p'; }
metrics | grep -x 'ostrel_config_last_reload_successful 1' > /dev/null || fail "start: the configuration not taken"
first=$(reloaded)
[ -n "$first" ] || fail "start: no reload time"
echo 'poll_interval = "often"' > "$config"
kill -HUP "$pid"
wait_for 10 grep -qF '<3>reload refused, keeping the running configuration: ' "$tmp/err" || fail "bad reload not refused: $(cat "$tmp/err")"
metrics | grep -x 'ostrel_device_up 1' > /dev/null || fail "stopped serving after a bad reload"
metrics | grep -x 'ostrel_config_last_reload_successful 0' > /dev/null || fail "bad reload: still counted successful"
[ "$(reloaded)" = "$first" ] || fail "bad reload: the success time moved"
# One that would have overflowed the parser's stack is refused the same way.
printf 'a.%.0s' $(seq 31999) > "$config"
echo 'a = 1' >> "$config"
kill -HUP "$pid"
wait_for 10 sh -c "[ \$(grep -c '<3>reload refused, keeping the running configuration: ' '$tmp/err') = 2 ]" || fail "deep reload not refused: $(cat "$tmp/err")"
grep -qF ':1:32: a dotted key of more than 16 parts' "$tmp/err" || fail "deep reload: no place and reason"
metrics | grep -x 'ostrel_device_up 1' > /dev/null || fail "stopped serving after a deep reload"
printf 'listen_port = %s\npoll_interval = 0.5\n' "$port" > "$config"
kill -HUP "$pid"
wait_for 10 grep -qF '<6>configuration reloaded from ' "$tmp/err" || fail "good reload not taken"
metrics | grep -x 'ostrel_config_last_reload_successful 1' > /dev/null || fail "good reload: not counted successful"
awk -v a="$(reloaded)" -v b="$first" 'BEGIN { exit !(a > b) }' || fail "good reload: the success time did not move"
start=$(date +%s%N)
stop "$pid"
status=$?
pids=("$notifier")
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || fail "SIGTERM gave $status"
[ "$elapsed" -lt 2000 ] || fail "SIGTERM took $elapsed ms"
wait_for 5 grep -qx 'STOPPING=1' "$tmp/notified" || fail "no STOPPING=1: $(cat "$tmp/notified")"
head -n 1 "$tmp/notified" | grep -q '^READY=1|STATUS=.* V' || fail "first notification: $(head -n 1 "$tmp/notified")"
grep -qx 'WATCHDOG=1' "$tmp/notified" || fail "no watchdog ping"
# Each reload, refused or taken, is announced and ends ready again.
[ "$(grep -A1 -x 'RELOADING=1' "$tmp/notified" | grep -cx 'READY=1')" = 3 ] || fail "reloads: $(grep -v WATCHDOG "$tmp/notified")"
stop "$notifier"
pids=()

# A reload applies hook_timeout and hook_output_limit, to a hook already
# running too, and names the keys that wait for a restart.
mkdir "$tmp/hooks"
cat > "$tmp/hooks/slow" << 'HOOK'
#!/bin/sh
case "$OSTREL_EVENT" in
daemon_start) exec sleep 60 ;;
lower_voltage) printf '%0200d\n' 0 ;;
esac
HOOK
chmod 0700 "$tmp/hooks/slow"
echo '{"timeline": [{"at": 4, "systemEvent": 2}]}' > "$tmp/later.json"
printf 'listen_port = %s\nhooks_directory = "%s/hooks"\njournal_directory = "%s/journal"\n' "$port" "$tmp" "$tmp" > "$config"
OSTREL_SIM_SCENARIO=$tmp/later.json "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 metrics > /dev/null 2>&1 || fail "reload limits: no metrics: $(cat "$tmp/err")"
printf 'listen_port = %s\nhooks_directory = "%s/hooks"\njournal_directory = "%s/journal2"\nmax_connections = 8\nhook_timeout = 1\nhook_output_limit = 10\n' "$port" "$tmp" "$tmp" > "$config"
kill -HUP "$pid"
wait_for 10 grep -qF '<6>configuration reloaded from ' "$tmp/err" || fail "reload limits: not reloaded: $(cat "$tmp/err")"
grep -qF '<5>changed, taking effect at restart: journal_directory, max_connections' "$tmp/err" || fail "restart keys not named: $(cat "$tmp/err")"
wait_for 10 grep -qF 'hook slow (daemon_start) still running after 1 s: sending TERM' "$tmp/err" || fail "new hook_timeout not applied: $(cat "$tmp/err")"
wait_for 10 grep -qF 'hook slow (lower_voltage): 191 more bytes of output dropped' "$tmp/err" || fail "new hook_output_limit not applied: $(cat "$tmp/err")"
stop "$pid" || fail "reload limits: SIGTERM gave $?"
pids=()
# Reads that take 3 s each, four of them a poll: SIGTERM in the middle of a
# poll ends the daemon within one read, not after the poll's 12 s.
cat > "$tmp/stuck.json" << 'STUCK'
{"faults": [{"function": "GetSupplyVoltage", "latency": 3}, {"function": "GetInputFrequency", "latency": 3},
    {"function": "GetPowerType", "latency": 3}, {"function": "GetBackupBatteryVoltage", "latency": 3}]}
STUCK
printf 'listen_port = %s\nhooks_directory = ""\njournal_directory = "%s/journal"\n' "$port" "$tmp" > "$config"
OSTREL_SIM_SCENARIO=$tmp/stuck.json "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 metrics > /dev/null 2>&1 || fail "stuck: no metrics: $(cat "$tmp/err")"
# Well into the first poll's second stuck read.
sleep 4
start=$(date +%s%N)
kill -TERM "$pid"
for _ in $(seq 150); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
done
stuck=$((($(date +%s%N) - start) / 1000000))
wait "$pid"
status=$?
pids=()
[ "$status" = 0 ] || fail "stuck: SIGTERM gave $status after $stuck ms"
[ "$stuck" -lt 4000 ] || fail "stuck: SIGTERM took $stuck ms, more than one 3 s read"

# The blind spot: an event, the daemon stopped before any scrape, started
# again: the event is counted, in systemd's state folder.
echo '{"timeline": [{"at": 0.2, "systemEvent": 1}]}' > "$tmp/one-event.json"
printf 'listen_port = %s\nhooks_directory = ""\njournal_directory = "%s/journal3"\n' "$port" "$tmp" > "$config"
OSTREL_SIM_SCENARIO=$tmp/one-event.json STATE_DIRECTORY=$tmp/state "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 grep -qF '<3>Over voltage (system event code 1): Input Voltage ' "$tmp/err" || fail "blind spot: no event line: $(cat "$tmp/err")"
grep -qF "<5>no saved counters in $tmp/state/monitord-counters: counting from zero" "$tmp/err" || fail "blind spot: first start: $(cat "$tmp/err")"
stop "$pid" || fail "blind spot: SIGTERM gave $?"
pids=()
STATE_DIRECTORY=$tmp/state "$daemon" --config "$config" > "$tmp/out" 2> "$tmp/err" &
pid=$!
pids+=("$pid")
wait_for 10 metrics > /dev/null 2>&1 || fail "blind spot: no metrics: $(cat "$tmp/err")"
# Whole, then searched: grep -q ending the pipe early would fail curl under pipefail.
metrics > "$tmp/blind.txt" || fail "blind spot: no scrape"
grep -qxF 'ostrel_system_events_total{event="over_voltage"} 1' "$tmp/blind.txt" || fail "blind spot: $(grep system_events "$tmp/blind.txt")"
[ "$(stat -c %a "$tmp/state/monitord-counters")" = 600 ] || fail "blind spot: the state file is not private"
stop "$pid" || fail "blind spot: SIGTERM gave $?"
pids=()
echo "all cases passed; SIGTERM ended in $elapsed ms, in a stuck poll in $stuck ms"
