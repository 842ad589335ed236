#!/usr/bin/env bash
# Starts the real program headless on the simulated device, waits until it is
# connected, closes it with SIGTERM as a desktop session would, and expects a
# clean exit with status 0.
#
# Without a scenario the program runs a tiny one of its own: one system event
# 100 ms of device time after Connect, which the library traces on standard
# output. That line can only come once the window has connected, so it is
# what the run waits for. With a scenario that cannot be read (Connect fails),
# it waits for the library's line refusing it.
set -u
program=${1:?usage: run_program.sh <Ostrel_Utility> [scenario]}
scenario=${2:-}
. "$(dirname "$0")/common.sh"
if [ -n "$scenario" ]; then
    ready() { grep -q '^ostrel-sim: scenario .* refused' "$workdir/err"; }
    what="the scenario's refusal"
else
    scenario="$workdir/connected.json"
    echo '{"live": false, "timeline": [{"at": 0.1, "systemEvent": 0}]}' >"$scenario"
    ready() { grep -q '^ostrel-sim: system event 0 ' "$workdir/out"; }
    what="the connected device's first trace line"
fi
export OSTREL_SIM_SCENARIO="$scenario"

"$program" >"$workdir/out" 2>"$workdir/err" &
pid=$!

# Waits for the program to be ready, ending early if it ends; the limit is
# generous for a loaded machine and never reached by a working program.
limit=$((SECONDS + 60))
until ready; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "the program ended on its own with status $? before $what" >&2
        cat "$workdir/err" >&2
        pid=
        exit 1
    fi
    if [ "$SECONDS" -ge "$limit" ]; then
        echo "no $what within 60 s" >&2
        cat "$workdir/out" "$workdir/err" >&2
        exit 1
    fi
    sleep 0.1
done

kill -TERM "$pid"
wait "$pid"
status=$?
pid=
if [ "$status" -ne 0 ]; then
    echo "exit status $status after SIGTERM" >&2
    cat "$workdir/err" >&2
    exit 1
fi
echo "started, connected and closed cleanly"
