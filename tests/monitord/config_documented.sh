#!/bin/bash
# The daemon's configuration keys, as its parser knows them, are the keys of
# ostrel-monitord.toml(5), of the table in docs/monitoring-daemon.md and of
# the shipped monitord.toml; and the defaults the manual page gives are
# values the daemon accepts. The long options --help lists are those of the
# manual page's SYNOPSIS.
# usage: config_documented.sh DAEMON SOURCE_DIR
set -uo pipefail
daemon=$1 source=$2
. "$(dirname "$0")/common.sh"
start_test_folder

man=$source/packaging/ostrel-monitord.toml.5
# The parser's table: one { "key", setter } entry per key.
parsed=$(grep -oE '^ *\{ "[a-z_]+",$' "$source/monitord/config.cpp" | grep -oE '[a-z_]+' | sort)
[ -n "$parsed" ] || fail "no key found in monitord/config.cpp"
failed=0
# same_keys WHERE KEYS: KEYS, one a line, are the parser's.
same_keys() {
    local differ
    differ=$(diff <(echo "$parsed") <(echo "$2") | grep '^[<>]')
    [ -z "$differ" ] || { echo "$1 differs from the parser's keys (< parser only, > $1 only): $differ" >&2; failed=1; }
}
# .BR key " (type; default " value )
same_keys "ostrel-monitord.toml(5)" "$(sed -nE 's/^\.BR ([a-z_]+) " \(.*default.*/\1/p' "$man" | sort)"
same_keys "docs/monitoring-daemon.md" "$(awk '/^## /{on = ($0 == "## Configuration"); next} on && /^\| `/' \
    "$source/docs/monitoring-daemon.md" | cut -d'|' -f2 | grep -oE '`[a-z_]+`' | tr -d '`' | sort)"
same_keys "packaging/monitord.toml" "$(sed -nE 's/^#([a-z_]+) = .*/\1/p' "$source/packaging/monitord.toml" | sort)"

# Every default the manual page writes as a value, in one file: valid.
sed -nE 's/^\.BR ([a-z_]+) " \([^;]+; default " (.+) \)$/\1 = \2/p' "$man" | sed 's/\\(dq/"/g; s/\\-/-/g' > "$tmp/defaults.toml"
[ -s "$tmp/defaults.toml" ] || fail "no default in $man"
"$daemon" --check-config --config "$tmp/defaults.toml" > /dev/null 2> "$tmp/err" \
    || { echo "the manual page's defaults are refused: $(cat "$tmp/err")" >&2; failed=1; }
# --help: "  -h,--help   Print..."; the SYNOPSIS: .RB [ \-\-config, .RB [ \-\-help | \-\-version ]
helped=$("$daemon" --help | grep -oE '^ +(-[a-z],)?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort)
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$source/packaging/ostrel-monitord.8" | sed 's/\\-/-/g' \
    | grep -oE -- '--[a-z-]+' | sort)
[ -n "$helped" ] || fail "no option in --help"
differ=$(diff <(echo "$helped") <(echo "$synopsis") | grep '^[<>]')
[ -z "$differ" ] || { echo "ostrel-monitord(8)'s SYNOPSIS differs from --help (< --help only, > SYNOPSIS only): $differ" >&2; failed=1; }
[ $failed -eq 0 ] && echo "$(wc -l <<< "$parsed") keys, documented alike; $(wc -l < "$tmp/defaults.toml") defaults accepted; $(wc -l <<< "$helped") options in --help and the SYNOPSIS"
exit $failed
