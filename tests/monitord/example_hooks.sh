#!/bin/bash
# The shipped shutdown hook against the daemon on the simulated library, with
# only the tools it names on its PATH (no curl): it powers off while the
# supply stays below its threshold, not when it is back, and fails loudly
# when it cannot read the voltage.
# usage: example_hooks.sh DAEMON SOURCE_DIR
set -uo pipefail
daemon=$1 source=$2
. "$(dirname "$0")/common.sh"
start_test_folder
export OSTREL_SIM_FLASH=$tmp/flash OSTREL_JOURNAL_DIR=$tmp/journal
echo '{"readings": {"supplyVoltage": 9800}}' > "$tmp/low.json"

port=$(free_port)
printf 'listen_port = %s\njournal_directory = "%s/journal"\n' "$port" "$tmp" > "$tmp/run.toml"
OSTREL_SIM_SCENARIO=$tmp/low.json "$daemon" --config "$tmp/run.toml" > /dev/null 2> "$tmp/err" &
pids+=($!)
wait_for 10 sh -c "curl -fsS --max-time 5 http://127.0.0.1:$port/metrics | grep -qE '^ostrel_supply_voltage_volts 9\.[0-9]+$'" \
    || fail "no supply reading: $(cat "$tmp/err")"

# What the hook says it needs, and a systemctl that notes what it was asked.
mkdir "$tmp/bin"
for tool in bash timeout cat sleep awk; do
    ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
printf '#!/bin/sh\necho "$*" >> "%s/systemctl.log"\n' "$tmp" > "$tmp/bin/systemctl"
chmod +x "$tmp/bin/systemctl"
closed=$(free_port)

# The simulated supply wanders a little around its 9.8 V.
# name | event | threshold | port | exit status | its last line (a regular expression) | systemctl asked
cases=(
    "still low|lower_voltage|10.5|$port|0|supply still at 9\.[0-9]+ V after 0 s: shutting down|poweroff"
    "back above|lower_voltage|9.5|$port|0|supply back at 9\.[0-9]+ V|"
    "no answer|lower_voltage|10.5|$closed|1|supply voltage unknown after 0 s \(no answer from http://127\.0\.0\.1:$closed/metrics, or the device is lost\): not shutting down|"
    "another event|over_voltage|10.5|$port|0||"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name event threshold hook_port status said asked <<< "$row"
    sed -e 's/^PERSIST=.*/PERSIST=0/' -e "s/^THRESHOLD=.*/THRESHOLD=$threshold/" -e "s/^PORT=.*/PORT=$hook_port/" \
        "$source/packaging/hooks/90-shutdown-on-low-voltage" > "$tmp/hook"
    chmod +x "$tmp/hook"
    rm -f "$tmp/systemctl.log"
    env -i PATH="$tmp/bin" OSTREL_EVENT="$event" timeout 20 "$tmp/hook" > "$tmp/said" 2>&1
    got=$?
    [ "$got" = "$status" ] || fail "$name: exit $got, not $status: $(cat "$tmp/said")"
    # bash's own complaint about the refused connection comes first.
    [[ "$(tail -n 1 "$tmp/said")" =~ ^$said$ ]] || fail "$name: said '$(cat "$tmp/said")', not '$said'"
    [ "$(cat "$tmp/systemctl.log" 2> /dev/null)" = "$asked" ] \
        || fail "$name: systemctl asked '$(cat "$tmp/systemctl.log" 2> /dev/null)', not '$asked'"
done
echo "${#cases[@]} cases of the shutdown hook passed"
