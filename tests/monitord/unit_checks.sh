#!/bin/bash
# The systemd unit: systemd-analyze verify finds nothing, and its exposure
# score stays at or below what docs/monitoring-daemon.md gives.
# usage: unit_checks.sh UNIT DAEMON THRESHOLD
set -euo pipefail
unit=$1 daemon=$2 threshold=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# verify wants the program to exist: the built one stands in for the installed one.
sed "s|^ExecStart=/usr/bin/ostrel-monitord |ExecStart=$daemon |" "$unit" > "$tmp/ostrel-monitord.service"
grep -q "^ExecStart=$daemon " "$tmp/ostrel-monitord.service"
if ! systemd-analyze verify --man=no "$tmp/ostrel-monitord.service" > "$tmp/verify.txt" 2>&1 || [ -s "$tmp/verify.txt" ]; then
    echo "systemd-analyze verify:" >&2
    cat "$tmp/verify.txt" >&2
    exit 1
fi
if ! systemd-analyze security --offline=true --threshold="$threshold" "$tmp/ostrel-monitord.service" > "$tmp/security.txt" 2>&1; then
    cat "$tmp/security.txt" >&2
    echo "exposure above $threshold (tenths)" >&2
    exit 1
fi
tail -n 1 "$tmp/security.txt"
