#!/usr/bin/env bash
# Starts the real program headless on the simulated device, closes it with
# SIGTERM as a desktop session would, and expects a clean exit with status 0.
set -u
program=${1:?usage: run_program.sh <Ostrel_Utility> [scenario]}
scenario=${2:-}
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

export QT_QPA_PLATFORM=offscreen
export OSTREL_SIM_FLASH="$workdir/flash"
export XDG_RUNTIME_DIR="$workdir"
if [ -n "$scenario" ]; then
    export OSTREL_SIM_SCENARIO="$scenario"
fi

"$program" >"$workdir/out" 2>"$workdir/err" &
pid=$!

# Give the window time to come up; the program must still be running then.
for _ in $(seq 1 30); do
    sleep 0.1
    kill -0 "$pid" 2>/dev/null || break
done
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended on its own with status $?" >&2
    cat "$workdir/err" >&2
    exit 1
fi

kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "exit status $status after SIGTERM" >&2
    cat "$workdir/err" >&2
    exit 1
fi
echo "started and closed cleanly"
