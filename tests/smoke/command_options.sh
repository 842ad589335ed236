#!/usr/bin/env bash
# --version and --help (or -h) answer on standard output and end at once,
# with no display, no Qt platform and no device: nothing may start a window
# first. They count anywhere before "--", as the start script finds them.
set -u
program=${1:?usage: command_options.sh <Ostrel_Utility>}
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
failed=0

# check EXPECTED-LINE ARGUMENT...
check() {
    local expected=$1
    shift
    env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY \
        OSTREL_SIM_SCENARIO=/nonexistent/scenario.json \
        timeout 10 "$program" "$@" >"$workdir/out" 2>"$workdir/err"
    local status=$?
    if [ "$status" -ne 0 ]; then
        echo "$*: exit status $status" >&2; cat "$workdir/err" >&2; failed=1; return
    fi
    if ! grep -qx -- "$expected" "$workdir/out"; then
        echo "$*: no line '$expected' on standard output:" >&2; cat "$workdir/out" >&2; failed=1
    fi
    if [ -s "$workdir/err" ]; then
        echo "$*: wrote to standard error:" >&2; cat "$workdir/err" >&2; failed=1
    fi
}

version="Ostrel_Utility 1.0.0.1"
usage="Usage: Ostrel_Utility \[--simulated\] \[--help | --version\]"
check "$version" --version
check "$usage" --help
check "$usage" -h
check "$version" -style fusion --version
check "$usage" -reverse -h
exit $failed
