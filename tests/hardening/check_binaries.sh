#!/usr/bin/env bash
# Reads every binary built in a build folder and fails on any that
#  - has a library search path (RUNPATH/RPATH) with an entry that is empty
#    (the loader reads it as the current folder), relative, or not $ORIGIN-based;
#  - lacks full RELRO, immediate binding (BIND_NOW), or is an executable that
#    is not position-independent;
#  - was built without the stack protector;
#  - has an executable stack (GNU_STACK RWE, or no GNU_STACK header at all,
#    which the loader also takes as an executable stack);
#  - with --fortify (optimised builds): has a compile command without
#    _FORTIFY_SOURCE (level 2 or more) and optimisation, or no binary calls a
#    checked (__*_chk) function. A binary whose calls all have provable
#    sizes needs no checked call, so the binaries alone cannot tell.
#
#   check_binaries.sh <build folder> [--fortify]
set -u
build=${1:?usage: check_binaries.sh <build folder> [--fortify]}
fortify=0
[ "${2:-}" = "--fortify" ] && fortify=1
command -v readelf >/dev/null || { echo "readelf is missing (Debian package binutils)" >&2; exit 2; }

failures=0
checked=0
fortified=0
fail() {
    echo "$1: $2" >&2
    failures=$((failures + 1))
}

# Our binaries: not CMake's own probes under CMakeFiles.
mapfile -t files < <(find "$build" -path '*/CMakeFiles' -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print | sort)
for file in "${files[@]}"; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
    checked=$((checked + 1))
    dynamic=$(readelf -d -W "$file")
    symbols=$(readelf --dyn-syms -W "$file")

    while read -r paths; do
        [ -n "$paths" ] || continue
        IFS=: read -r -a entries <<<"$paths"
        # A trailing colon leaves an empty last entry that read drops.
        [[ "$paths" == *: ]] && entries+=("")
        for entry in "${entries[@]}"; do
            case "$entry" in
            '') fail "$file" "library search path [$paths] has an empty entry (the current folder)" ;;
            '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
            /*) fail "$file" "library search path entry $entry is absolute, not \$ORIGIN-based" ;;
            *) fail "$file" "library search path entry $entry is relative" ;;
            esac
        done
    done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' <<<"$dynamic")

    headers=$(readelf -l -W "$file")
    grep -q 'GNU_RELRO' <<<"$headers" || fail "$file" "no RELRO"
    stack=$(awk '$1 == "GNU_STACK" { print $7 }' <<<"$headers")
    case "$stack" in
    '') fail "$file" "no GNU_STACK header: the stack is executable" ;;
    *E*) fail "$file" "executable stack (GNU_STACK $stack)" ;;
    esac
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$file" "no BIND_NOW (only partial RELRO)"
    if [[ "$file" != *.so* ]]; then
        readelf -h "$file" | grep -q 'Type:.*DYN' || fail "$file" "not a position-independent executable"
    fi
    grep -q ' UND __stack_chk_fail' <<<"$symbols" || fail "$file" "built without the stack protector"
    grep -Eq ' UND __[a-z_]+_chk(@|$)' <<<"$symbols" && fortified=$((fortified + 1))
done

if [ "$fortify" = 1 ]; then
    commands="$build/compile_commands.json"
    if [ ! -f "$commands" ]; then
        fail "$commands" "missing: cannot tell how the sources were compiled"
    else
        while read -r command; do
            fail "$commands" "compiled without _FORTIFY_SOURCE and optimisation: ${command:0:160}..."
        done < <(grep '"command":' "$commands" | grep -Ev -- '-D_FORTIFY_SOURCE=[2-9].*-O[1-3s]|-O[1-3s].*-D_FORTIFY_SOURCE=[2-9]')
    fi
    [ "$fortified" -gt 0 ] || fail "$build" "no binary calls a checked (__*_chk) function"
fi

if [ "$checked" -eq 0 ]; then
    echo "no binaries found in $build" >&2
    exit 1
fi
if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in $checked binaries" >&2
    exit 1
fi
echo "$checked binaries: search paths \$ORIGIN-based, full RELRO, PIE, stack protector, no executable stack$([ "$fortify" = 1 ] && echo ", fortified")"
