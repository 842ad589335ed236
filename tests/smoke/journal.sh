#!/usr/bin/env bash
# The real program's event journal, headless, on the simulated device:
#   after-close       a scenario raises "Lower voltage"; after SIGTERM has
#                     closed the program, events.jsonl holds it
#   no-state-folder   neither a state nor a home folder: one line says there
#                     is no journal, and the program runs and closes as ever
set -u
program=${1:?usage: journal.sh <Ostrel_Utility> <scenario> after-close|no-state-folder}
scenario=${2:?}
case_name=${3:?}
. "$(dirname "$0")/common.sh"
export OSTREL_SIM_SCENARIO="$scenario"
unset OSTREL_JOURNAL_DIR
case "$case_name" in
after-close) export OSTREL_JOURNAL_DIR="$workdir/journal" ;;
no-state-folder) unset XDG_STATE_HOME HOME ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac

fail() {
    echo "$case_name: $1" >&2
    cat "$workdir/err" >&2
    exit 1
}

"$program" >"$workdir/out" 2>"$workdir/err" &
pid=$!

# The device traces each event it delivers; wait for the one of the scenario.
for _ in $(seq 1 300); do
    grep -q "system event 2" "$workdir/out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "system event 2" "$workdir/out" || fail "the scenario's event never came"

kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"

case "$case_name" in
after-close)
    journal="$workdir/journal/events.jsonl"
    [ -f "$journal" ] || fail "no $journal"
    grep -q '"kind":"system_event","code":2,"conditions":\["Lower voltage"\],"program":"Ostrel_Utility"' "$journal" \
        || { cat "$journal" >&2; fail "the journal lacks the Lower voltage event"; }
    [ "$(stat -c %a "$workdir/journal")" = 700 ] || fail "the journal's folder is not private"
    ;;
no-state-folder)
    lines=$(grep -c "no event journal" "$workdir/err")
    [ "$lines" -eq 1 ] || fail "said $lines times that there is no journal"
    grep -q "^Ostrel_Utility: no event journal: neither XDG_STATE_HOME nor HOME names a folder$" "$workdir/err" \
        || fail "no reason given"
    ;;
esac
echo "$case_name: ok"
