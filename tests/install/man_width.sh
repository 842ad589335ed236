#!/usr/bin/env bash
# Each manual page, rendered as man renders it on a terminal of 80 columns,
# fits in them: no line of it is wider.
#
#   man_width.sh PAGE...
set -u
export LC_ALL=C.UTF-8
[ $# -gt 0 ] || { echo "usage: man_width.sh PAGE..." >&2; exit 2; }
failed=0
for page; do
    if ! rendered=$(groff -k -man -Tutf8 -rLL=80n -P-c -P-b -P-u "$page"); then
        echo "$page: groff failed" >&2; failed=1; continue
    fi
    wide=0
    while IFS= read -r line; do
        if [ ${#line} -gt 80 ]; then
            [ $wide -lt 5 ] && echo "${page##*/}: ${#line} columns: $line" >&2
            wide=$((wide + 1))
        fi
    done <<<"$rendered"
    [ $wide -eq 0 ] || { echo "${page##*/}: $wide lines wider than 80 columns" >&2; failed=1; }
done
[ $failed -eq 0 ] && echo "$# manual pages fit 80 columns"
exit $failed
