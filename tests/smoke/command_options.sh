#!/usr/bin/env bash
# --version and --help answer on standard output and end at once, with no
# display, no Qt platform and no device: nothing may start a window first.
set -u
program=${1:?usage: command_options.sh <Ostrel_Utility>}
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
failed=0

check() {
    local option=$1 expected=$2
    env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY \
        OSTREL_SIM_SCENARIO=/nonexistent/scenario.json \
        timeout 10 "$program" "$option" >"$workdir/out" 2>"$workdir/err"
    local status=$?
    if [ "$status" -ne 0 ]; then
        echo "$option: exit status $status" >&2; cat "$workdir/err" >&2; failed=1; return
    fi
    if ! grep -qx -- "$expected" "$workdir/out"; then
        echo "$option: no line '$expected' on standard output:" >&2; cat "$workdir/out" >&2; failed=1
    fi
    if [ -s "$workdir/err" ]; then
        echo "$option: wrote to standard error:" >&2; cat "$workdir/err" >&2; failed=1
    fi
}

check --version "Ostrel_Utility 1.0.0.1"
check --help "Usage: Ostrel_Utility \[--help | --version\]"
exit $failed
