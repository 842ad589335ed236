#!/bin/bash
# The metric table of docs/monitoring-daemon.md against what the daemon
# serves: every family of a live scrape on the simulated library (the
# process_* ones too) is in the table, and every name in the table is served.
# A name with <key> in it stands for a family of names (ostrel_setting_<key>),
# of which at least one must be served.
# usage: metric_table.sh DAEMON SOURCE_DIR
set -uo pipefail
daemon=$1 source=$2
page=$source/docs/monitoring-daemon.md
. "$(dirname "$0")/common.sh"
start_test_folder
export OSTREL_SIM_FLASH=$tmp/flash OSTREL_JOURNAL_DIR=$tmp/journal
unset OSTREL_SIM_SCENARIO

# The first column of each row of the table under "## Metrics" (an escaped
# \| inside a cell is no column break), then each backquoted name in it.
documented=$(awk '/^## /{on = ($0 == "## Metrics"); next} on && /^\| `(ostrel|process)_/' "$page" \
    | sed 's/\\|/ /g' | cut -d'|' -f2 | grep -oE '`(ostrel|process)_[a-z0-9_<>]*' | tr -d '`' | sort -u)
[ -n "$documented" ] || fail "no metric table under \"## Metrics\" in $page"

port=$(free_port)
printf 'listen_port = %s\nhooks_directory = ""\njournal_directory = "%s/journal"\n' "$port" "$tmp" > "$tmp/run.toml"
"$daemon" --config "$tmp/run.toml" > /dev/null 2> "$tmp/err" &
pids+=("$!")
scrape() { curl -fsS --max-time 5 "http://127.0.0.1:$port/metrics" > "$tmp/metrics"; }
wait_for 20 scrape 2> /dev/null || fail "no metrics: $(cat "$tmp/err")"
served=$(sed -n 's/^# TYPE \([^ ]*\) .*/\1/p' "$tmp/metrics" | sort -u)
[ -n "$served" ] || fail "the scrape holds no metric family: $(head -c 500 "$tmp/metrics")"

literal=$(grep -v '<' <<< "$documented")
patterns=$(grep '<' <<< "$documented" | sed 's/<[^>]*>/[a-z0-9_]+/g; s/.*/^&$/')
failed=0
while read -r name; do
    grep -qxF "$name" <<< "$literal" && continue
    [ -n "$patterns" ] && grep -qEf <(echo "$patterns") <<< "$name" && continue
    echo "served but not in the table of $page: $name" >&2
    failed=1
done <<< "$served"
while read -r name; do
    grep -qxF "$name" <<< "$served" || { echo "in the table but not served: $name" >&2; failed=1; }
done <<< "$literal"
while read -r pattern; do
    [ -n "$pattern" ] || continue
    grep -vxFf <(echo "$literal") <<< "$served" | grep -qE "$pattern" \
        || { echo "in the table but not served: no family matches $pattern" >&2; failed=1; }
done <<< "$patterns"
[ $failed -eq 0 ] && echo "$(wc -l <<< "$served") metric families served, each in the table"
exit $failed
