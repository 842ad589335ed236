#!/usr/bin/env bash
# Signals on the real program, headless, on the simulated device:
#   hangup        SIGHUP closes the window as SIGTERM does: status 0
#   broken-pipe   standard output is a pipe nobody reads: the device library's
#                 trace lines fail to write, the program keeps running
#   second-term   a device call blocks for 10 s (latency on Connect); SIGTERM
#   second-int    waits behind it, a second SIGTERM (SIGINT) ends the program
#                 at once with status 143 (130)
set -u
program=${1:?usage: signals.sh <Ostrel_Utility> hangup|broken-pipe|second-term|second-int}
case_name=${2:?}
. "$(dirname "$0")/common.sh"

fail() {
    echo "$case_name: $1" >&2
    cat "$workdir/err" >&2
    exit 1
}

# Waits up to the given tenths of a second for a condition.
wait_until() {
    local tenths=$1
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
running() { kill -0 "$pid" 2>/dev/null; }
ended() { ! running; }
# The library's first call writes this line: the window is being made and the
# signal handlers are in place.
library_started() { grep -q '^ostrel-sim: flash file' "$workdir/err"; }
traced() { [ "$(grep -c 'system event' "$workdir/trace" 2>/dev/null)" -ge "$1" ]; }

status_of() {
    wait "$pid"
    local status=$?
    pid=
    echo "$status"
}

case "$case_name" in
hangup)
    "$program" >/dev/null 2>"$workdir/err" &
    pid=$!
    wait_until 100 library_started || fail "the program did not start"
    sleep 0.5
    running || fail "the program ended on its own"
    kill -HUP "$pid"
    wait_until 100 ended || fail "still running 10 s after SIGHUP"
    status=$(status_of)
    [ "$status" -eq 0 ] || fail "status $status after SIGHUP, expected 0 (closed as by SIGTERM)"
    ;;
broken-pipe)
    cat >"$workdir/scenario.json" <<'JSON'
{"live": false, "timeline": [{"at": 0.5, "systemEvent": 1}, {"at": 1, "systemEvent": 2}, {"at": 1.5, "systemEvent": 1}]}
JSON
    export OSTREL_SIM_SCENARIO="$workdir/scenario.json"
    # The same scenario once with a reader, to know the trace lines are written.
    "$program" >"$workdir/trace" 2>"$workdir/err" &
    pid=$!
    wait_until 150 traced 3 || fail "the scenario's events were not traced"
    kill -TERM "$pid"
    status_of >/dev/null
    # Now into a pipe whose reader has gone.
    : >"$workdir/err"
    "$program" > >(exit 0) 2>"$workdir/err" &
    pid=$!
    wait_until 100 library_started || fail "the program did not start"
    sleep 3
    running || fail "the program ended when its output pipe broke (status $(status_of))"
    kill -TERM "$pid"
    wait_until 100 ended || fail "still running 10 s after SIGTERM"
    status=$(status_of)
    [ "$status" -eq 0 ] || fail "status $status after SIGTERM, expected 0"
    ;;
second-term | second-int)
    signal=TERM
    expected=143
    if [ "$case_name" = second-int ]; then
        signal=INT
        expected=130
    fi
    cat >"$workdir/scenario.json" <<'JSON'
{"faults": [{"function": "Connect", "latency": 10}]}
JSON
    export OSTREL_SIM_SCENARIO="$workdir/scenario.json"
    "$program" >/dev/null 2>"$workdir/err" &
    pid=$!
    wait_until 100 library_started || fail "the program did not start"
    kill -"$signal" "$pid"
    # The first one waits behind the blocked call.
    sleep 0.5
    running || fail "the first SIG$signal ended the program (status $(status_of)); its handler was not in place"
    kill -"$signal" "$pid"
    wait_until 30 ended || fail "still running 3 s after the second SIG$signal"
    status=$(status_of)
    [ "$status" -eq "$expected" ] || fail "status $status after the second SIG$signal, expected $expected"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "$case_name: ok"
